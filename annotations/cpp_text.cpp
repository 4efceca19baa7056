// Reading the text of a C++ line as g++ does: string and character literals (with digit
// separators, which are no literals), comments and attributes, brackets counted to the end
// of a value. Every scan stays inside its line and counts brackets instead of recursing.

#include "annotations/cpp_text.h"

#include <algorithm>

#include "annotations/text_scan.h"


namespace vesk::annotations {

namespace {

constexpr size_t npos = std::string::npos;

/// The identifier at `p` (empty when none starts there).
std::string_view word_at(std::string_view s, size_t p) { return s.substr(p, identifier_end(s, p) - p); }


bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

/// What a character may be to a scan for brackets and things to blank.
enum char_mark : unsigned char { kPlain, kOpen, kClose, kMayBegin };

/// Marks by character: "(" and ")", and where something to blank (or a literal) may begin.
constexpr struct marks {
  unsigned char at[256] = {};
  constexpr marks() {
    for (unsigned char c : {'[', '/', '"', '\'', 'a', '_'}) at[c] = kMayBegin;
    at[static_cast<unsigned char>('(')] = kOpen;
    at[static_cast<unsigned char>(')')] = kClose;
  }
} char_marks{};

/// Whether something to blank, or a literal, begins at `i`.
bool blank_begins_at(std::string_view s, size_t i) {
  const char c = s[i];
  if (char_marks.at[static_cast<unsigned char>(c)] != kMayBegin) return false;
  if (c != 'a' && c != '_') return true;
  if (i > 0 && is_ident_char(s[i - 1])) return false;  // inside a word
  return literal_at(s, i, c == 'a' ? "alignas" : "__attribute__");
}

}  // namespace

/// Whether the "'" at `p` separates digits (`1'000`, `0xAB'CD`) rather than opening a
/// character literal. A separator stands inside a number, which begins with a digit: after
/// a word or an encoding prefix (`u8'a'`) the "'" opens a literal. The group before a
/// separator (`000'` of `1'000'000`) is itself preceded by one.
bool is_digit_separator(std::string_view s, size_t p) {
  if (p == 0 || p + 1 >= s.size() || !is_hex(s[p - 1]) || !is_hex(s[p + 1])) return false;
  size_t w = p - 1;
  while (w > 0 && is_ident_char(s[w - 1])) --w;
  return (s[w] >= '0' && s[w] <= '9') || (w > 0 && s[w - 1] == '\'');
}

/// The position after the string or character literal opening at `p`, or npos when it
/// does not close on the line. A backslash escapes the next character; a raw string
/// (`R"x(...)x"`) runs to its own end.
raw_string_open raw_string_at(std::string_view s, size_t p) {
  raw_string_open raw;
  if (s[p] != '"' || p == 0 || s[p - 1] != 'R') return raw;
  size_t w = p - 1;
  while (w > 0 && is_ident_char(s[w - 1])) --w;
  const std::string_view prefix = s.substr(w, p - w);
  if (prefix != "R" && prefix != "u8R" && prefix != "uR" && prefix != "UR" && prefix != "LR") return raw;
  // A delimiter has at most 16 characters: the "(" is looked for no further.
  const size_t near = s.substr(p + 1, 17).find_first_of("(\n");
  if (near == npos || s[p + 1 + near] != '(') return raw;
  raw.close = ")";
  raw.close.append(s.substr(p + 1, near)).push_back('"');
  raw.content = p + 2 + near;
  return raw;
}

size_t literal_end(std::string_view s, size_t p) {
  const char quote = s[p];
  if (quote == '"') {
    const raw_string_open raw = raw_string_at(s, p);
    if (!raw.close.empty()) {
      const size_t e = s.find(raw.close, raw.content);
      return e == npos ? npos : e + raw.close.size();
    }
  }
  for (size_t i = p + 1; i < s.size(); ++i) {
    if (s[i] == '\\') {
      ++i;
    } else if (s[i] == quote) {
      return i + 1;
    }
  }
  return npos;
}

/// Whether a literal opens at `p`.
bool opens_literal(std::string_view s, size_t p) {
  return s[p] == '"' || (s[p] == '\'' && !is_digit_separator(s, p));
}


/// Scans a value from `p` to ";" or "," at its own depth, and in an argument list also
/// to its ")". A template's "<" counts as a bracket where it follows a name directly.
value_end scan_value(std::string_view s, size_t p, bool in_arguments) {
  int round = 0, square = 0, curly = 0, angle = 0;
  size_t word = npos;  // start of the current name or number
  for (size_t i = p; i < s.size(); ++i) {
    const char c = s[i];
    if (is_ident_char(c)) {
      if (i == p || !is_ident_char(s[i - 1])) word = i;
      continue;
    }
    if (opens_literal(s, i)) {
      size_t e = literal_end(s, i);
      if (e == npos) return {s.size(), false, false};
      i = e - 1;
      continue;
    }
    const bool top = round == 0 && square == 0 && curly == 0;
    if (top && c == ';') return {i, true, true};
    if (top && angle == 0 && c == ',') return {i, true, true};
    switch (c) {
      case '(': ++round; break;
      case '[': ++square; break;
      case '{': ++curly; break;
      case ')':
        if (round == 0) return {i, in_arguments && top && angle == 0, in_arguments && top};
        --round;
        break;
      case ']':
        if (square == 0) return {i, false, false};
        --square;
        break;
      case '}':
        if (curly == 0) return {i, false, false};
        --curly;
        break;
      case '<':
        if (i > p && is_ident_char(s[i - 1]) && word != npos && is_ident_start(s[word])) ++angle;
        break;
      case '>':
        if (angle > 0 && s[i - 1] != '-') --angle;
        break;
      default: break;
    }
  }
  return {s.size(), false, round == 0 && square == 0 && curly == 0};
}

/// `text` without blanks at both ends, as a view.
std::string_view trimmed(std::string_view text) {
  size_t b = skip_decl_blanks(text, 0);
  size_t e = text.size();
  while (e > b && is_decl_blank(text[e - 1])) --e;
  return text.substr(b, e - b);
}

/// `text` trimmed, without carriage returns.
std::string value_text(std::string_view text) {
  text = trimmed(text);
  std::string out(text);
  if (text.find('\r') != std::string_view::npos) out.erase(std::remove(out.begin(), out.end(), '\r'), out.end());
  return out;
}

size_t begins_nothing_to_blank(std::string_view s, size_t first) {
  for (; first < s.size(); ++first)
    if (blank_begins_at(s, first)) return first;
  return s.size();
}

namespace {

/// blank_attributes of a line in which nothing to blank and no literal begins before `first`.
void blank_from(std::string& out, size_t first) {
  const std::string_view s = out;
  // What is blanked is never read again, so the scan may read the text it changes.
  auto blank = [&out](size_t from, size_t to) { std::fill(out.begin() + from, out.begin() + to, ' '); };
  for (size_t i = first; i < s.size();) {
    if (opens_literal(s, i)) {
      size_t e = literal_end(s, i);
      if (e == npos) break;
      i = e;
    } else if (literal_at(s, i, "//")) {
      blank(i, s.size());
      break;
    } else if (literal_at(s, i, "/*")) {
      size_t e = s.find("*/", i + 2);
      e = e == npos ? s.size() : e + 2;
      blank(i, e);
      i = e;
    } else if (literal_at(s, i, "[[")) {
      size_t e = s.find("]]", i + 2);
      e = e == npos ? s.size() : e + 2;
      blank(i, e);
      i = e;
    } else if (is_ident_start(s[i]) && (i == 0 || !is_ident_char(s[i - 1]))) {
      const std::string_view w = word_at(s, i);
      size_t q = w[0] == 'a' || w[0] == '_' ? skip_decl_blanks(s, i + w.size()) : s.size();
      if (q < s.size() && s[q] == '(' && (w == "alignas" || w == "__attribute__")) {
        int depth = 0;
        size_t e = q;
        for (; e < s.size(); ++e) {
          if (s[e] == '(') ++depth;
          if (s[e] == ')' && --depth == 0) break;
        }
        e = std::min(e + 1, s.size());
        blank(i, e);
        i = e;
      } else {
        i += w.size();
      }
    } else {
      ++i;
    }
  }
}

/// How far the round brackets of `s` are open at its end, counted from `p` with `depth`
/// open there and no literal open; outside literals.
int open_parentheses_from(std::string_view s, size_t p, int depth) {
  for (size_t i = p; i < s.size(); ++i) {
    if (opens_literal(s, i)) {
      size_t e = literal_end(s, i);
      if (e == npos) break;
      i = e - 1;
    } else if (s[i] == '(') {
      ++depth;
    } else if (s[i] == ')' && depth > 0) {
      --depth;
    }
  }
  return depth;
}

}  // namespace

int blank_and_count_parentheses(std::string& line) {
  // One pass for the common line, which holds no literal and nothing to blank; a line
  // that does is blanked and counted on from the first place that may hold either.
  const std::string_view s = line;
  int plain = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const unsigned char mark = char_marks.at[static_cast<unsigned char>(s[i])];
    if (mark == kPlain) continue;
    if (mark == kOpen) {
      ++plain;
    } else if (mark == kClose) {
      if (plain > 0) --plain;
    } else if (blank_begins_at(s, i)) {
      blank_from(line, i);
      return open_parentheses_from(line, i, plain);
    }
  }
  return plain;
}

std::string trim_blanks(const std::string& text) {
  size_t b = skip_decl_blanks(text, 0);
  size_t e = text.size();
  while (e > b && is_decl_blank(text[e - 1])) --e;
  return text.substr(b, e - b);
}

std::string without_attributes(const std::string& line) {
  std::string out = line;
  blank_attributes(out);
  return out;
}

void blank_attributes(std::string& out) {
  // Most lines hold nothing to blank: one look at each character tells.
  const size_t first = begins_nothing_to_blank(out, 0);
  if (first < out.size()) blank_from(out, first);
}

int open_parentheses(std::string_view s) {
  // Without literals the brackets can be counted at once.
  int plain = 0;
  bool literal = false;
  for (char c : s) {
    if (c == '(') ++plain;
    else if (c == ')' && plain > 0) --plain;
    else if (c == '"' || c == '\'') literal = true;
  }
  return literal ? open_parentheses_from(s, 0, 0) : plain;
}

}  // namespace vesk::annotations
