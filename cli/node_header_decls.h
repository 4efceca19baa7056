#pragma once
// The declarations the node header generator writes: members of many types and values,
// and function arguments, each with what it needs around it in the header.

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "cli/node_header_values.h"

namespace gxx_diff {

/// What the declarations of one header share: the random source, a suffix that keeps
/// the header's own names apart from every other header's, and which forms are on.
struct decl_ctx {
  rng& r;
  std::string tag;        ///< "7_3": header 7, declaration 3
  bool all_forms = false; ///< write the disabled forms too
  std::string nspace;     ///< the node's namespace, "ns7::inner", "" at file scope
  /// True when the form is enabled (or all forms are written).
  bool on(const char* form) const;
};

/// One declaration in a class body and what it needs elsewhere in the header.
struct decl {
  std::string form;                     ///< the form's name in the table
  std::string type;                     ///< the members' type, for an annotation's `type:`
  std::vector<std::string> file_lines;  ///< at file scope, before the node's namespace
  std::vector<std::string> ns_lines;    ///< in the node's namespace, before the class
  std::vector<std::string> lines;       ///< in the class body
  std::vector<std::string> names;       ///< the public data members it declares in C++
  std::vector<std::string> no_init;     ///< of those, the ones without an initialiser
  std::vector<std::string> ctor_init;   ///< mem-initialisers the class's constructor needs
  std::vector<std::string> ctor_body;   ///< statements of the constructor's body
  bool ghost = false;                   ///< declares nothing the block may take as a pin
};

/// A declaration of the given names (one, or two for the forms of two declarators).
/// `for_annotation` leaves out the forms that declare no member of the name.
decl make_decl(decl_ctx& c, const std::vector<std::string>& names, bool for_annotation);

/// Writes one form of declaration of a name.
using maker = std::function<decl(decl_ctx&, const std::string&)>;
/// The forms of one member, by their names in the table of forms.
const std::vector<std::pair<const char*, maker>>& single_makers();
/// The forms that declare no member of the name the block may take (node_header_ghosts.cpp).
const std::vector<std::pair<const char*, maker>>& ghost_makers();

/// One argument of a function with its default (empty: none) and what it needs.
struct arg_decl {
  std::string form;
  std::string type;
  std::string value;                    ///< the default, "" for none
  std::vector<std::string> file_lines;  ///< at file scope, before the node's namespace
  std::vector<std::string> ns_lines;    ///< in the node's namespace, before the function
};

/// A parameter argument (with a default, mostly) of an automatic function.
arg_decl make_param_arg(decl_ctx& c);
/// The type of an input argument; `multi_word` picks the fundamental types of several words.
std::string input_arg_type(decl_ctx& c, std::string& form);

}  // namespace gxx_diff
