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

/// What a word is to the declaration grammar (bits, several may be set).
enum word_kind : unsigned {
  kSpecifier = 1,      ///< dropped in front of a declaration (an argument keeps it in its type)
  kFundamental = 2,    ///< a word of a fundamental type, several of which may stand in a row
  kNoDeclaration = 4,  ///< first word of a line that declares no member or function
};

/// The kind of `w`, 0 for any other word. One switch: it is asked for nearly every word
/// a declaration line holds.
unsigned kind_of(std::string_view w) {
  if (w.empty()) return 0;
  switch (w[0]) {
    case 'a':
      if (w == "auto") return kFundamental;
      break;
    case 'b':
      if (w == "bool") return kFundamental;
      if (w == "break") return kNoDeclaration;
      break;
    case 'c':
      if (w == "case") return kNoDeclaration;
      if (w == "char") return kFundamental;
      if (w == "char16_t") return kFundamental;
      if (w == "char32_t") return kFundamental;
      if (w == "char8_t") return kFundamental;
      if (w == "const") return kSpecifier;
      if (w == "consteval") return kSpecifier;
      if (w == "constexpr") return kSpecifier;
      if (w == "constinit") return kSpecifier;
      if (w == "continue") return kNoDeclaration;
      break;
    case 'd':
      if (w == "delete") return kNoDeclaration;
      if (w == "do") return kNoDeclaration;
      if (w == "double") return kFundamental;
      break;
    case 'e':
      if (w == "else") return kNoDeclaration;
      if (w == "enum") return kNoDeclaration;
      if (w == "explicit") return kSpecifier;
      if (w == "export") return kSpecifier;
      if (w == "extern") return kSpecifier;
      break;
    case 'f':
      if (w == "float") return kFundamental;
      if (w == "for") return kNoDeclaration;
      if (w == "friend") return kNoDeclaration;
      break;
    case 'g':
      if (w == "goto") return kNoDeclaration;
      break;
    case 'i':
      if (w == "if") return kNoDeclaration;
      if (w == "inline") return kSpecifier;
      if (w == "int") return kFundamental;
      break;
    case 'l':
      if (w == "long") return kFundamental;
      break;
    case 'm':
      if (w == "mutable") return kSpecifier;
      break;
    case 'n':
      if (w == "namespace") return kNoDeclaration;
      break;
    case 'r':
      if (w == "return") return kNoDeclaration;
      break;
    case 's':
      if (w == "short") return kFundamental;
      if (w == "signed") return kFundamental;
      if (w == "static") return kSpecifier;
      if (w == "static_assert") return kNoDeclaration;
      if (w == "switch") return kNoDeclaration;
      break;
    case 't':
      if (w == "template") return kNoDeclaration;
      if (w == "thread_local") return kSpecifier;
      if (w == "throw") return kNoDeclaration;
      if (w == "typedef") return kNoDeclaration;
      break;
    case 'u':
      if (w == "union") return kNoDeclaration;
      if (w == "unsigned") return kFundamental;
      if (w == "using") return kNoDeclaration;
      break;
    case 'v':
      if (w == "virtual") return kSpecifier;
      if (w == "void") return kFundamental;
      if (w == "volatile") return kSpecifier;
      break;
    case 'w':
      if (w == "wchar_t") return kFundamental;
      if (w == "while") return kNoDeclaration;
      break;
    default: break;
  }
  return 0;
}

/// The identifier at `p` (empty when none starts there).
std::string_view word_at(std::string_view s, size_t p) { return s.substr(p, identifier_end(s, p) - p); }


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

/// The specifiers in front of a type that make its object one that cannot be set.
struct const_specifiers {
  bool is_const = false;
  bool is_constexpr = false;
  bool is_static = false;
};

/// Skips the specifiers at `p` (and the "C" of `extern "C"`), noting `const` and
/// `constexpr` in `seen`.
size_t skip_specifiers(std::string_view s, size_t p, const_specifiers* seen = nullptr) {
  for (;;) {
    p = skip_decl_blanks(s, p);
    const std::string_view w = word_at(s, p);
    if ((kind_of(w) & kSpecifier) == 0) return p;
    if (seen != nullptr && w == "const") seen->is_const = true;
    if (seen != nullptr && w == "constexpr") seen->is_constexpr = true;
    if (seen != nullptr && w == "static") seen->is_static = true;
    p = skip_decl_blanks(s, p + w.size());
    if (w == "extern" && p < s.size() && s[p] == '"') {
      size_t e = literal_end(s, p);
      if (e != npos) p = e;
    }
  }
}

/// What a type's words say about setting its object.
struct type_marks {
  bool pointer = false;      ///< a "*" stands in it
  bool top_const = false;    ///< a const after the last "*" (or with none)
  bool fundamental = false;  ///< words of a fundamental type
};

