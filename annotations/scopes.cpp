// Namespace and class scopes of a parse: the names a node's `nspace` is made of.

#include "annotations/scopes.h"

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

#include "annotations/text_scan.h"

namespace vesk::annotations {

/// Opens a scope named `name` (a namespace, or a class whose body opens on the line) in
/// the current block: it ends when that block closes. Scopes of one block end together.
void push_scope(parser_state& state, const std::string& name) {
  state.namespaces.push_back(name);
  // A parser state of its own (no scanner) has no current block to close.
  if (!state.current_bracket) return;
  std::vector<std::string>* names = &state.namespaces;
  std::function<void()> before = std::move(state.current_bracket->on_close);
  if (!before) {
    state.current_bracket->on_close = [names] {
      if (!names->empty()) names->pop_back();
    };
    return;
  }
  state.current_bracket->on_close = [names, before] {
    before();
    if (!names->empty()) names->pop_back();
  };
}

/// Number of `c` in `s`, literals included: a rough count is enough for the braces of a
/// namespace or class line.
long count_char(const std::string& s, char c) { return static_cast<long>(std::count(s.begin(), s.end(), c)); }

/// A namespace line (`namespace a::b {`, `namespace a { namespace b {`, `inline namespace
/// v1 {`): its names open one scope; an alias and a namespace closed on its line open none,
/// one without its "{" waits for it.
bool namespace_line(const std::string& clean, size_t p, parser_state& state) {
  // Most lines begin with neither "inline" nor "namespace": told by their first letter.
  if (p >= clean.size() || (clean[p] != 'i' && clean[p] != 'n')) return false;
  std::string name;
  size_t q = p;
  for (;;) {
    const size_t before = q;
    if (literal_at(clean, q, "inline")) q = skip_decl_blanks(clean, q + 6);
    if (!literal_at(clean, q, "namespace") || (q + 9 < clean.size() && is_ident_char(clean[q + 9]))) {
      q = before;
      break;
    }
    q = skip_decl_blanks(clean, q + 9);
    for (;;) {
      size_t e = identifier_end(clean, q);
      if (e == q) break;
      if (!name.empty()) name += "::";
      name.append(clean, q, e - q);
      q = skip_decl_blanks(clean, e);
      if (!literal_at(clean, q, "::")) break;
      q = skip_decl_blanks(clean, q + 2);
    }
    if (q < clean.size() && clean[q] == '=') return true;  // an alias
    if (q < clean.size() && clean[q] == '{') q = skip_decl_blanks(clean, q + 1);
  }
  if (q == p) return false;
  const long opens = count_char(clean, '{'), closes = count_char(clean, '}');
  if (name.empty() || opens < closes) return true;  // an unnamed namespace, or the end of blocks
  if (opens == 0) {
    state.pending_namespace = std::move(name);
  } else if (opens > closes) {
    push_scope(state, name);
  }
  return true;
}

}  // namespace vesk::annotations
