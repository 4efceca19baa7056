#include "annotations/declaration_grammar.h"

#include <gtest/gtest.h>

using namespace vesk::annotations;

namespace {

/// "type|name|default", with "()" after the name of a function and "+n" for n arguments;
/// " const" and " array" for a member the model cannot set, " rest=" for what is not read.
std::string text(const declaration& d) {
  if (d.parts.empty()) return "";
  const decl_part& p = d.parts[0];
  std::string s = p.type + "|" + p.name + (d.is_function ? "()" : "") + "|" + p.default_val;
  if (d.parts.size() > 1) s += "+" + std::to_string(d.parts.size() - 1);
  if (p.fixed) s += " const";
  if (p.array) s += " array";
  if (p.is_static) s += " static";
  if (p.bitfield) s += " bitfield";
  if (!d.rest.empty()) s += " rest=" + d.rest;
  return s;
}

TEST(ParseDeclaration, ReadsTheFirstDeclarator) {
  const std::pair<std::string, const char*> cases[] = {
      {"int in_x;", "int|in_x|"},
      {"static const int in_x = 4;", "int|in_x|4 const static"},
      {"constant_t in_x;", "constant_t|in_x|"},  // specifiers are whole words
      {"unsigned int in_x;", "unsigned int|in_x|"},
      {"long long in_x;", "long long|in_x|"},
      {"unsigned param_n = 7;", "unsigned|param_n|7"},
      {"double const x;", "double const|x| const"},
      {"signed char c = 'a';", "signed char|c|'a'"},
      {"using namespace std;", ""},
      {"std::vector<std::pair<int,int>> in_v;", "std::vector<std::pair<int,int>>|in_v|"},
      {"int* out_p;", "int*|out_p|"},
      {"const char * param_s;", "char *|param_s|"},
      {"::ns::type_t x;", "::ns::type_t|x|"},
      {"int in_a, in_b;", "int|in_a|"},
      {"std::string param_s = \"a\\\"b // c\";", "std::string|param_s|\"a\\\"b // c\""},
      {"std::string s = \"a\\\\\";", "std::string|s|\"a\\\\\""},
      {"int param_a = {};", "int|param_a|"},
      {"int x{3};", "int|x|{3}"},
      {"double x = -1.5e+3;", "double|x|-1.5e+3"},
      {"int x = a*b;", "int|x|a*b"},
      {"bool b = true;", "bool|b|true"},
      {"arr x = {{1, 2},{3}};", "arr|x|{{1, 2},{3}}"},
      {"T x = { 1 };", "T|x|{ 1 }"},
      {"T x = std::vector<int,float>;", "T|x|std::vector<int,float>"},
      {"T x = std::array<int, 3>;", "T|x|std::array<int, 3>"},
      {"int x = \"open;", "int|x|"},
      {"double step(double e);", "double|step()|+1"},
      {"void tick();", "void|tick()|"},
      {"int f(int);", "int|f()|+1"},  // an unnamed argument, named by the caller
      {"vesk::time poll() const;", "vesk::time|poll()|"},
      // A value is the whole initialiser, to the end of its declarator, or nothing.
      {"double k = 1.0 / 4.0;", "double|k|1.0 / 4.0"},
      {"unsigned u = 1'000;\r", "unsigned|u|1'000"},
      {"unsigned u{0xAB'CD'EF};", "unsigned|u|{0xAB'CD'EF}"},
      // After an encoding prefix a "'" opens a character literal, no digit separator.
      {"char c{u8'a'};", "char|c|{u8'a'}"},
      {"char c = {u8'1'}, d;", "char|c|{u8'1'}"},
      {"char16_t c{ u'{' };", "char16_t|c|{ u'{' }"},
      {"std::string s = std::string(\"a;b\"), t;", "std::string|s|std::string(\"a;b\")"},
      {"char c = ';';", "char|c|';'"},
      {"double p = (1.0 + 2.0) * 3.0;", "double|p|(1.0 + 2.0) * 3.0"},
      {"double k = 1.0 +", "double|k|"},
      {"double k = f(1.0;", "double|k|"},
      {"[[gnu::hot]] void tick();", "void|tick()|"},
      {"constexpr double f(double a) noexcept;", "double|f()|+1"},
      {"extern \"C\" double f(double a = g(1, 2), int b = 3);", "double|f()|+2"},
      {"static inline double f(void);", "double|f()|"},
      {"alignas(16) double in_x; // note", "double|in_x|"},
      // What the model cannot set: const objects, what a const reference refers to, C arrays;
      // a pointer to const can be set.
      {"static constexpr double k = 2;", "double|k|2 const static"},
      {"char* const p = nullptr;", "char* const|p|nullptr const"},
      {"const double& r = x;", "double&|r|x const"},
      {"const char* s = \"\";", "char*|s|\"\""},
      {"std::vector<const int*> v;", "std::vector<const int*>|v|"},
      {"double a[3][2] = {1, 2};", "double|a|{1, 2} array"},
      {"double a = 1;; // one", "double|a|1"},
      {"double a = 1; int b = 2;", "double|a|1 rest=int b = 2;"},
      {"MACRO double x;", ""},
      {"unsigned f : 4 = 1, g : 2;", "unsigned|f|1 bitfield"},
      // A trailing return type is the function's result.
      {"auto f(double in_u) const noexcept(true) -> std::pair<int, int>;", "std::pair<int, int>|f()|+1"},
      {"auto f() -> void;", "void|f()|"},
      // Lines without a declarator.
      {"", ""}, {"} // namespace a", ""}, {"{", ""}, {"namespace {", ""}, {"int;", ""}, {"= 3", ""},
      {"@@@", ""},
  };
  for (const auto& [line, expected] : cases) EXPECT_EQ(text(parse_declaration(line)), expected) << line;
}

TEST(ParseDeclaration, ArgumentsSkipLeadingBlanksAndKeepSpecifiers) {
  declaration d = parse_declaration("double f(double x, const double& y,int z = 3, bad)");
  std::string args;
  for (size_t i = 1; i < d.parts.size(); ++i)
    args += d.parts[i].type + "|" + d.parts[i].name + "|" + d.parts[i].default_val + ";";
  EXPECT_EQ(args, "double|x|;const double&|y|;int|z|3;bad||;");  // "bad" has no name
}

TEST(ParseDeclaration, DeepNestingIsBoundedAndStaysInsideTheLine) {
  const size_t n = 1 << 20;
  EXPECT_EQ(text(parse_declaration("std::vector" + std::string(n, '<') + " x;")), "");
  EXPECT_EQ(text(parse_declaration("int x = " + std::string(n, '{'))), "int|x|");
  std::string nested;
  for (size_t i = 0; i < n / 2; ++i) nested += "a<";
  EXPECT_EQ(text(parse_declaration("int x = " + nested)), "int|x|");  // the template never closes
  // A NUL is a blank, the end of the line never is.
  EXPECT_EQ(text(parse_declaration(std::string("int\0x = \"", 9))), "int|x|");
}

}  // namespace
