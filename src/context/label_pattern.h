// Glob patterns over window and web-view labels: the whole label must match, case-sensitively.
// "*" stands for any run of characters (the empty run included), "?" for one character,
// "[...]" for one character of a set ("[!...]" outside it, "a-z" ranges), "\" escapes the next
// character. "/" and a leading "." are ordinary characters.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace tidemark::context {

class LabelPattern {
 public:
  // Compiles `text`; an error names the position and the reason.
  static Result<LabelPattern> compile(std::string text);

  bool matches(std::string_view label) const;
  const std::string& text() const { return text_; }

 private:
  struct Token {
    enum Kind { Literal, AnyRun, AnyOne, Set } kind;
    std::string chars;                          // Literal: the text; Set: single characters
    std::vector<std::pair<char, char>> ranges;  // Set: inclusive ranges
    bool negated = false;                       // Set
  };
  static bool token_matches_char(const Token& token, char c);

  std::string text_;
  std::vector<Token> tokens_;
};

}  // namespace tidemark::context
