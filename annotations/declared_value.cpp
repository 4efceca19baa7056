// The value a declaration gives a pin: taken only when read whole and of a form the
// block's field holds, so that nothing the user never wrote reaches the model.

#include "annotations/declared_value.h"

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <string_view>

#include "annotations/text_scan.h"
#include "foundation/helpers.h"
#include "foundation/log_stream.h"

namespace vesk::annotations {

namespace {

constexpr size_t npos = std::string::npos;

/// Whether a pin or parameter of `type` holds a text (as parameter::is_string).
bool is_text_type(const std::string& type) {
  return type.find("std::string") != npos || (type.find("char") != npos && type.find('*') != npos);
}

/// Whether `v` is one string literal.
bool is_one_string_literal(const std::string& v) {
  if (v.size() < 2 || v.front() != '"' || v.back() != '"') return false;
  for (size_t i = 1; i + 1 < v.size(); ++i) {
    if (v[i] == '\\') ++i;
    else if (v[i] == '"') return false;
  }
  return true;
}

/// Whether `v` is wholly a number.
bool is_number_text(const std::string& v) {
  char* end = nullptr;
  std::strtod(v.c_str(), &end);
  return !v.empty() && end == v.c_str() + v.size();
}

}  // namespace

/// The default that the declarator `d` gives a pin, parameter or argument of `type`:
/// the initialiser read whole, the braces of one value of a fundamental or text type
/// dropped. Empty, with `unread` set, when the initialiser was not read whole or its form
/// field could not hold it (a checkbox holds true or false, a text field a string literal).
std::string usable_default(const decl_part& d, const std::string& type, bool& unread) {
  unread = !d.value_whole;
  if (unread || d.default_val.empty()) return {};
  std::string v = d.default_val;
  if (v.size() >= 2 && v.front() == '{' && v.back() == '}' && (is_fundamental_type(type) || is_text_type(type)) &&
      v.find(',') == npos)
    v = trim_blanks(v.substr(1, v.size() - 2));
  std::string_view plain = type;
  plain.remove_prefix(std::min(plain.size(), skip_decl_blanks(plain, 0)));
  if (plain.substr(0, 6) == "const ") plain.remove_prefix(std::min(plain.size(), skip_decl_blanks(plain, 6)));
  while (!plain.empty() && is_decl_blank(plain.back())) plain.remove_suffix(1);
  if (plain == "bool" && v != "true" && v != "false" && !is_number_text(v)) unread = true;
  // A value that begins as a text is one (an alias of std::string holds it too): only one
  // string literal is taken, as its quotes are the form's and the generated code's.
  if (!unread && (is_text_type(type) || v.front() == '"') && !is_one_string_literal(v)) unread = true;
  if (unread) return {};
  return v;
}

/// The line that names a value not taken from its declaration.
void report_unread(const std::string& var, const std::string& file_name, unsigned long line_nr) {
  log_warn << location(file_name, line_nr) << "The value of '" << var
           << "' is not taken from its declaration (not read whole, or of a form its field cannot hold): "
              "the model keeps the C++ value unless the block gives one"
           << std::endl;
}

/// The value type of a pin declared `type`: without a reference's `&` and the top-level
/// `const`, which would make the pin's variable read-only (`const char*` keeps its own).
std::string value_type(const std::string& type) {
  std::string t = trim_blanks(type);
  while (!t.empty() && (t.back() == '&' || is_decl_blank(t.back()))) t.pop_back();
  if (t.size() > 6 && t.compare(t.size() - 6, 6, " const") == 0) t = trim_blanks(t.substr(0, t.size() - 6));
  if (starts_with(t, "const ") && t.find('*') == std::string::npos) t = trim_blanks(t.substr(6));
  return t;
}

}  // namespace vesk::annotations
