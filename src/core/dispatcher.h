// The command dispatcher: pages call the program's commands by name with a JSON object of
// arguments. Synchronous commands run inside the call (on the main thread); asynchronous ones run
// as tasks on the runtime, or, when their answer waits on something whose length they do not
// control (a dialog, a folder walk, work on the blocking pool, a timer), start that work inside the
// call and answer from its completion. Each call is answered exactly once, with a JSON value or an
// error text.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/json.h"
#include "common/result.h"
#include "core/json_read.h"
#include "core/runtime.h"

namespace tidemark::core {

enum class ArgType { Text, Number, UInt, Bool, TextList, Value };
enum class Kind { Sync, Async };

struct ArgDecl {
  std::string key;
  ArgType type;
  bool optional = false;  // may be absent or null
};

// The web view / window that made a call.
struct Caller {
  std::string label;
};

// Raw bytes payload (from callers other than pages).
struct Bytes {
  std::string data;
};
using Payload = std::variant<json, Bytes>;

// Arguments after reading: every declared key is present with its declared type, or null when
// optional and absent.
class Args {
 public:
  explicit Args(json values) : values_(std::move(values)) {}
  std::string text(const std::string& key) const { return values_.at(key).get<std::string>(); }
  double number(const std::string& key) const { return values_.at(key).get<double>(); }
  // A number brought within [lo, hi] before the command does any arithmetic with it.
  double number_within(const std::string& key, double lo, double hi) const {
    return jsonread::clamp_number(number(key), lo, hi);
  }
  // A place or size on screen, in logical pixels (within ±jsonread::kMaxScreenPixels).
  double screen_pixels(const std::string& key) const {
    return number_within(key, -jsonread::kMaxScreenPixels, jsonread::kMaxScreenPixels);
  }
  uint64_t uint(const std::string& key) const { return values_.at(key).get<uint64_t>(); }
  bool boolean(const std::string& key) const { return values_.at(key).get<bool>(); }
  std::vector<std::string> texts(const std::string& key) const {
    return values_.at(key).get<std::vector<std::string>>();
  }
  const json& value(const std::string& key) const { return values_.at(key); }
  // Optional arguments: false when absent or null.
  bool has(const std::string& key) const {
    auto it = values_.find(key);
    return it != values_.end() && !it->is_null();
  }
  std::optional<double> opt_number(const std::string& key) const {
    return has(key) ? std::optional(number(key)) : std::nullopt;
  }
  std::optional<std::string> opt_text(const std::string& key) const {
    return has(key) ? std::optional(text(key)) : std::nullopt;
  }
  std::optional<bool> opt_boolean(const std::string& key) const {
    return has(key) ? std::optional(boolean(key)) : std::nullopt;
  }
  const json& all() const { return values_; }

 private:
  json values_;
};

using Handler = std::function<Result<json>(const Args& args, const Caller& caller)>;
using Responder = std::function<void(Result<json>)>;

// The answer of a deferred command: called once, from any thread, when the command's work is done.
// Copies share one answer: the first counts and later ones are dropped; when every copy is gone
// without an answer (the work failed, a dialog was dropped) the call is answered with an error, so
// no call waits for ever.
class Reply {
 public:
  void operator()(Result<json> result) const;
  // Answers with what `work` gives; an exception thrown by it answers "internal error: ...".
  void with(const std::function<Result<json>()>& work) const;

 private:
  friend class Dispatcher;
  struct State;
  explicit Reply(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

// Starts the work of an asynchronous command and returns at once, never waiting: the work answers
// through `reply`. It runs on the calling thread (the main thread for pages).
using DeferredHandler = std::function<void(const Args& args, const Caller& caller, Reply reply)>;

struct Command {
  std::string name;
  Kind kind = Kind::Sync;
  std::vector<ArgDecl> args;
  Handler run;
  // Asynchronous commands only: when set, it is used instead of `run`, and no worker is taken.
  DeferredHandler later;
};

class Dispatcher {
 public:
  explicit Dispatcher(Runtime& runtime) : runtime_(runtime) {}

  // Adds a command; a second command of the same name replaces the first.
  void add(Command command);

  // Handles one call. False when `name` is no command (the caller then answers
  // "Command <name> not found"); true otherwise, and `respond` is called exactly once,
  // synchronously or from a task.
  bool invoke(const std::string& name, Payload payload, Caller caller, Responder respond);

  // Reads `payload` against the declarations of `command`: the read arguments or the
  // invalid-arguments text of the first failure.
  static Result<Args> read_args(const Command& command, const Payload& payload);

  const Command* find(std::string_view name) const;
  std::vector<const Command*> commands() const;  // sorted by name

  static std::string not_found_text(std::string_view name);

 private:
  static Result<json> run_one(const Command& command, const Payload& payload, const Caller& caller);

  Runtime& runtime_;
  std::map<std::string, Command, std::less<>> commands_;
};

}  // namespace tidemark::core
