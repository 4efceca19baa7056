#pragma once
// The grammar of the small C++ subset that node sources are read with: one declaration
// per line (a member, or a function's name and result), a function's argument list
// included. It only reads; declarations.h applies what it finds. A value is kept only
// when it was read whole; what the grammar cannot take whole it says, so that nothing
// is guessed.

#include <string>
#include <string_view>
#include <vector>

#include "annotations/cpp_text.h"

namespace vesk::annotations {

/// One parsed declarator: a member, a function's name and result, or an argument.
struct decl_part {
  std::string type;         ///< type text as written (argument types keep const & co.)
  std::string name;         ///< declared name; empty for an unnamed argument
  std::string default_val;  ///< the initialiser read whole, trimmed, without CRs; empty without one
  /// False when an initialiser stands there that was not read whole (it goes on past the
  /// line, or its brackets or quotes do not close): `default_val` is then empty.
  bool value_whole = true;
  bool braced = false;  ///< the initialiser is the braces of `x{...}`
  /// The object cannot be set: `const` (not of what a pointer points to) or `constexpr`.
  bool fixed = false;
  bool array = false;  ///< a C array (`double a[3]`), which cannot be assigned
  bool is_static = false;  ///< one member for all objects of the class (`static`)
  bool bitfield = false;   ///< a bit-field (`unsigned f : 4`), which no reference can bind
};

/// The declarators of one line: element 0 is the declaration itself, the rest are a
/// function's arguments in order.
struct declaration {
  std::vector<decl_part> parts;  ///< empty when the line declares nothing
  bool is_function = false;      ///< a "(" followed the first declarator
  bool list_closed = false;      ///< the argument list ended with its ")" on the line
  /// The further declarators of a member line (`double a = 0, b = 0;`), each with the
  /// type of the first.
  std::vector<decl_part> more;
  /// Code after the member declaration's ";" on the same line: a declaration not read.
  std::string rest;
};

/// Whether `type` is a fundamental type of one or more words (`long long`, `unsigned`,
/// `double const`) or `bool`.
bool is_fundamental_type(const std::string& type);

/// Whether `word` is a keyword or specifier of the grammar (no name of a member or macro).
bool is_keyword(std::string_view word);

/// Whether the line `clean` (without comments) holds from `p` only the words of a type: a
/// return type, or a member's type, on a line of its own.
bool only_a_type(std::string_view clean, size_t p);

/// Whether `line`, after a type alone on its line, goes on with that declaration: it
/// begins with a name, "*" or "&" and declares nothing by itself.
bool continues_a_type(std::string line);

/// Reads the declarators of one line. Every scan stays inside `line` and nothing
/// recurses, so no line can exhaust the stack.
declaration parse_declaration(const std::string& line);

/// parse_declaration of a line that is without attributes and comments already.
declaration read_declaration(std::string_view clean);

}  // namespace vesk::annotations
