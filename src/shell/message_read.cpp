/*
 * Decides whether a page's message is to be read, parses it, and provides a thread on which long
 * ones can be read. The head check compares only the fixed opening and the secret, and yields the
 * kind. Reading measures the nesting first and then parses strictly; when either refuses, a
 * tolerant second pass over a repaired copy picks out just the fields that identify the call. The
 * thread knows nothing of messages: it runs the jobs it is given, in order, until stopped.
 */
#include "shell/message_read.h"

#include <algorithm>

#include "common/json_strict.h"

namespace tidemark::shell {
namespace {

// Differences are gathered over all bytes instead of returning at the first one, so the time taken
// does not tell how many leading bytes matched. Only a difference in length ends it early.
bool same_secret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// The deepest nesting of arrays and objects in a JSON text (strings skipped). One linear pass
// over the bytes, nothing built.
int nesting_depth(std::string_view text) {
  int depth = 0, deepest = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      if (c == '\\') {
        // Passes over the escaped character, so the quote in `\"` does not end the string.
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      // For `{"args":[[1]]}` the depth goes 1, 2, 3, so the result is 3.
      deepest = std::max(deepest, ++depth);
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return deepest;
}

// The value of the four hex digits at `at`, or -1 when the text ends first or one of them is no
// hex digit. "00e9" gives 0, 0, 14 and then 14 * 16 + 9 = 233.
int hex4(std::string_view text, size_t at) {
  if (at + 4 > text.size()) return -1;
  int v = 0;
  for (size_t i = at; i < at + 4; ++i) {
    char c = text[i];
    int d = c >= '0' && c <= '9'   ? c - '0'
            : c >= 'a' && c <= 'f' ? c - 'a' + 10
            : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                   : -1;
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}

// Length of the well-formed UTF-8 sequence at `at`, or 0.
size_t utf8_sequence(std::string_view s, size_t at) {
  // A position past the end reads as 0, which is no continuation byte, so a sequence cut off by
  // the end of the text is refused without a length check of its own.
  auto byte = [&](size_t i) { return i < s.size() ? static_cast<unsigned char>(s[i]) : 0u; };
  unsigned c = byte(at);
  auto cont = [&](size_t i) { return (byte(i) & 0xC0u) == 0x80u; };
  if (c < 0x80) return 1;
  // 0xC0 and 0xC1 could only begin overlong forms of ASCII, so they end at the final 0, as a stray
  // continuation byte does.
  if (c >= 0xC2 && c <= 0xDF) return cont(at + 1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    unsigned c1 = byte(at + 1);
    // After 0xE0 a second byte below 0xA0 would be an overlong form; after 0xED one above 0x9F
    // would encode a surrogate (ED A0 80 is U+D800).
    if ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 > 0x9F)) return 0;
    return cont(at + 1) && cont(at + 2) ? 3 : 0;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    unsigned c1 = byte(at + 1);
    // The same for four bytes: below 0x90 after 0xF0 is overlong, above 0x8F after 0xF4 lies
    // beyond U+10FFFF.
    if ((c == 0xF0 && c1 < 0x90) || (c == 0xF4 && c1 > 0x8F)) return 0;
    return cont(at + 1) && cont(at + 2) && cont(at + 3) ? 4 : 0;
  }
  return 0;
}

// A copy of a JSON text that the reader accepts whatever the page put in its strings: escapes of
// lone UTF-16 surrogates and bytes that are not UTF-8 become U+FFFD. Only used to find out which
// call a message that cannot be read belongs to.
std::string readable_copy(std::string_view text) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      if (text[i + 1] != 'u') {
        out.append(text.substr(i, 2));
        i += 2;
        continue;
      }
      int unit = hex4(text, i + 2);
      bool high = unit >= 0xD800 && unit <= 0xDBFF, low = unit >= 0xDC00 && unit <= 0xDFFF;
      if (high && i + 7 < text.size() && text[i + 6] == '\\' && text[i + 7] == 'u') {
        int next = hex4(text, i + 8);
        if (next >= 0xDC00 && next <= 0xDFFF) {
          out.append(text.substr(i, 12));
          i += 12;
          continue;
        }
      }
      if (high || low) {
        out += "\\ufffd";
        i += 6;
        continue;
      }
      out.append(text.substr(i, 2));
      i += 2;
      continue;
    }
    size_t n = utf8_sequence(text, i);
    if (n == 0) {
      out += kReplacement;
      // One byte at a time, so that a well-formed character right after a broken one is found
      // again.
      ++i;
    } else {
      out.append(text.substr(i, n));
      i += n;
    }
  }
  return out;
}

// Keeps the scalar members of the outermost map that name the call (secret, kind, id, cmd) and
// builds nothing else.
class EnvelopeReader : public nlohmann::json_sax<json> {
 public:
  json envelope = json::object();

