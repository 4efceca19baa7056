// A hand-written reader over one line. Every scan returns a position inside the line and
// never looks past its end; brackets are counted, not recursed into, so no input can
// exhaust the stack. A value runs to the end of its declarator (";", or "," or ")" at its
// own depth) with brackets and literals balanced, or it is not taken.

#include "annotations/declaration_grammar.h"

#include <algorithm>
#include <string_view>

#include "annotations/text_scan.h"

namespace vesk::annotations {

namespace {

constexpr size_t npos = std::string::npos;

/// Dropped in front of a declaration (an argument keeps them in its type).
const char* const specifiers[] = {"virtual", "static",  "const",     "explicit",  "export",
                                  "extern",  "inline",  "thread_local", "mutable", "volatile",
                                  "constexpr", "consteval", "constinit"};
/// The words of fundamental types, which may stand several in a row.
const char* const fundamental_words[] = {"unsigned", "signed",  "short",    "long",     "int",
                                         "char",     "double",  "float",    "bool",     "void",
                                         "wchar_t",  "char8_t", "char16_t", "char32_t", "auto"};
/// First words of lines that declare no member or function.
const char* const not_declarations[] = {"using", "typedef", "return", "namespace", "template", "static_assert",
                                        "friend", "enum", "union", "throw", "goto", "case", "if", "else",
                                        "for", "while", "do", "switch", "break", "continue", "delete"};

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

/// The identifier at `p` (empty when none starts there).
std::string_view word_at(std::string_view s, size_t p) { return s.substr(p, identifier_end(s, p) - p); }

template <size_t N>
bool is_one_of(std::string_view w, const char* const (&words)[N]) {
  return std::any_of(std::begin(words), std::end(words), [w](const char* x) { return w == x; });
}

/// Whether the "'" at `p` separates digits (`1'000`, `0xAB'CD`) rather than opening a
/// character literal.
bool is_digit_separator(std::string_view s, size_t p) {
  return p > 0 && p + 1 < s.size() && is_hex(s[p - 1]) && is_hex(s[p + 1]);
}

/// The position after the string or character literal opening at `p`, or npos when it
/// does not close on the line. A backslash escapes the next character.
size_t literal_end(std::string_view s, size_t p) {
  const char quote = s[p];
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

/// Where a value scan stopped.
struct value_end {
  size_t end = npos;      ///< the stop character, or the end of the line
  bool stopped = false;   ///< a stop character at the value's own depth ended it
  bool balanced = true;   ///< brackets and literals closed
};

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

/// Optional blanks, "<", anything with nested groups, up to the matching ">".
size_t match_angle_group(std::string_view s, size_t p) {
  p = skip_decl_blanks(s, p);
  if (p >= s.size() || s[p] != '<') return npos;
  size_t depth = 1;
  for (++p; p < s.size(); ++p) {
    if (s[p] == '<') {
      ++depth;
    } else if (s[p] == '>' && --depth == 0) {
      return p + 1;
    }
  }
  return npos;
}

/// Skips the specifiers at `p` (and the "C" of `extern "C"`).
size_t skip_specifiers(std::string_view s, size_t p) {
  for (;;) {
    p = skip_decl_blanks(s, p);
    const std::string_view w = word_at(s, p);
    if (w.empty() || !is_one_of(w, specifiers)) return p;
    p = skip_decl_blanks(s, p + w.size());
    if (w == "extern" && p < s.size() && s[p] == '"') {
      size_t e = literal_end(s, p);
      if (e != npos) p = e;
    }
  }
}

/// The end of the type at `p`: fundamental words in a row, or a qualified name with
/// template arguments; then `*`, `&`, `const` and `volatile`. npos when none.
size_t match_type(std::string_view s, size_t p) {
  p = skip_decl_blanks(s, p);
  std::string_view w = word_at(s, p);
  if (!w.empty() && is_one_of(w, fundamental_words)) {
    for (;;) {
      p += w.size();
      size_t q = skip_decl_blanks(s, p);
      w = word_at(s, q);
      if (w.empty() || !(is_one_of(w, fundamental_words) || w == "const" || w == "volatile")) break;
      p = q;
    }
  } else {
    if (literal_at(s, p, "::")) p = skip_decl_blanks(s, p + 2);
    for (;;) {
      size_t e = identifier_end(s, p);
      if (e == p) return npos;
      p = e;
      size_t a = match_angle_group(s, p);
      if (a != npos) p = a;
      size_t q = skip_decl_blanks(s, p);
      if (!literal_at(s, q, "::")) break;
      p = skip_decl_blanks(s, q + 2);
    }
  }
  for (;;) {
    size_t q = skip_decl_blanks(s, p);
    if (q < s.size() && (s[q] == '*' || s[q] == '&')) {
      p = q + 1;
      continue;
    }
    w = word_at(s, q);
    if (w != "const" && w != "volatile") return p;
    p = q + w.size();
  }
}

/// `text` trimmed, without carriage returns.
std::string value_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != '\r') out += c;
  return trim_blanks(out);
}

/// The initialiser at `p` ("= value" or "{...}"), if any, into `out`; returns where the
/// declarator ends (its ";" or ",", or the end of the line).
size_t read_initialiser(std::string_view s, size_t p, decl_part& out) {
  size_t q = skip_decl_blanks(s, p);
  if (q >= s.size() || !(s[q] == '{' || (s[q] == '=' && (q + 1 >= s.size() || s[q + 1] != '=')))) return q;
  const bool braces = s[q] == '{';
  const size_t from = braces ? q : q + 1;
  const value_end v = scan_value(s, from, false);
  std::string text = value_text(s.substr(from, v.end - from));
  out.braced = braces || (!text.empty() && text.front() == '{');
  if (!v.stopped || !v.balanced || text.empty() || (braces && text.back() != '}')) {
    out.value_whole = false;
    return v.end;
  }
  // An empty pair of braces is the value-initialisation a missing value means too.
  std::string packed = text;
  packed.erase(std::remove_if(packed.begin(), packed.end(), [](char c) { return is_decl_blank(c); }), packed.end());
  out.default_val = packed == "{}" ? std::string() : std::move(text);
  return v.end;
}

/// One declarator of a declaration (not an argument): specifiers, type, name.
size_t match_declarator(std::string_view s, size_t p, decl_part& out) {
  p = skip_specifiers(s, p);
  const size_t type_end = match_type(s, p);
  if (type_end == npos) return npos;
  out.type = trim_blanks(std::string(s.substr(p, type_end - p)));
  size_t q = skip_decl_blanks(s, type_end);
  size_t e = identifier_end(s, q);
  if (e == q) return npos;
  out.name = std::string(s.substr(q, e - q));
  return e;
}

/// One argument, the text between its "(" or "," and its "," or ")": type with its
/// specifiers, an optional name, an optional "= value". An argument read otherwise keeps
/// its text as type and no name.
decl_part read_argument(std::string_view s) {
  decl_part arg;
  size_t assign = npos;
  for (size_t i = 0; i < s.size(); ++i) {
    if (opens_literal(s, i)) {
      size_t e = literal_end(s, i);
      if (e == npos) break;
      i = e - 1;
    } else if (s[i] == '=' && (i + 1 >= s.size() || s[i + 1] != '=') && i > 0 &&
               std::string_view("=!<>").find(s[i - 1]) == std::string_view::npos) {
      assign = i;
      break;
    }
  }
  const std::string_view decl = s.substr(0, assign == npos ? s.size() : assign);
  if (assign != npos) arg.default_val = value_text(s.substr(assign + 1));
  const size_t start = skip_decl_blanks(decl, 0);
  const size_t type_end = match_type(decl, skip_specifiers(decl, start));
  if (type_end == npos) {
    arg.type = value_text(decl);
    return arg;
  }
  arg.type = trim_blanks(std::string(decl.substr(start, type_end - start)));
  size_t q = skip_decl_blanks(decl, type_end);
  size_t e = identifier_end(decl, q);
  if (skip_decl_blanks(decl, e) != decl.size()) {
    arg.type = value_text(decl);  // more than type and name: read as no name
    return arg;
  }
  arg.name = std::string(decl.substr(q, e - q));
  return arg;
}

/// The arguments from after the "(" at `p`; true when their ")" closed them on the line.
bool read_arguments(std::string_view s, size_t p, std::vector<decl_part>& parts) {
  std::vector<decl_part> args;
  for (;;) {
    const value_end v = scan_value(s, p, true);
    if (!v.stopped || v.end >= s.size() || s[v.end] == ';') return false;
    const std::string_view text = s.substr(p, v.end - p);
    const bool last = s[v.end] == ')';
    const std::string plain = value_text(text);
    // "()" and "(void)" take no argument.
    if (!(last && args.empty() && (plain.empty() || plain == "void"))) args.push_back(read_argument(text));
    if (last) break;
    p = v.end + 1;
  }
  for (decl_part& a : args) parts.push_back(std::move(a));
  return true;
}

}  // namespace

