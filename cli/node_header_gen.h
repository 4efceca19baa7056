#pragma once
// Node headers written from fixed seeds in the forms people write them (automatic
// classes, automatic functions, classes annotated member by member), for the test that
// builds them with vesk-cli and compares every member with what g++ makes of it.

#include <cstdint>
#include <string>
#include <vector>

namespace gxx_diff {

/// How a header declares its node.
enum class node_kind { auto_class, auto_function, annotated_class, annotated_function };

/// One form the generator can write. A form that still gives a silent difference stays
/// in the table with `enabled` false until the reader or the generators handle it.
struct form_row {
  const char* name;
  bool enabled;
};

/// The forms of declarations (members and arguments) and of annotation placements.
const std::vector<form_row>& forms();

/// One member of a class (or argument of a function) that the test compares.
struct member_case {
  std::string name;        ///< the C++ member or argument name
  std::string form;        ///< the forms that wrote it, "text-empty/above"
  std::vector<int> lines;  ///< the header lines of its declaration and its annotation
};

/// One argument of a function node, for the probe's definition and reference call.
struct arg_case {
  std::string type;  ///< as declared, "const double&"
  std::string name;
  std::string pin;   ///< the pin's name (its variable is <block>__<pin>); empty for a parameter
  bool has_default = false;
};

/// One node header and what the test needs to know of it.
struct node_case {
  node_kind kind = node_kind::auto_class;
  std::string file;  ///< the file name in the project's nodes/ folder, "h0007.h"
  std::string text;  ///< the header
  std::string name;  ///< the class or function name a block names
  std::string nspace;  ///< the namespace the node stands in, "" at file scope
  bool anonymous_ns = false;  ///< it stands in an unnamed namespace (nspace "")
  std::string outer;          ///< classes: the class it is nested in, "" for none
  int node_line = 0;   ///< the line of its @node annotation
  int first_line = 1;  ///< the first line of the file that belongs to this node
  int last_line = 0;   ///< the last one (two nodes may share a file)
  std::vector<member_case> members;  ///< what is printed and compared
  std::vector<std::string> forms;    ///< every form written into the node
  std::vector<member_case> pins;     ///< classes: the pins the model must give the block
  std::vector<std::string> any_pins; ///< classes: pins that may be there or not (named at their line)
  std::vector<member_case> counters; ///< classes: members counting the calls of the tick and the init, 1 after one tick
  std::string return_type;           ///< functions: "double" or "void"
  std::vector<arg_case> args;        ///< functions: the arguments in order
  std::string suffix;                ///< functions: what follows the arguments, " noexcept"
  std::string construct;             ///< classes: the object's constructor argument as g++ takes it, "" for none
};

/// `count` headers from `seed`, named h<first>.h on; the same seed gives the same headers.
/// With `all_forms` the disabled forms are written too.
std::vector<node_case> generate_nodes(uint32_t seed, size_t count, size_t first, bool all_forms);

}  // namespace gxx_diff