/// The end of the type at `p`: fundamental words in a row, or a qualified name with
/// template arguments; then `*`, `&`, `const` and `volatile`. npos when none.
size_t match_type(std::string_view s, size_t p, type_marks* marks = nullptr) {
  type_marks ignored;
  type_marks& m = marks != nullptr ? *marks : ignored;
  p = skip_decl_blanks(s, p);
  std::string_view w = word_at(s, p);
  if (kind_of(w) & kFundamental) {
    m.fundamental = true;
    for (;;) {
      p += w.size();
      size_t q = skip_decl_blanks(s, p);
      w = word_at(s, q);
      if (w.empty() || !((kind_of(w) & kFundamental) || w == "const" || w == "volatile")) break;
      if (w == "const") m.top_const = true;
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
      // A const before "*" is what the pointer points to; before "&", what is referred to.
      if (s[q] == '*') m.pointer = true, m.top_const = false;
      p = q + 1;
      continue;
    }
    w = word_at(s, q);
    if (w != "const" && w != "volatile") return p;
    if (w == "const") m.top_const = true;
    p = q + w.size();
  }
}

/// The array bounds at `p` (`[3][4]`), if any, mark `out` an array; returns where they end.
size_t skip_array_bounds(std::string_view s, size_t p, decl_part& out) {
  for (;;) {
    const size_t q = skip_decl_blanks(s, p);
    if (q >= s.size() || s[q] != '[') return p;
    const size_t e = s.find(']', q);
    if (e == npos) return p;
    out.array = true;
    p = e + 1;
  }
}

/// The width of a bit-field at `p` (`: 4`), if any, marks `out` a bit-field; returns where
/// it ends (at its initialiser, ",", ";" or the end of the line).
size_t skip_bit_width(std::string_view s, size_t p, decl_part& out) {
  const size_t q = skip_decl_blanks(s, p);
  if (q >= s.size() || s[q] != ':' || literal_at(s, q, "::")) return p;
  out.bitfield = true;
  const size_t e = s.find_first_of("=,;{", q + 1);
  return e == npos ? s.size() : e;
}

/// The initialiser at `p` ("= value" or "{...}"), if any, into `out`; returns where the
/// declarator ends (its ";" or ",", or the end of the line).
size_t read_initialiser(std::string_view s, size_t p, decl_part& out) {
  p = skip_bit_width(s, skip_array_bounds(s, p, out), out);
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
  const bool empty_braces = text.front() == '{' && text.back() == '}' && trimmed(std::string_view(text).substr(1, text.size() - 2)).empty();
  if (!empty_braces) out.default_val = std::move(text);
  return v.end;
}

/// One declarator of a declaration (not an argument): specifiers, type, name. The type
/// and name are views into `s`, copied only once the declarator is taken.
size_t match_declarator(std::string_view s, size_t p, std::string_view& type, std::string_view& name,
                        bool& fixed, bool& is_static) {
  const_specifiers seen;
  p = skip_specifiers(s, p, &seen);
  type_marks marks;
  const size_t type_end = match_type(s, p, &marks);
  if (type_end == npos) return npos;
  size_t q = skip_decl_blanks(s, type_end);
  size_t e = identifier_end(s, q);
  // A keyword is no name: "MACRO double x;" declares nothing the reader can tell.
  if (e == q || (!marks.fundamental && kind_of(s.substr(q, e - q)) != 0)) return npos;
  // A const in front is what a pointer points to, else the object's own (or what a
  // reference refers to).
  fixed = seen.is_constexpr || marks.top_const || (seen.is_const && !marks.pointer);
  is_static = seen.is_static;
  type = trimmed(s.substr(p, type_end - p));
  name = s.substr(q, e - q);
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
  arg.type = std::string(trimmed(decl.substr(start, type_end - start)));
  size_t q = skip_decl_blanks(decl, type_end);
  size_t e = identifier_end(decl, q);
  if (skip_decl_blanks(decl, e) != decl.size()) {
    arg.type = value_text(decl);  // more than type and name: read as no name
    return arg;
  }
  arg.name = std::string(decl.substr(q, e - q));
  return arg;
}

/// The arguments from after the "(" at `p`; the position after their ")", or npos when
/// the list does not close on the line.
size_t read_arguments(std::string_view s, size_t p, std::vector<decl_part>& parts) {
  const size_t before = parts.size();
  for (;;) {
    const value_end v = scan_value(s, p, true);
    if (!v.stopped || v.end >= s.size() || s[v.end] == ';') {
      parts.resize(before);  // an open list gives no arguments
      return npos;
    }
    const std::string_view text = s.substr(p, v.end - p);
    const bool last = s[v.end] == ')';
    // "()" and "(void)" take no argument.
    bool none = false;
    if (last && parts.size() == before) {
      const std::string plain = value_text(text);
      none = plain.empty() || plain == "void";
    }
    if (!none) parts.push_back(read_argument(text));
    if (last) return v.end + 1;
    p = v.end + 1;
  }
}