std::string trim_blanks(const std::string& text) {
  size_t b = skip_decl_blanks(text, 0);
  size_t e = text.size();
  while (e > b && is_decl_blank(text[e - 1])) --e;
  return text.substr(b, e - b);
}

std::string without_attributes(const std::string& line) {
  std::string out = line;
  const std::string_view s = line;
  auto blank = [&out](size_t from, size_t to) { std::fill(out.begin() + from, out.begin() + to, ' '); };
  for (size_t i = 0; i < s.size();) {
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
      size_t q = skip_decl_blanks(s, i + w.size());
      if ((w == "alignas" || w == "__attribute__") && q < s.size() && s[q] == '(') {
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
  return out;
}

bool is_fundamental_type(const std::string& type) {
  const std::string_view s = type;
  size_t p = skip_decl_blanks(s, 0);
  bool any = false;
  while (p < s.size()) {
    const std::string_view w = word_at(s, p);
    if (w.empty()) return false;
    if (is_one_of(w, fundamental_words) && w != "void" && w != "auto") {
      any = true;
    } else if (w != "const" && w != "volatile") {
      return false;
    }
    p = skip_decl_blanks(s, p + w.size());
  }
  return any;
}

int open_parentheses(const std::string& line) {
  const std::string clean = without_attributes(line);
  const std::string_view s = clean;
  int depth = 0;
  for (size_t i = 0; i < s.size(); ++i) {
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

declaration parse_declaration(const std::string& line) {
  declaration d;
  const std::string clean = without_attributes(line);
  const std::string_view s = clean;
  const size_t first = skip_decl_blanks(s, 0);
  if (is_one_of(word_at(s, first), not_declarations)) return d;
  decl_part part;
  size_t p = match_declarator(s, first, part);
  if (p == npos) return d;
  size_t q = skip_decl_blanks(s, p);
  if (q < s.size() && s[q] == '(') {
    d.is_function = true;
    d.parts.push_back(std::move(part));
    d.list_closed = read_arguments(s, q + 1, d.parts);
    return d;
  }
  p = read_initialiser(s, p, part);
  const std::string type = part.type;
  d.parts.push_back(std::move(part));
  // Further declarators of the same line: "double a = 0, b = 0;".
  while (p < s.size() && s[p] == ',') {
    size_t n = skip_decl_blanks(s, p + 1);
    std::string prefix;
    while (n < s.size() && (s[n] == '*' || s[n] == '&')) {
      prefix += s[n];
      n = skip_decl_blanks(s, n + 1);
    }
    size_t e = identifier_end(s, n);
    if (e == n) break;
    decl_part more;
    more.type = type + prefix;
    more.name = std::string(s.substr(n, e - n));
    p = read_initialiser(s, e, more);
    d.more.push_back(std::move(more));
  }
  return d;
}

}  // namespace vesk::annotations
