/*
 * Compiles glob patterns into tokens and matches whole labels against them. Compiling merges
 * neighbouring plain characters into one literal and neighbouring stars into one, and rejects
 * malformed text with a position. Matching then walks tokens and label together, with no
 * recursion. An empty pattern has no tokens and matches only the empty label.
 */
#include "context/label_pattern.h"

namespace tidemark::context {

Result<LabelPattern> LabelPattern::compile(std::string text) {
  LabelPattern pattern;
  auto& tokens = pattern.tokens_;
  // Escaped characters come through here too, so "a\*b" becomes the single literal "a*b".
  auto literal = [&](char c) {
    if (tokens.empty() || tokens.back().kind != Token::Literal) tokens.push_back({Token::Literal});
    tokens.back().chars.push_back(c);
  };
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == '*') {
      // Runs of stars are one star.
      if (tokens.empty() || tokens.back().kind != Token::AnyRun) tokens.push_back({Token::AnyRun});
      ++i;
    } else if (c == '?') {
      tokens.push_back({Token::AnyOne});
      ++i;
    } else if (c == '\\') {
      if (i + 1 >= text.size()) {
        return fail("invalid pattern at " + std::to_string(i) + ": dangling escape");
      }
      literal(text[i + 1]);
      i += 2;
    } else if (c == '[') {
      Token set{Token::Set};
      size_t j = i + 1;
      if (j < text.size() && (text[j] == '!' || text[j] == '^')) {
        set.negated = true;
        ++j;
      }
      // A "]" in first place, also after "!" or "^", is a member and doesn't close the set: "[]a]"
      // holds "]" and "a", while "[]" is unclosed.
      bool first = true;
      bool closed = false;
      while (j < text.size()) {
        char m = text[j];
        if (m == ']' && !first) {
          closed = true;
          break;
        }
        first = false;
        // A hyphen just before the closing bracket is no range: "[a-]" holds "a" and "-".
        if (j + 2 < text.size() && text[j + 1] == '-' && text[j + 2] != ']') {
          if (text[j + 2] < m) {
            return fail("invalid pattern at " + std::to_string(j) + ": reversed range");
          }
          set.ranges.emplace_back(m, text[j + 2]);
          j += 3;
        } else {
          set.chars.push_back(m);
          ++j;
        }
      }
      if (!closed) return fail("invalid pattern at " + std::to_string(i) + ": unclosed '['");
      tokens.push_back(std::move(set));
      i = j + 1;
    } else {
      literal(c);
      ++i;
    }
  }
  // Moved only now, as the loop above reads the text to its end.
  pattern.text_ = std::move(text);
  return pattern;
}

bool LabelPattern::token_matches_char(const Token& token, char c) {
  switch (token.kind) {
    case Token::AnyOne:
      return true;
    case Token::Set: {
      bool in = token.chars.find(c) != std::string::npos;
      for (auto [lo, hi] : token.ranges) in = in || (c >= lo && c <= hi);
      return in != token.negated;
    }
    // Literals and stars are handled by the matcher itself before it calls this.
    default:
      return false;
  }
}

bool LabelPattern::matches(std::string_view label) const {
  // Greedy matching with one back-tracking point: the last star seen.
  size_t t = 0, pos = 0;
  // Going back to the last star is enough, since an earlier star could only reach the same later
  // tokens from further on. For "a*b" on "acbb", the star first takes "c", then "cb" once "b" has
  // matched too early, and the last "b" ends the label.
  size_t star_token = std::string::npos, star_pos = 0;
  while (true) {
    if (t < tokens_.size()) {
      const Token& token = tokens_[t];
      if (token.kind == Token::AnyRun) {
        star_token = t++;
        star_pos = pos;
        continue;
      }
      if (token.kind == Token::Literal) {
        // Near the end of the label the slice is shorter than the literal and so compares unequal;
        // the position never passes the label's length.
        if (label.substr(pos, token.chars.size()) == token.chars) {
          pos += token.chars.size();
          ++t;
          continue;
        }
      } else if (pos < label.size() && token_matches_char(token, label[pos])) {
        ++pos;
        ++t;
        continue;
      }
    } else if (pos == label.size()) {
      return true;
    }
    // Mismatch: let the last star swallow one more character, or give up.
    if (star_token == std::string::npos || star_pos >= label.size()) return false;
    // The start position grows on each retry, which guarantees that the loop ends.
    t = star_token + 1;
    pos = ++star_pos;
  }
}

}  // namespace tidemark::context
