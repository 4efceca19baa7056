// Joining continued lines in one pass, with the line feeds moved to the end of each
// joined line.

#include "annotations/continuations.h"

#include <cstring>

#include "annotations/cpp_text.h"
#include "annotations/text_scan.h"

namespace vesk::annotations {

namespace {

/// Where the continuation whose backslash stands at `p` ends (after its line feed), or
/// npos when the backslash continues nothing.
size_t continuation_end(std::string_view s, size_t p) {
  size_t q = skip_blanks(s, p + 1);
  return q < s.size() && s[q] == '\n' ? q + 1 : std::string_view::npos;
}

/// Where a logical line stands at its end, read on as it grows: a continuation reads
/// only the characters added since the last one, so a long joined line costs linear time.
class line_lexer {
 public:
  /// Reads `line` from where the last call stopped; true when a `//` comment is open.
  bool in_line_comment(std::string_view line) {
    while (pos_ < line.size() && state_ != kLineComment) {
      const char c = line[pos_];
      const char next = pos_ + 1 < line.size() ? line[pos_ + 1] : '\0';
      if (state_ == kBlockComment) {
        if (c == '*' && next == '/') state_ = kCode, ++pos_;
      } else if (state_ == kLiteral) {
        if (c == '\\') ++pos_;
        else if (c == quote_) state_ = kCode;
      } else if (c == '/' && (next == '/' || next == '*')) {
        state_ = next == '/' ? kLineComment : kBlockComment;
        ++pos_;
      } else if (opens_literal(line, pos_)) {
        state_ = kLiteral;
        quote_ = c;
      }
      ++pos_;
    }
    return state_ == kLineComment;
  }
  /// A new line begins: only a block comment goes on over it.
  void next_line() {
    pos_ = 0;
    if (state_ != kBlockComment) state_ = kCode;
  }

 private:
  enum { kCode, kLiteral, kBlockComment, kLineComment } state_ = kCode;
  size_t pos_ = 0;
  char quote_ = 0;
};

}  // namespace

bool has_continuation(std::string_view text) {
  for (const char* p = text.data(), *end = p + text.size();
       (p = static_cast<const char*>(std::memchr(p, '\\', end - p))) != nullptr; ++p)
    if (continuation_end(text, p - text.data()) != std::string_view::npos) return true;
  return false;
}

std::string join_continuations(std::string_view text, std::vector<commented_line>& commented) {
  std::string out;
  out.reserve(text.size());
  uint64_t line_nr = 1;
  size_t held = 0;            // line feeds taken out of the logical line being written
  size_t logical_start = 0;   // where that line begins in `out`
  uint64_t logical_line = 1;  // and its number
  line_lexer lexer;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\\') {
      const size_t e = continuation_end(text, i);
      if (e != std::string_view::npos) {
        if (lexer.in_line_comment(std::string_view(out).substr(logical_start))) {
          const size_t next_end = text.find('\n', e);
          const std::string_view next = text.substr(e, next_end == std::string_view::npos ? text.size() - e : next_end - e);
          if (!trimmed(next).empty()) commented.push_back({line_nr + 1, logical_line});
        }
        ++held;
        ++line_nr;
        i = e - 1;
        continue;
      }
    }
    if (c == '\n') {
      lexer.in_line_comment(std::string_view(out).substr(logical_start));  // a block comment may go on
      out.append(held, '\n');
      held = 0;
      ++line_nr;
      out += '\n';
      logical_start = out.size();
      logical_line = line_nr;
      lexer.next_line();
      continue;
    }
    out += c;
  }
  out.append(held, '\n');
  return out;
}

}  // namespace vesk::annotations
