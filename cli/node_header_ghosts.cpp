// Declarations that declare no member of their name in C++, or none the block may take:
// nothing may be written for them, and a pin they would give must be named at its line.

#include "cli/node_header_decls.h"

namespace gxx_diff {

const std::vector<std::pair<const char*, maker>>& ghost_makers() {
  static const std::vector<std::pair<const char*, maker>> makers = {
      {"method-with-pin-name", [](decl_ctx&, const std::string& n) {
         decl d;
         d.lines = {"double " + n + "() const { return 1; }"};
         return d;
       }},
      {"method-local", [](decl_ctx& c, const std::string& n) {
         decl d;
         d.lines = {"void calc_" + c.tag + "() {", "  double " + n + " = 3;", "  (void)" + n + ";", "}"};
         return d;
       }},
      {"bitfield", [](decl_ctx&, const std::string& n) {
         decl d;
         d.lines = {"unsigned " + n + " : 4;"};
         d.names = {n};
         d.no_init = {n};
         return d;
       }},
      {"comment-block-member", [](decl_ctx&, const std::string& n) {
         decl d;
         d.lines = {"/*", "double " + n + " = 1;", "*/"};
         return d;
       }},
      {"if0", [](decl_ctx&, const std::string& n) {
         decl d;
         d.lines = {"#if 0", "double " + n + " = 1;", "#endif"};
         return d;
       }},
      {"ifdef-never", [](decl_ctx& c, const std::string& n) {
         decl d;
         d.lines = {"#ifdef NEVER_" + c.tag, "double " + n + " = 1;", "#endif"};
         return d;
       }},
      {"comment-continuation", [](decl_ctx&, const std::string& n) {
         decl d;
         d.lines = {"// the next line belongs to this comment \\", "double " + n + " = 3;"};
         return d;
       }},
      {"static-constexpr", [](decl_ctx&, const std::string& n) {
         decl d;
         d.lines = {"static constexpr double " + n + " = 1.5;"};
         return d;
       }},
      {"static-const-int", [](decl_ctx&, const std::string& n) {
         decl d;
         d.lines = {"static const int " + n + " = 3;"};
         return d;
       }},
      {"const-member", [](decl_ctx&, const std::string& n) {
         decl d;
         d.lines = {"const double " + n + " = 2;"};
         return d;
       }},
      {"c-array", [](decl_ctx&, const std::string& n) {
         decl d;
         d.lines = {"double " + n + "[3] = {1, 2, 3};"};
         d.names = {n};
         return d;
       }},
      {"private-section", [](decl_ctx& c, const std::string& n) {
         decl d;
         d.lines = {c.r.chance(50) ? "private:" : "protected:", "double " + n + " = 1;", "public:"};
         return d;
       }},
      {"nested-struct", [](decl_ctx& c, const std::string& n) {
         decl d;
         d.lines = {"struct inner_" + c.tag + " {", "  double " + n + " = 1;", "};"};
         return d;
       }},
      {"macro-member", [](decl_ctx& c, const std::string& n) {
         decl d;
         d.file_lines = {"#define DECL_" + c.tag + "(x) double x = 3;"};
         d.lines = {"DECL_" + c.tag + "(" + n + ")"};
         d.names = {n};
         return d;
       }},
  };
  return makers;
}

}  // namespace gxx_diff
