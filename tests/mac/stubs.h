// Stub programs for tests: small scripts that record their arguments and print canned answers,
// put in place of the system programs through the program table.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/process.h"

namespace tidemark::testing {

namespace fs = std::filesystem;

using Call = std::vector<std::string>;  // program name, then its arguments

inline std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class Stubs {
 public:
  Stubs() {
    std::string pattern = (fs::temp_directory_path() / "tidemark-stubs-XXXXXX").string();
    dir_ = ::mkdtemp(pattern.data());
  }
  ~Stubs() {
    core::clear_program_overrides();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  Stubs(const Stubs&) = delete;
  Stubs& operator=(const Stubs&) = delete;

  const fs::path& dir() const { return dir_; }

  // Puts a stub in place of `name`: it records its call, then runs `body` (shell script text,
  // with $@ its arguments). An empty body prints nothing and exits 0.
  void add(const std::string& name, const std::string& body = "") {
    fs::path p = dir_ / ("stub-" + name);
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    // The record is written with one printf, so that stubs running at the same time (programs
    // started without waiting) never mix their records.
    out << "#!/bin/sh\n"
        << "rec=$(printf '%s' '" << name << "'; for a in \"$@\"; do printf '\\037%s' \"$a\"; done; "
        << "printf '\\036')\n"
        << "printf '%s' \"$rec\" >> '" << (dir_ / "calls").string() << "'\n"
        << body << "\n";
    out.close();
    ::chmod(p.c_str(), 0755);
    core::set_program_override(name, p.string());
  }

  // A stub that prints `out` on standard output and exits with `status`.
  void answer(const std::string& name, const std::string& out, int status = 0) {
    fs::path text = dir_ / ("answer-" + name);
    std::ofstream(text, std::ios::binary) << out;
    add(name, "cat '" + text.string() + "'\nexit " + std::to_string(status));
  }

  // A stub that prints `err` on standard error and exits with `status`.
  void error(const std::string& name, const std::string& err, int status = 1) {
    fs::path text = dir_ / ("error-" + name);
    std::ofstream(text, std::ios::binary) << err;
    add(name, "cat '" + text.string() + "' >&2\nexit " + std::to_string(status));
  }

  // Makes `name` missing.
  void missing(const std::string& name) { core::set_program_override(name, ""); }

  // Every recorded call, in order.
  std::vector<Call> calls() const {
    std::vector<Call> out;
    std::string all = slurp(dir_ / "calls");
    size_t start = 0;
    while (start < all.size()) {
      size_t end = all.find('\x1e', start);
      if (end == std::string::npos) break;
      Call call;
      std::string rec = all.substr(start, end - start);
      size_t f = 0;
      while (true) {
        size_t sep = rec.find('\x1f', f);
        call.push_back(rec.substr(f, sep == std::string::npos ? std::string::npos : sep - f));
        if (sep == std::string::npos) break;
        f = sep + 1;
      }
      out.push_back(std::move(call));
      start = end + 1;
    }
    return out;
  }

  // The calls of one program.
  std::vector<Call> calls(const std::string& name) const {
    std::vector<Call> out;
    for (auto& c : calls()) {
      if (c.front() == name) out.push_back(c);
    }
    return out;
  }

  // Waits up to `timeout` until `count` calls have been recorded (for programs started without
  // waiting).
  bool wait_calls(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const {
    auto until = std::chrono::steady_clock::now() + timeout;
    while (calls().size() < count) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }

 private:
  fs::path dir_;
};

}  // namespace tidemark::testing
