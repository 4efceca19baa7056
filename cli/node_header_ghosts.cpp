// Declarations that declare no member of their name in C++, or none the block may take:
// nothing may be written for them, and a pin they would give must be named at its line.

#include "cli/node_header_decls.h"

namespace gxx_diff {
namespace {

/// A declaration of these class-body lines and nothing else.
decl in_class(std::vector<std::string> lines) {
  decl d;
  d.lines = std::move(lines);
  return d;
}

}  // namespace

// The table is built once, on the first call; each entry pairs a form name with a maker that turns
// the context and a member name into a decl. Eleven of the fourteen makers go through in_class and
// list no name, while bitfield, c-array and macro-member also put the name into names.
const std::vector<std::pair<const char*, maker>>& ghost_makers() {
  static const std::vector<std::pair<const char*, maker>> makers = {
      {"method-with-pin-name", [](decl_ctx&, const std::string& n) {
         return in_class({"double " + n + "() const { return 1; }"});
       }},
      {"method-local", [](decl_ctx& c, const std::string& n) {
         // The context's tag goes into the method name, and the (void) cast uses the local so it
         // draws no unused-variable warning.
         return in_class({"void calc_" + c.tag + "() {", "  double " + n + " = 3;", "  (void)" + n + ";", "}"});
       }},
      {"bitfield", [](decl_ctx&, const std::string& n) {
         decl d;
         d.lines = {"unsigned " + n + " : 4;"};
         d.names = {n};
         // Unlike c-array, which sets names only, the bit-field's name also goes into no_init.
         d.no_init = {n};
         return d;
       }},
      {"comment-block-member", [](decl_ctx&, const std::string& n) {
         return in_class({"/*", "double " + n + " = 1;", "*/"});
       }},
      {"if0", [](decl_ctx&, const std::string& n) {
         return in_class({"#if 0", "double " + n + " = 1;", "#endif"});
       }},
      {"ifdef-never", [](decl_ctx& c, const std::string& n) {
         return in_class({"#ifdef NEVER_" + c.tag, "double " + n + " = 1;", "#endif"});
       }},
      {"comment-continuation", [](decl_ctx&, const std::string& n) {
         // The trailing backslash splices the next line onto the comment line, so the declaration
         // becomes part of the comment and is never compiled.
         return in_class({"// the next line belongs to this comment \\", "double " + n + " = 3;"});
       }},
      {"static-constexpr", [](decl_ctx&, const std::string& n) {
         return in_class({"static constexpr double " + n + " = 1.5;"});
       }},
      {"static-const-int", [](decl_ctx&, const std::string& n) {
         return in_class({"static const int " + n + " = 3;"});
       }},
      {"const-member", [](decl_ctx&, const std::string& n) {
         return in_class({"const double " + n + " = 2;"});
       }},
      {"c-array", [](decl_ctx&, const std::string& n) {
         decl d;
         d.lines = {"double " + n + "[3] = {1, 2, 3};"};
         d.names = {n};
         return d;
       }},
      {"private-section", [](decl_ctx& c, const std::string& n) {
         // The closing public: sets the access back to public for whatever the class declares
         // after this.
         return in_class({c.r.chance(50) ? "private:" : "protected:", "double " + n + " = 1;", "public:"});
       }},
      {"nested-struct", [](decl_ctx& c, const std::string& n) {
         return in_class({"struct inner_" + c.tag + " {", "  double " + n + " = 1;", "};"});
       }},
      {"macro-member", [](decl_ctx& c, const std::string& n) {
         decl d;
         // The #define goes to file_lines, outside the class body, and the class body only expands
         // it; the tag gives each context its own macro name.
         d.file_lines = {"#define DECL_" + c.tag + "(x) double x = 3;"};
         d.lines = {"DECL_" + c.tag + "(" + n + ")"};
         d.names = {n};
         return d;
       }},
  };
  return makers;
}

}  // namespace gxx_diff