/// The trailing return type of `auto f(...) -> T` after the argument list ending at `p`
/// (qualifiers such as `const` or `noexcept` between), or empty.
std::string_view trailing_return_type(std::string_view s, size_t p) {
  for (;;) {
    p = skip_decl_blanks(s, p);
    const std::string_view w = word_at(s, p);
    if (w.empty()) break;
    p += w.size();
    if (w == "noexcept" && skip_decl_blanks(s, p) < s.size() && s[skip_decl_blanks(s, p)] == '(') {
      const value_end v = scan_value(s, skip_decl_blanks(s, p) + 1, true);
      if (v.end >= s.size() || s[v.end] != ')') return {};
      p = v.end + 1;
    }
  }
  if (!literal_at(s, p, "->")) return {};
  const size_t from = skip_decl_blanks(s, p + 2);
  const size_t end = match_type(s, from);
  return end == npos ? std::string_view() : trimmed(s.substr(from, end - from));
}

}  // namespace

bool is_keyword(std::string_view word) { return kind_of(word) != 0; }

bool is_fundamental_type(const std::string& type) {
  const std::string_view s = type;
  size_t p = skip_decl_blanks(s, 0);
  bool any = false;
  while (p < s.size()) {
    const std::string_view w = word_at(s, p);
    if (w.empty()) return false;
    if ((kind_of(w) & kFundamental) && w != "void" && w != "auto") {
      any = true;
    } else if (w != "const" && w != "volatile") {
      return false;
    }
    p = skip_decl_blanks(s, p + w.size());
  }
  return any;
}

/// open_parentheses of a line that holds literals.
declaration parse_declaration(const std::string& line) { return read_declaration(without_attributes(line)); }

declaration read_declaration(std::string_view s) {
  declaration d;
  const size_t first = skip_decl_blanks(s, 0);
  if (kind_of(word_at(s, first)) & kNoDeclaration) return d;
  std::string_view type_text, name;
  bool fixed = false, is_static = false;
  size_t p = match_declarator(s, first, type_text, name, fixed, is_static);
  if (p == npos) return d;
  size_t q = skip_decl_blanks(s, p);
  const bool is_function = q < s.size() && s[q] == '(';
  if (is_function) d.parts.reserve(4);  // the function and its arguments, mostly few
  decl_part& part = d.parts.emplace_back();
  part.type = type_text;
  part.name = name;
  part.fixed = fixed && !is_function;
  part.is_static = is_static && !is_function;
  if (is_function) {
    d.is_function = true;
    const size_t closed = read_arguments(s, q + 1, d.parts);
    d.list_closed = closed != npos;
    // "auto f(...) -> T" returns a T.
    if (d.list_closed && d.parts[0].type == "auto") {
      const std::string_view returned = trailing_return_type(s, closed);
      if (!returned.empty()) d.parts[0].type = std::string(returned);
    }
    return d;
  }
  p = read_initialiser(s, p, part);
  const std::string& type = part.type;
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
    more.fixed = prefix.empty() ? d.parts[0].fixed : false;
    more.is_static = d.parts[0].is_static;
    p = read_initialiser(s, e, more);
    d.more.push_back(std::move(more));
  }
  // One declaration per line: what follows its ";" is not read.
  while (p < s.size() && (s[p] == ';' || is_decl_blank(s[p]))) ++p;
  if (p < s.size() && s[p] != '}') d.rest = std::string(trimmed(s.substr(p)));
  return d;
}

bool only_a_type(std::string_view clean, size_t p) {
  // A type ends in a name, ">", "*" or "&": most lines end otherwise, and are told at once.
  size_t last = clean.size();
  while (last > p && is_decl_blank(clean[last - 1])) --last;
  if (last == p || !(is_ident_char(clean[last - 1]) || clean[last - 1] == '>' || clean[last - 1] == '*' ||
                     clean[last - 1] == '&'))
    return false;
  const size_t e = identifier_end(clean, p);
  if (e == p) return false;
  // Names, "::", template brackets, "*" and "&": nothing else stands in a type.
  for (size_t i = e; i < clean.size(); ++i) {
    const char c = clean[i];
    if (!(is_ident_char(c) || is_decl_blank(c) || c == ':' || c == '<' || c == '>' || c == '*' || c == '&'))
      return false;
  }
  const std::string_view first = clean.substr(p, e - p);
  for (std::string_view w : {"template", "class", "struct", "namespace", "using", "typedef", "return", "enum", "union",
                             "public", "private", "protected"})
    if (first == w) return false;
  return true;
}

bool continues_a_type(std::string line) {
  blank_attributes(line);
  const size_t p = skip_decl_blanks(line, 0);
  if (p >= line.size()) return false;
  if (line[p] == '*' || line[p] == '&') return true;
  const size_t e = identifier_end(line, p);
  if (e == p || is_keyword(std::string_view(line).substr(p, e - p))) return false;
  for (const char* label : {"public", "private", "protected"})
    if (line.compare(p, e - p, label) == 0) return false;
  return read_declaration(std::string_view(line).substr(p)).parts.empty();
}

}  // namespace vesk::annotations