  bool null() override { return keep(nullptr); }
  bool boolean(bool v) override { return keep(v); }
  bool number_integer(number_integer_t v) override { return keep(v); }
  bool number_unsigned(number_unsigned_t v) override { return keep(v); }
  bool number_float(number_float_t v, const string_t&) override { return keep(v); }
  bool string(string_t& v) override { return keep(std::move(v)); }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return open(true); }
  bool start_array(std::size_t) override { return open(false); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  bool key(string_t& key) override {
    // Keys at greater depth are passed over, so an "id" inside the arguments cannot take the place
    // of the call's own.
    if (depth_ == 1) key_ = std::move(key);
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  bool keep(json v) {
    if (depth_ != 1) return true;
    for (const char* name : {"secret", "kind", "id", "cmd"}) {
      // At most one name matches, so `v` is moved only once. A repeated key overwrites the earlier
      // value.
      if (key_ == name) envelope[key_] = std::move(v);
    }
    return true;
  }
  bool open(bool object) {
    if (depth_ == 0 && !object) return false;  // no map: no envelope
    ++depth_;
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }

  int depth_ = 0;
  std::string key_;
};

// The envelope of a message that cannot be read as it is; null when even that cannot be read.
json envelope_of(std::string_view text) {
  EnvelopeReader reader;
  std::string copy = readable_copy(text);
  try {
    // The result is not looked at, because members gathered before an error still count:
    // `{"id":7,"cmd":"x","args":[` yields both the id and the cmd.
    json::sax_parse(copy.begin(), copy.end(), &reader, json::input_format_t::json,
                    /*strict=*/false, /*ignore_comments=*/false);
  } catch (const std::exception&) {
  }
  return reader.envelope.empty() ? json() : std::move(reader.envelope);
}

// Rewords the parser's error for a repeated key: "duplicate field `id`" becomes "the key `id` is
// given twice in one map". The last 1 subtracted drops the closing backquote.
std::string problem_text(const std::string& error) {
  static constexpr std::string_view kTwice = "duplicate field `";
  if (error.starts_with(kTwice) && error.ends_with('`')) {
    return "the key `" + error.substr(kTwice.size(), error.size() - kTwice.size() - 1) +
           "` is given twice in one map";
  }
  return "the message cannot be read (" + error + ")";
}

}  // namespace

// The opening is compared as exact text, so a space or another order of keys gives no kind even if
// the JSON means the same.
std::optional<MessageKind> check_head(std::string_view text, std::string_view secret) {
  static constexpr std::string_view kOpen = R"({"secret":")";
  if (secret.empty() || !text.starts_with(kOpen)) return std::nullopt;
  std::string_view rest = text.substr(kOpen.size());
  // The closing quote must stand right after as many characters as the secret has. The size test
  // comes first, so that this position exists.
  if (rest.size() <= secret.size() || rest[secret.size()] != '"') return std::nullopt;
  if (!same_secret(rest.substr(0, secret.size()), secret)) return std::nullopt;
  rest.remove_prefix(secret.size() + 1);
  static constexpr std::pair<std::string_view, MessageKind> kKinds[] = {
      {R"(,"kind":"call")", MessageKind::Call}, {R"(,"kind":"video")", MessageKind::Video}};
  for (const auto& [head, kind] : kKinds) {
    if (!rest.starts_with(head)) continue;
    rest.remove_prefix(head.size());
    if (!rest.empty() && (rest.front() == ',' || rest.front() == '}')) return kind;
  }
  return std::nullopt;
}

ReadMessage read_message(std::string_view text) {
  ReadMessage read;
  // The extra level is the message's own map: arguments nested 128 deep measure 129 here and pass,
  // while a measure of 130 is refused before the parser builds anything.
  if (nesting_depth(text) > kMaxArgsDepth + 1) {
    read.problem =
        "the arguments are nested more than " + std::to_string(kMaxArgsDepth) + " levels deep";
  } else {
    auto parsed = json_strict::parse(text, kMaxArgsDepth + 1);
    if (parsed) {
      read.message = std::move(*parsed);
      return read;
    }
    read.problem = problem_text(parsed.error());
  }
  // Both failures arrive here with `problem` set, which is how a caller tells them from a message
  // that was read in full.
  read.message = envelope_of(text);
  return read;
}

MessageReader::MessageReader() = default;

MessageReader::~MessageReader() {
  stop();
}

// The first job starts the thread, so a reader that is never used has none. Jobs posted after the
// stop are dropped.
void MessageReader::post(std::function<void()> job) {
  std::lock_guard lock(mutex_);
  if (stopping_) return;
  jobs_.push_back(std::move(job));
  if (!thread_.joinable()) thread_ = std::thread([this] { work(); });
  cv_.notify_one();
}

// Joins without holding the mutex, since the worker needs it to see the flag. A second call finds
// nothing left to join, so the destructor may follow an explicit stop. A job must not call this,
// as a thread cannot join itself.
void MessageReader::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    jobs_.clear();
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void MessageReader::work() {
  while (true) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      cv_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
      if (stopping_) return;
      // The job is taken out under the lock but run after its release, so posting never waits for
      // a long read.
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    try {
      job();
    } catch (...) {
      // A job answers its own failures; nothing may end this thread early.
    }
  }
}

}  // namespace tidemark::shell
