// The "not read" lines of class bodies: each names the place and what the reader leaves.

#include "annotations/unread_lines.h"

#include <ostream>

#include "annotations/conditionals.h"
#include "annotations/cpp_text.h"
#include "annotations/text_scan.h"
#include "foundation/log_stream.h"

namespace vesk::annotations {

// Only logs a warning; reading of the line is not stopped here, and the caller decides what `rest`
// holds.
void report_second_declaration(std::string_view rest, const std::string& file_name, unsigned long line_nr) {
  log_warn << location(file_name, line_nr) << "'" << rest
           << "' is not read: the reader reads one declaration per line; what it declares is no pin" << std::endl;
}

void report_lone_type(std::string_view text, const std::string& file_name, unsigned long line_nr) {
  log_warn << location(file_name, line_nr) << "'" << trimmed(text)
           << "' is not read: it stands alone on its line, and the next line declares without it" << std::endl;
}

// Returns false when no identifier starts at `p`, so the caller can go on with its other checks;
// true only after the warning is written.
bool report_macro_line(std::string_view clean, size_t p, const parser_state& state, const std::string& class_name,
                       const std::string& file_name, unsigned long line_nr) {
  const size_t e = identifier_end(clean, p);
  if (e == p) return false;
  const std::string_view name = clean.substr(p, e - p);
  // The declaration blanks include NUL, so "NAME \0(" still has the call shape.
  const size_t after = skip_decl_blanks(clean, e);
  const bool call_shape = after < clean.size() && clean[after] == '(';
  const bool file_macro = state.preprocessor != nullptr && state.preprocessor->is_macro(name);
  // A macro the preprocessor knows is reported whatever follows it; any other name needs "(" next
  // and must not be the class name (a constructor), a keyword or "operator". Example:
  // "DECLARE_PINS(a)" is reported, "if (x)" and "MyClass(int)" in class MyClass are not.
  if (!file_macro && (!call_shape || name == class_name || is_keyword(name) || name == "operator")) return false;
  log_warn << location(file_name, line_nr) << "'" << trimmed(clean.substr(p))
           << "' is not read: the reader does not expand macros, so what it declares is no pin" << std::endl;
  return true;
}

// The checks run in this order, so a static C array is named only for being static; const only
// blocks pins the model sets, not outputs.
std::string unsettable_reason(const decl_part& d, bool is_output) {
  if (d.is_static) return "it is static, one member for all objects of the class";
  if (d.array) return "it is a C array, which the model cannot copy (std::array it can)";
  if (d.bitfield) return "it is a bit-field, which the model cannot bind";
  if (d.fixed && !is_output) return "it is const, and the model sets it";
  // An empty text tells the caller the member can be the pin.
  return {};
}

void report_no_pin(const decl_part& d, const std::string& reason, const std::string& file_name,
                   unsigned long line_nr) {
  log_warn << location(file_name, line_nr) << "Member '" << d.name << "' is no pin: " << reason << std::endl;
}

}  // namespace vesk::annotations
