// Reading the messages pages post to the bridge.
//
// Only the relay of a page's top frame posts to the bridge's handler, but it passes on whatever any
// script of that page dispatches on its document, so a message is read in three steps, each only
// when the one before passes:
//   1. its length against the bound of its kind;
//   2. its head, in constant time: the page's own script writes every message as
//      {"secret":S,"kind":K,...} with the secret of the current load first, so a message that does
//      not begin so is dropped before anything of it is read;
//   3. the whole text, in one linear pass (large ones on a thread of their own, see MessageReader).
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "common/json.h"

namespace tidemark::shell {

enum class MessageKind { Call, Video };

// A video message (one player's open, set or close) is never longer than this.
inline constexpr size_t kMaxVideoMessage = 64u << 10;
// Messages longer than this are read off the main thread.
inline constexpr size_t kReadInlineBytes = 64u << 10;
// Arguments of a call may nest this many levels of arrays and maps (as the program's file readers
// allow); deeper ones are refused before anything is built from them.
inline constexpr int kMaxArgsDepth = 128;

// The kind of a message that begins with this load's `secret`, else none. Constant time: only the
// head is looked at, and the secret is compared without an early exit.
std::optional<MessageKind> check_head(std::string_view text, std::string_view secret);

// One message of a page, read. `problem` names why a message cannot be taken as it is; the
// envelope (secret, kind, id, cmd) is then still read when it can be, so the call is answered.
struct ReadMessage {
  json message;
  std::string problem;
};
// Linear in the length of `text`, whatever its shape.
ReadMessage read_message(std::string_view text);

// One thread that runs reading jobs in the order they are posted. Stopping drops the jobs not yet
// started and waits for the one running.
class MessageReader {
 public:
  MessageReader();
  ~MessageReader();
  MessageReader(const MessageReader&) = delete;
  MessageReader& operator=(const MessageReader&) = delete;

  void post(std::function<void()> job);
  void stop();

 private:
  void work();

  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace tidemark::shell
