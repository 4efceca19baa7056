#pragma once
// What the value of a C++ declaration gives a pin or parameter: the initialiser when it
// was read whole and its form field can hold it, else nothing (and a line saying so), and
// the value type of a reference.

#include <string>
#include <type_traits>

#include "annotations/block.h"
#include "annotations/declaration_grammar.h"

namespace vesk::annotations {

/// The default that the declarator `d` gives a pin, parameter or argument of `type`:
/// the initialiser read whole, the braces of one value of a fundamental or text type
/// dropped. Empty, with `unread` set, when the initialiser was not read whole or its form
/// field could not hold it (a checkbox holds true or false, a text field a string literal).
std::string usable_default(const decl_part& d, const std::string& type, bool& unread);

/// The line that names a value not taken from its declaration.
void report_unread(const std::string& var, const std::string& file_name, unsigned long line_nr);

/// The value type of a pin declared `type`: without a reference's `&` and the top-level
/// `const`, which would make the pin's variable read-only (`const char*` keeps its own).
std::string value_type(const std::string& type);

/// Completes the fields of an announced pin that its annotation left empty from the
/// declarator `d` on `line_nr`.
template <class Pin>
void complete_one(Pin& pin, const decl_part& d, const std::string& file_name, unsigned long line_nr) {
  if (pin.var_name.empty()) pin.var_name = d.name;
  if (pin.type.empty()) pin.type = d.type;
  if constexpr (!std::is_same<Pin, output>::value) {
    if (pin.default_val.empty()) {
      bool unread = false;
      pin.default_val = usable_default(d, pin.type, unread);
      if (unread) report_unread(pin.var_name, file_name, line_nr);
      if constexpr (std::is_same<Pin, parameter>::value) pin.value_unread = unread;
    }
  }
}

}  // namespace vesk::annotations
