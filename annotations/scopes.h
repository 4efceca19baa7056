#pragma once
// Scopes that name what is declared in them: namespaces (qualified, nested, with their
// "{" on a later line) and classes whose bodies open on their line. A scope ends when the
// block it opened closes.

#include <cstddef>
#include <string>

#include "annotations/parser_state.h"

namespace vesk::annotations {

/// Opens a scope named `name` (a namespace, or a class whose body opens on the line) in
/// the current block: it ends when that block closes. Scopes of one block end together.
void push_scope(parser_state& state, const std::string& name);

/// Number of `c` in `s`, literals included: a rough count is enough for the braces of a
/// namespace or class line.
long count_char(const std::string& s, char c);

/// A namespace line (`namespace a::b {`, `namespace a { namespace b {`, `inline namespace
/// v1 {`): its names open one scope; an alias and a namespace closed on its line open none,
/// one without its "{" waits for it.
bool namespace_line(const std::string& clean, size_t p, parser_state& state);

}  // namespace vesk::annotations
