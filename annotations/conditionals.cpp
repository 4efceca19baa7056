// Following `#if` groups: one state per open group, the branch that is read decided by
// the conditions the reader can evaluate without the preprocessor.

#include "annotations/conditionals.h"

#include "annotations/cpp_text.h"
#include "annotations/text_scan.h"

namespace vesk::annotations {

namespace {

/// The identifier at `p` (empty when none starts there).
std::string_view word_at(std::string_view s, size_t p) { return s.substr(p, identifier_end(s, p) - p); }

/// `s` up to its first comment, trimmed.
std::string_view without_comment(std::string_view s) {
  for (size_t i = 0; i + 1 < s.size(); ++i)
    if (s[i] == '/' && (s[i + 1] == '/' || s[i + 1] == '*')) return trimmed(s.substr(0, i));
  return trimmed(s);
}

/// The name of `defined X` or `defined(X)`, when `c` is just that; else empty.
std::string_view defined_name(std::string_view c) {
  if (c.substr(0, 7) != "defined") return {};
  size_t p = skip_decl_blanks(c, 7);
  const bool paren = p < c.size() && c[p] == '(';
  if (paren) p = skip_decl_blanks(c, p + 1);
  const std::string_view name = word_at(c, p);
  p = skip_decl_blanks(c, p + name.size());
  if (paren) {
    if (p >= c.size() || c[p] != ')') return {};
    p = skip_decl_blanks(c, p + 1);
  }
  return p == c.size() ? name : std::string_view();
}

/// The value of `__cplusplus OP N` (OP one of >=, >, <=, <, ==, !=) for the C++17 that
/// models are built with; -1 when `c` is no such comparison.
int compares_cplusplus(std::string_view c) {
  constexpr long kCplusplus = 201703L;
  if (c.substr(0, 11) != "__cplusplus") return -1;
  size_t p = skip_decl_blanks(c, 11);
  size_t op_end = p;
  while (op_end < c.size() && std::string_view("<>=!").find(c[op_end]) != std::string_view::npos) ++op_end;
  const std::string_view op = c.substr(p, op_end - p);
  p = skip_decl_blanks(c, op_end);
  long n = 0;
  size_t digits = p;
  while (digits < c.size() && c[digits] >= '0' && c[digits] <= '9' && n < 100000000L) n = n * 10 + (c[digits++] - '0');
  if (digits == p) return -1;
  if (digits < c.size() && (c[digits] == 'L' || c[digits] == 'l')) ++digits;
  if (skip_decl_blanks(c, digits) != c.size()) return -1;
  if (op == ">=") return kCplusplus >= n;
  if (op == ">") return kCplusplus > n;
  if (op == "<=") return kCplusplus <= n;
  if (op == "<") return kCplusplus < n;
  if (op == "==") return kCplusplus == n;
  if (op == "!=") return kCplusplus != n;
  return -1;
}

}  // namespace

int conditionals::evaluate(std::string_view keyword, std::string_view c, std::string_view after) const {
  bool negate = keyword == "ifndef";
  std::string_view name;
  if (keyword == "if" || keyword == "elif") {
    if (c == "0" || c == "false") return 0;
    if (c == "1" || c == "true") return 1;
    const int version = compares_cplusplus(c);
    if (version >= 0) return version;
    if (!c.empty() && c[0] == '!') {
      negate = true;
      c = trimmed(c.substr(1));
    }
    name = defined_name(c);
  } else {
    name = word_at(c, 0);
    if (name.size() != c.size()) name = {};
  }
  if (name.empty()) return -1;
  // What g++ defines for every model, and the macros of this file.
  if (name == "__cplusplus" || name == "__GNUC__" || name == "__GNUG__" || macros_.count(std::string(name)) != 0)
    return negate ? 0 : 1;
  // An include guard ("#ifndef X" or "#if !defined(X)", then "#define X") is read the
  // first time, as g++ reads it.
  if (negate) {
    const size_t p = skip_decl_blanks(after, after.find_first_not_of(" \t\r\n"));
    if (p < after.size() && after[p] == '#') {
      const size_t d = skip_decl_blanks(after, p + 1);
      if (word_at(after, d) == "define" && word_at(after, skip_decl_blanks(after, d + 6)) == name) return 1;
    }
  }
  return -1;
}

void conditionals::directive(std::string_view line, uint64_t line_nr, std::string_view after) {
  size_t p = skip_decl_blanks(line, line.find('#') + 1);
  const std::string_view keyword = word_at(line, p);
  // Most directives (#include, #pragma) change nothing here: their lines are not read on.
  const bool opens = keyword == "if" || keyword == "ifdef" || keyword == "ifndef";
  const bool branch = keyword == "elif" || keyword == "else";
  if (!opens && !branch && keyword != "endif" && keyword != "define" && keyword != "undef") return;
  const std::string_view condition = opens || branch ? without_comment(line.substr(p + keyword.size())) : "";
  const bool outer_off = off();
  if (opens) {
    group g;
    g.outer_off = outer_off;
    g.if_line = line_nr;
    g.if_text = std::string(without_comment(line));
    const int value = outer_off ? 0 : evaluate(keyword, condition, after);
    g.taken = value == 1;
    g.unknown = value < 0;
    g.off = outer_off || value != 1;
    groups_.push_back(std::move(g));
  } else if (branch) {
    if (groups_.empty()) return;
    group& g = groups_.back();
    if (g.outer_off || g.taken) {
      g.off = true;
      g.unknown = false;
      return;
    }
    // After a branch that could not be evaluated, no later one can be either.
    const int value = g.unknown ? -1 : keyword == "else" ? 1 : evaluate("if", condition, after);
    g.taken = value == 1;
    g.unknown = value < 0;
    g.off = value != 1;
  } else if (keyword == "endif") {
    if (!groups_.empty()) groups_.pop_back();
  } else if (!outer_off && (keyword == "define" || keyword == "undef")) {
    const std::string name(word_at(line, skip_decl_blanks(line, p + keyword.size())));
    if (name.empty()) return;
    if (keyword == "define")
      macros_.insert(name);
    else
      macros_.erase(name);
  }
}

uint64_t conditionals::unevaluated_line() const {
  for (auto g = groups_.rbegin(); g != groups_.rend(); ++g)
    if (g->unknown) return g->if_line;
  return 0;
}

uint64_t conditionals::unevaluated_once() {
  // The innermost group that cannot be evaluated is the one to name.
  for (auto g = groups_.rbegin(); g != groups_.rend(); ++g) {
    if (!g->unknown) continue;
    if (g->named) return 0;
    g->named = true;
    unevaluated_text_ = g->if_text;
    return g->if_line;
  }
  return 0;
}

}  // namespace vesk::annotations
