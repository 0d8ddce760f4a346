// The clipboard history: while switched on, a watcher polls the clipboard every 1.2 s and keeps
// the last twelve copied texts, newest first, in memory only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"

namespace tidemark::mac {

inline constexpr size_t kClipEntries = 12;
inline constexpr size_t kClipKeepChars = 2000;
inline constexpr size_t kClipShowChars = 300;

// Switches the history on (starting the watcher the first time) or off (emptying it at once).
void set_clip_history(bool on);
bool clip_history_enabled();

// The entries, newest first, each cut to its first 300 characters.
std::vector<std::string> clip_list();
// Empties the list.
void clip_clear();
// Puts entry `index` (as clip_list gave it) back on the clipboard with pbcopy.
Status clip_copy(uint64_t index);

// The watcher's memory and one check; the thread calls check() every 1.2 s. Tests drive it.
class ClipWatcher {
 public:
  // One check: reads the clipboard with pbpaste (when the history is on) and records a new text.
  void check();
  // Records one clipboard reading (raw bytes); what check() does after pbpaste answered.
  void record(const std::string& clipboard_bytes);

 private:
  // Records a reading; one taken by check() (with the switch-off count it started in) only while
  // the history is still on and has not been switched off since.
  void store(const std::string& clipboard_bytes, std::optional<uint64_t> read_in_generation);

  std::string last_;
  uint64_t generation_ = 0;
};

}  // namespace tidemark::mac
