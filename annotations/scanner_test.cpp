#include "annotations/scanner.h"

#include <gtest/gtest.h>

#include "annotations/parser_state.h"
#include "annotations/test_util.h"
#include "foundation/log_capture.h"

using namespace vesk::annotations;

namespace {

using lines = std::vector<std::string>;

struct scan_case {
  std::string text;
  lines nodes;   ///< summaries of the returned nodes
  lines messages;  ///< log_err lines, then log_warn lines
};

const std::string kSlip = "\". Most likely you forgot a ';' or a ':'?";
/// The warning of braces that do not balance, at `line`.
std::string braces(size_t line, int count) {
  return "n.h:" + std::to_string(line) + " Not all {}-blocks are closed or to many closed blocks. Bracketcounter: " +
         std::to_string(count) +
         (count < 0 ? " (the first '}' without its '{')" : " (the first block still open begins here)");
}

/// The lines `line(0)` to `line(n - 1)` in one text.
template <class F>
std::string text_of(size_t n, F line) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += line(i);
  return s;
}
/// Summaries of the nodes of text_of(n, a_node).
lines a_nodes(size_t n) {
  lines v;
  for (size_t i = 1; i <= n; ++i) v.push_back("class A@" + std::to_string(i));
  return v;
}
const auto a_node = [](size_t) { return "//@node: class; name: A\n"; };
const auto pin = [](size_t i) { return "//@output: o" + std::to_string(i) + "; type: int\n"; };
const auto pin_summary = [](size_t i) { return " out o" + std::to_string(i) + ":int"; };
const std::string kTwo = "//@node: class; name: K\n//@node: class; name: B\n";
/// Besides an info of n bytes after kTwo, the descriptions hold 29 bytes.
std::string info(size_t n) { return kTwo + "//@info: " + std::string(n, 'x') + "\n"; }
std::string limit(size_t line, const std::string& bound) {
  return "n.h:" + std::to_string(line) + " The node descriptions of this file exceed the limit of " +
         bound + "; this node and the rest of the file are left out.";
}

TEST(ParseText, Cases) {
  const scan_case cases[] = {
      // The blank after "/*" is dropped, the one in front of "*/" stays.
      {"/* @node: class; name: A; x */", {"class A@1"},
       {"n.h:1 Something went wrong here: \"@node: class; name: A; x " + kSlip}},
      // Block comment lines lose their leading blanks; the text begins on line 1.
      {"/*\n   @node: class; name: B\n   @info: text\n*/", {"class B@2 info= text"}, {}},
      // Only "//@" line comments are annotations.
      {"//@node: class; name: A\nstruct A {\n// @input: a; type: int\n/// @input: b; type: int\n"
       "//@input: c; type: int\nint c;\n};",
       {"class A@1 in c:int"}, {}},
      // A declaration is completed by its own "//@" line; a comment in front of a
      // declaration is skipped as g++ skips it.
      {"//@node: class; name: A\nstruct A {\n  double u; //@output\n  /*@input*/ double v;\n"
       "  double w = 4;\n};",
       {"class A@1 in v:double out u:double"}, {}},
      // The model's code reaches the members from outside: a private or protected member
      // (a class's body begins private) refuses the node; public ones are pins.
      {"//@node: class; name: A\nclass A {\n  double u; //@output\n public:\n  /*@input*/ double v;\n};",
       {},
       {"n.h:3 Nodeverification failed: Output 'u' is bound to the member 'u', declared at n.h:3, which is private "
        "in class 'A': the model's code cannot reach it"}},
      {"//@node: class\nclass A { public: //@parameter: k\n private:\n  double k = 2;\n public: //@tick: step()\n"
       "  void step() {}\n};\n",
       {},
       {"n.h:2 Nodeverification failed: Parameter 'k' is bound to the member 'k', declared at n.h:4, which is private "
        "in class 'A': the model's code cannot reach it"}},
      {"//@node: class\nclass A { public: //@parameter: k\n\n  double k = 2;\n public: //@tick: step()\n"
       "  void step() {}\n};\n",
       {"class A@1 par k:double=2 tick step()"}, {}},
      {"//@node: class\nstruct A {\n  //@input: k\n  //@output: y; type: double\n protected:\n  double k = 2;\n"
       "  public: double y = 0;\n};\n",
       {},
       {"n.h:3 Nodeverification failed: Input 'k' is bound to the member 'k', declared at n.h:6, which is protected "
        "in class 'A': the model's code cannot reach it"}},
      {"//@node: class\nstruct A {\n  //@input: k\n  //@output: y; type: double\n\n  double k = 2;\n"
       "  public: double y = 0;\n};\n",
       {"class A@1 in k:double=2 out y:double"}, {}},
      // "//" inside a block comment swallows the rest of the line, "*/" included.
      {"/*\n// x */\n@node: class; name: A\n*/", {"class A@3"}, {}},
      // A stray "*/" hands the line's text so far to the annotation grammar.
      {"\n\n@node: class; name: S*/", {"class S@1"}, {}},
      // A "/*" inside an open comment restarts its line count but keeps its text.
      {"/* @input: q\n/* @node: class; name: R*/", {"class R@3"},
       {"n.h:2 no node defined yet; skip annotation: input"}},
      // A namespace lives until its own block closes, its "{" on a later line too; the
      // names of one line open one scope.
      {"namespace a {\nnamespace b\n{\n}\n//@node: class; name: X\nclass X {};\n}\n"
       "//@node: class; name: Y\nclass Y {};\nnamespace c { namespace d {\n"
       "//@node: class; name: Z\nclass Z {};\n} }\n//@node: class; name: W\nclass W {};\n",
       {"class X@5 ns=a::", "class Y@8", "class Z@11 ns=c::d::", "class W@14"},
       {}},
      // An automatic class keeps member lines and one-line bodies; multi-line bodies
      // drop out of its text.
      // drop out of its text. One-line blocks join their line without the blanks after "{".
      {"//@node: auto\nstruct acc {\n  double in_x = 1;\n  int f() { return 1; }\n"
       "  void tick() {\n    double in_z;\n  }\n  int in_v = {{1, 2},{ 3}};\n  double poll();\n};\n",
       {"class acc@1 in x/in_x:double=1 in v/in_v:int={{1, 2},{3}} tick tick():void"},
       {"n.h:9 Nodeverification failed: The return type of the poll function must be vesk::time."}},
      // A surplus "}" leaves later text to a block of its own; the count is reported once,
      // at the first "}" too many, or at the outermost block still open.
      {"\n//@node: class; name: Z\nclass Z {\n}\n};", {"class Z@2"}, {braces(5, -1)}},
      {"x\n{\n{\n", {}, {braces(2, 2)}},
      // What the declaration grammar writes names the line it reads, in a class body too.
      {"//@node: auto\nstruct t {\n  double out_y;\n  void tick_fast();\n};\n", {"class t@1 out y/out_y:double tick tick_fast():void"},
       {"n.h:4 Ticks of different type/rasters for auto_blocks are not supported yet"}},
      // A class whose head names a base class may inherit what its annotations name.
      {"//@node: class\nclass D : public B {\n  //@tick: step()\n  //@output: y; type: double\n};\n",
       {"class D@1 out y:double tick step()"}, {}},
      // Headers as they are written: the pins, defaults and calls g++ reads in them.
      {"//@node: auto\nstruct h1 {\n  [[gnu::hot]] void tick();\n  void tick(double in_z);\n  double in_a = 0, in_b = 1;\n"
       "  long long param_n{7};\n  double param_k = 1.0 +\n    2.0;\nprivate:\n  double in_h;\npublic: double out_y;\n};\n",
       {"class h1@1 in a/in_a:double=0 in b/in_b:double=1 out y/out_y:double par n/param_n:long long=7 "
        "par k/param_k:double tick tick():void"},
       {"n.h:4 Method 'tick' with arguments is not called by the model: it calls tick() without arguments",
        "n.h:7 The value of 'param_k' is not taken from its declaration (not read whole, or of a form its field "
        "cannot hold): the model keeps the C++ value unless the block gives one"}},
      {"//@node: auto\nstruct h2 {\n  double out_y;\n};\n", {"class h2@1 out y/out_y:double"},
       {"n.h:4 Class 'h2' has outputs and no tick() the model could call: its outputs keep their first values"}},
      // A class with a poll() sets its outputs there: no line, with @raster: source or without.
      {"//@node: auto\nclass h2p {\n public:\n  double out_y;\n  vesk::time poll();\n};\n",
       {"class h2p@1 out y/out_y:double poll poll():vesk::time"}, {}},
      // A class body begins private: what precedes its first label is no pin; a struct's is.
      {"//@node: auto\nclass h2c {\n  double in_k = 1;\n public:\n  double in_j = 2;\n  void tick();\n};\n",
       {"class h2c@1 in j/in_j:double=2 tick tick():void"}, {}},
      {"//@node: auto\nstruct h2s {\n  double in_k = 1;\n public:\n  double in_j = 2;\n  void tick();\n};\n",
       {"class h2s@1 in k/in_k:double=1 in j/in_j:double=2 tick tick():void"}, {}},
      {"/**\n * @brief Scales.\n * @param in_u the input\n * @return the result\n * @node: auto\n */\n"
       "[[nodiscard]] constexpr double\nh3(const double& in_u,\n   double& out_y, unsigned param_n = 1'000) noexcept;\n",
       {"func h3(u:const double&,y:double&,n:unsigned=1'000)->out:double@7 in u/in_u:double out out:double "
        "out y/out_y:double par n/param_n:unsigned=1'000"},
       {}},
      // A "'" after an encoding prefix opens a character literal: the braces around it close.
      {"//@node: auto\nclass h3c {\n public:\n  char param_c{u8'a'};\n  char16_t param_d = { u'}' };\n"
       "  double out_y = 1;\n  void tick() { out_y += 1; }\n};\n",
       {"class h3c@1 out y/out_y:double par c/param_c:char=u8'a' par d/param_d:char16_t=u'}' tick tick():void"},
       {}},
      {"//@node: auto\nvoid h4(double in_u, double* out_y);\n", {},
       {"n.h:2 Nodeverification failed: Output 'y' is the pointer argument 'double* out_y': an output of a "
        "function is a reference (double& out_y)"}},
      {"//@node: function\ndouble h5(double);\n", {},
       {"n.h:2 Nodeverification failed: Argument 1 ('double') of 'h5' has no name (or is not read): the node's "
        "call passes each argument by its name"}},
      {"//@node: function\n//@input: x; type: double\ndouble h5(double x);\n", {"func h5(x:double):double@1 in x:double"}, {}},
      // A reference argument's pin holds the referred type.
      {"//@node: function\n//@input: x\n//@output: y\nvoid h5r(const double& x, double& y);\n",
       {"func h5r(x:const double&,y:double&):void@1 in x:double out y:double"}, {}},
      {"//@node: function\n//@input: x\n//@input: z\nvoid h5c(double const x, const char* const z);\n",
       {"func h5c(x:double const,z:const char* const):void@1 in x:double in z:const char*"}, {}},
      {"//@node: auto\nvoid h5a(double const in_u, const double in_v, const char* in_s, double param_k = 3);\n",
       {"func h5a(u:double const,v:const double,s:const char*,k:double=3):void@2 in u/in_u:double "
        "in v/in_v:double in s/in_s:const char* par k/param_k:double=3"}, {}},
      // A trailing return type is the result's type; "-> void" gives no output.
      {"//@node: auto\nauto h5t(double in_u) -> int;\n//@node: auto\nauto h5v(double in_u) noexcept -> void;\n",
       {"func h5t(u:double)->out:int@2 in u/in_u:double out out:int", "func h5v(u:double):void@4 in u/in_u:double"},
       {}},
      {"//@node: auto\ndouble h6(double in_a,\n", {},
       {"n.h:2 The declaration starting here does not end: its argument list never closes; it is not read"}},
      {"//@node: class; name: h7\r\nstruct h7 {\r\n//@input\r\n//@input\r\ndouble a = 0, b = 1;\r\n"
       "//@parameter: c; default: true\r\nbool c;\r\n//@output\r\ndouble d, e;\r\n};\r\n",
       {"class h7@1 in a:double=0 in b:double=1 out d:double par c:bool=true"},
       {"n.h:9 The declaration declares 2 names; the annotation takes 'd', the others are no pins"}},
      {"struct h8 {\n//@node: class\nclass [[nodiscard]] in1 {};\n};\nnamespace n::m { struct x {}; }\n"
       "namespace al = n;\nusing namespace std;\n//@node: class\nclass alignas(16) in2 {};\n",
       {"class in1@2 ns=h8::", "class in2@8"}, {}},
      // Literals are tokens: braces and comment marks in them count for nothing, and a
      // text's value is its characters ("" is empty).
      {"//@node: auto\nstruct l1 {\n  std::string param_a{\"{\"};\n  const char* param_p = \"/*x*/\";\n"
       "  std::string param_e = \"\";\n  char c = '{'; \n  void tick() { s = \"}\"; }\n  const char* f() {\n"
       "    return \"}//\";\n  }\n  std::string param_r = R\"x(a }\n  double in_raw;\n  // )x\";\n  double out_y;\n};\n",
       {"class l1@1 out y/out_y:double par a/param_a:std::string={ par p/param_p:char*=/*x*/ "
        "par e/param_e:std::string par r/param_r:std::string tick tick():void"},
       {"n.h:11 The value of 'param_r' is not taken from its declaration (not read whole, or of a form its field "
        "cannot hold): the model keeps the C++ value unless the block gives one"}},
      // A raw string on its line is one literal, whatever it holds.
      {"//@node: auto\nstruct l5 {\n  std::string param_r = R\"x(a \"; b)x\"; double out_y;\n  void tick();\n};\n",
       {"class l5@1 par r/param_r:std::string tick tick():void"},
       {"n.h:3 'double out_y;' is not read: the reader reads one declaration per line; what it declares is no pin",
        "n.h:3 The value of 'param_r' is not taken from its declaration (not read whole, or of a form its field "
        "cannot hold): the model keeps the C++ value unless the block gives one"}},
      // A member under a condition the reader does not evaluate refuses the node that names it.
      {"//@node: class\nclass l6 {\n  //@parameter: k\n  int spare = 9;\n#ifndef NEVER\n  double k = 3;\n#endif\n};\n", {},
       {"n.h:3 Nodeverification failed: Parameter 'k' is bound to the member 'k', which stands under a condition the "
        "reader does not evaluate (n.h:5)",
        "n.h:5 The code under '#ifndef NEVER' is not read: the reader follows no condition but 0 and 1, include guards "
        "and the macros of this file; a member declared there is no pin"}},
      // Continued lines are joined first; later lines keep their numbers.
      {"//@node: auto\nstruct l2 {\n  double param_k \\\n  = 4.5;\n  // old \\\n  double in_x;\n"
       "  double param_m = 1; double param_j;\n};\n",
       {"class l2@1 par k/param_k:double=4.5 par m/param_m:double=1"},
       {"n.h:6 This line is part of the // comment of line 5, which ends in '\\': nothing in it is read",
        "n.h:7 'double param_j;' is not read: the reader reads one declaration per line; what it declares is no pin"}},
      // What the preprocessor leaves out is not read; an #else after #if 0 is.
      {"#ifndef L3_H\n#define L3_H\n#define HAVE_X\n//@node: auto\nstruct l3 {\n#if 0\n  double in_a;\n  {\n#else\n"
       "  double in_a = 2;\n#endif\n#ifdef NEVER\n  double in_b;\n#else\n  double in_b;\n#endif\n"
       "#ifdef HAVE_X // known\n  double in_c;\n#endif\n#if 1\n  double in_d;\n#elif 0\n  double in_d;\n#endif\n};\n#endif\n",
       {"class l3@4 in a/in_a:double=2 in c/in_c:double in d/in_d:double"},
       {"n.h:12 The code under '#ifdef NEVER' is not read: the reader follows no condition but 0 and 1, include "
        "guards and the macros of this file; a member declared there is no pin"}},
      {"#if 0\n//@node: class; name: D\n#endif\n/*@node: class; name: L\n#if 0\n*/\n", {"class L@4"}, {}},
      {"#if !defined(L4_H)\n#define L4_H\n//@node: auto\nstruct l4 {\n#if __cplusplus >= 201703L\n  double in_a;\n"
       "#elif defined(__GNUC__)\n  double in_a;\n#endif\n#if __cplusplus > 202002L\n  double in_b;\n#endif\n"
       "#ifndef __GNUC__\n  double in_b;\n#endif\n};\n#endif\n",
       {"class l4@3 in a/in_a:double"}, {}},
      // An annotation binds the member of its own name, wherever it stands in the class.
      {"/**\n * @node: class\n * @parameter: kd\n */\nclass b1 {\n public:\n  //@parameter: kp\n  //@parameter: ki\n"
       "  double kp = 1, ki = 2;\n  //@parameter: c; type: double\n  int spare = 9;\n  double c = 4;\n"
       "  //@parameter: p\n  static constexpr double p_default = 1.5;\n  void f();\n  double p = p_default + 1;\n"
       "  //@input\n  //@input\n  double a = 0, b = 0;\n  //@parameter: t\n  double\n    t = 3;\n  double kd = 0.5;\n"
       "  //@output: z\n  const double z = 1;\n  //@parameter: s\n  const char* s = \"\";\n};\n",
       {"class b1@2 in a:double=0 in b:double=0 out z:double par kd:double=0.5 par kp:double=1 par ki:double=2 "
        "par c:double=4 par p:double=p_default + 1 par t:double=3 par s:char*"},
       {}},
      // None, two, or one the model cannot set: refused, naming the lines.
      {"/**\n * @node: class\n * @parameter: k\n */\nclass b2 {\n  double k = 1;\n  double k = 2;\n};\n", {},
       {"n.h:3 Nodeverification failed: Parameter 'k' is bound to the member 'k', which is declared twice (n.h:6 and "
        "n.h:7): the reader cannot tell which one g++ reads"}},
      {"//@node: class\nclass b3 {\n  //@parameter: k\n  static constexpr double k = 1;\n  //@input: v\n  double v[3];\n};\n",
       {},
       {"n.h:3 Nodeverification failed: Parameter 'k' is bound to the member 'k', declared at n.h:4, which is no pin: "
        "it is static, one member for all objects of the class",
        "n.h:5 Nodeverification failed: Input 'v' is bound to the member 'v', declared at n.h:6, which is no pin: it "
        "is a C array, which the model cannot copy (std::array it can)"}},
      {"//@node: class\nclass b4 {\n  //@parameter: m\n  MEMBER(m)\n  //@parameter: n\n  double j = 1; double n = 2;\n};\n",
       {},
       {"n.h:3 Nodeverification failed: Parameter 'm' is bound to the member 'm', whose declaration in class 'b4' the "
        "reader does not read",
        "n.h:5 Nodeverification failed: Parameter 'n' is bound to the member 'n', whose declaration in class 'b4' the "
        "reader does not read",
        "n.h:6 'double n = 2;' is not read: the reader reads one declaration per line; what it declares is no pin"}},
      // A base class may declare it.
      {"//@node: class\nclass b5 : public base {\n  //@parameter: m; type: double; default: 2\n  MEMBER(m)\n};\n",
       {"class b5@1 par m:double=2"}, {}},
      // Members an automatic class cannot make pins are named; a second declaration and a
      // macro too.
      {"#define MEMBER(n) double n = 1;\n//@node: auto\nstruct b6 {\n  MEMBER(param_x)\n  DECL(in_y);\n"
       "  b6(double k) : in_c(k) {}\n  static constexpr double param_k = 2;\n  const double in_c = 1;\n"
       "  double param_arr[3] = {1, 2, 3};\n  char* const param_t = nullptr;\n  const char* param_s = \"a\";\n"
       "  static constexpr double out_z = 1;\n  const double out_c = 1;\n  unsigned in_f : 4;\n  Q_OBJECT\n  double in_after;\n  vesk::time\n  poll();\n  void tick();\n};\n",
       {"class b6@2 in after/in_after:double out c/out_c:double par s/param_s:char*=a tick tick():void "
        "poll poll():vesk::time"},
       {"n.h:4 'MEMBER(param_x)' is not read: the reader does not expand macros, so what it declares is no pin",
        "n.h:5 'DECL(in_y);' is not read: the reader does not expand macros, so what it declares is no pin",
        "n.h:7 Member 'param_k' is no pin: it is static, one member for all objects of the class",
        "n.h:8 Member 'in_c' is no pin: it is const, and the model sets it",
        "n.h:9 Member 'param_arr' is no pin: it is a C array, which the model cannot copy (std::array it can)",
        "n.h:10 Member 'param_t' is no pin: it is const, and the model sets it",
        "n.h:12 Member 'out_z' is no pin: it is static, one member for all objects of the class",
        "n.h:14 Member 'in_f' is no pin: it is a bit-field, which the model cannot bind",
        "n.h:15 'Q_OBJECT' is not read: it stands alone on its line, and the next line declares without it"}},
      // A base class of an automatic class gives no pins, and says so.
      {"//@node: auto\nclass b7 : public base, private other<int> {\n public:\n  double in_x;\n  void tick();\n};\n",
       {"class b7@1 in x/in_x:double tick tick():void"},
       {"n.h:2 The members of the base classes of 'b7' (public base, private other<int>) are no pins: the reader "
        "reads the class's own body only"}},
      {"//@node: auto\nclass b8 final {\n public:\n  ns::type in_x;\n  void tick();\n};\n",
       {"class b8@1 in x/in_x:ns::type tick tick():void"}, {}},
      {"/** @nonsense */", {}, {"n.h:1 no node defined yet; skip annotation: nonsense"}},
      {"", {}, {}}, {"/*", {}, {}}, {"//@", {}, {}}, {"*", {}, {}},
      // What one file may describe: the nodes before a bound are kept, the node being
      // read is dropped, the rest of the file is not read, and one line says so.
      {text_of(kMaxNodesPerFile, a_node), a_nodes(kMaxNodesPerFile), {}},
      {text_of(kMaxNodesPerFile + 2, a_node) + "//@link: m\n", a_nodes(kMaxNodesPerFile),
       {limit(kMaxNodesPerFile + 1, "1000 nodes")}},
      {kTwo + text_of(kMaxPartsPerFile, pin),
       {"class K@1", "class B@2" + text_of(kMaxPartsPerFile, pin_summary)}, {}},
      // The block left open by the stop gets no warning of its own.
      {"struct S {\n" + kTwo + text_of(kMaxPartsPerFile + 1, pin), {"class K@2 ns=S::"},
       {limit(kMaxPartsPerFile + 4, "10000 pins, parameters, constants, calls and call arguments")}},
      {info(kMaxTextPerFile - 29),
       {"class K@1", "class B@2 info= " + std::string(kMaxTextPerFile - 30, 'x')}, {}},
      // The last node that passes the bound with its copy of the path is dropped.
      {info(kMaxTextPerFile - 28), {"class K@1"}, {limit(2, "1048576 bytes of text")}},
  };
  for (const scan_case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 100));
    log_capture err(log_err);
    log_capture warn(log_warn);
    EXPECT_EQ(summaries(parse_text(c.text, "n.h", "p")), c.nodes);
    err.lines.insert(err.lines.end(), warn.lines.begin(), warn.lines.end());
    EXPECT_EQ(err.lines, c.messages);
  }
}

TEST(ParseText, EveryNodeGetsTheWholeFilesListsAndForms) {
  log_capture warn(log_warn);
  auto nodes = parse_text(
      "//@link:  m \n//@node: class; name: A\n//@parameter: p; type: bool\n//@node: function; name: f\n"
      "//@tick: f()\n//@compile: extra.cpp\n//@compile: /abs/x.cpp\n//@link: z\n",
      "/prj/nodes/n.h", "prj");
  ASSERT_EQ(nodes.size(), 2u);
  for (const auto& node : nodes) {
    EXPECT_EQ(node->libs, (lines{"m", "z"}));
    EXPECT_EQ(node->additional_files, (lines{"/prj/nodes/extra.cpp", "/abs/x.cpp"}));
    EXPECT_EQ(node->project + " " + node->file_name, "prj /prj/nodes/n.h");
  }
  EXPECT_EQ(nodes[0]->parameters[0].form + " " + nodes[0]->parameters[0].default_val, "checkbox false");
  EXPECT_EQ(nodes[0]->parameters[0].src_line, 3u);
  EXPECT_EQ(warn.lines.size(), 3u);  // the @compile and @link lines after the first node
}

TEST(ParseText, DebugFlagIsSilencedAndRestored) {
  log_capture debug(log_debug);
  for (bool before : {true, false}) {
    log_debug.enabled = before;
    parse_text("//@node: class; name: A\nclass A {};", "n.h", "p");
    EXPECT_EQ(log_debug.enabled, before);
  }
  EXPECT_TRUE(debug.lines.empty());
}

TEST(ParseText, DeepNestingFinishes) {
  log_capture warn(log_warn);
  // An automatic class whose "{" stands on the next line, with 100 000 levels inside:
  // the member after them keeps its line.
  const int n = 100000;
  std::string text = "//@node: auto\nstruct D\n{\n";
  for (int i = 0; i < n; ++i) text += "x{\n";
  for (int i = 0; i < n; ++i) text += "x}\n";
  auto nodes = parse_text(text + "double in_q;\n};\n", "n.h", "p");
  ASSERT_EQ(summaries(nodes), lines{"class D@1 in q/in_q:double"});
  EXPECT_EQ(nodes[0]->inputs[0].src_line, 4u + 2 * n);

  // Lines that may begin a type are not joined without end.
  std::string types = "//@node: auto\nstruct T {\n";
  for (int i = 0; i < 200000; ++i) types += i % 2 ? "a::\n" : "a\n";
  EXPECT_EQ(summaries(parse_text(types + "double in_q;\n};\n", "n.h", "p")), lines{"class T@1 in q/in_q:double"});

  // Every line goes to the declaration grammar while an annotation waits.
  std::string pending = "//@node: class; name: A\n//@input: p; type: int\n";
  for (int i = 0; i < 200000; ++i) pending += "namespace n {\n";
  EXPECT_EQ(summaries(parse_text(pending, "n.h", "p")), lines{"class A@1 in p:int"});
  const size_t mb = 1 << 20;
  parse_text(std::string(mb, '{'), "n.h", "p");
  parse_text(std::string(mb, '}'), "n.h", "p");
  parse_text(std::string(mb / 2, '{') + std::string(mb / 2, '}'), "n.h", "p");
  parse_text("namespace x " + std::string(mb, '<'), "n.h", "p");
  // Literals and raw strings that never close, and their openings, cost their line's length.
  std::string literals;
  for (size_t i = 0; i < mb / 4; ++i) literals += "R\"x";
  parse_text(literals + "\n" + std::string(mb, '"') + "\n" + std::string(mb, '\'') + "\nR\"(" + std::string(mb, ')'),
             "n.h", "p");
  // A class body read for thousands of named members; each is refused, as a second
  // declaration on its line is not read.
  log_capture err(log_err);
  std::string named = "//@node: class\nclass N {\n";
  for (int i = 0; i < 3000; ++i) named += "//@parameter: p" + std::to_string(i) + "\n";
  for (int i = 0; i < 3000; ++i) named += "double q = 0; double p" + std::to_string(i) + " = " + std::to_string(i) + ";\n";
  EXPECT_EQ(summaries(parse_text(named + "};\n", "n.h", "p")), lines{});
  EXPECT_EQ(err.lines.size(), 3000u);
  std::string values = "//@node: class; name: B; class: B\n//@parameter\nint p = ";
  for (size_t i = 0; i < mb / 4; ++i) values += "a<{";  // never closes: no value, one line
  EXPECT_EQ(summaries(parse_text(values, "n.h", "p")), lines{"class B@1 par p:int"});
  // Four brace counts, the value of p, the "x" in front of D's blocks, which is no
  // declaration, the "::" after each "a a" T's lines make, which is not read, and N's
  // second declarations, which declare its members.
  EXPECT_EQ(warn.lines.size(), 6u + 100000 + 3000);
}

TEST(ParseText, NulBytesAreBlanksInsideLines) {
  static const char raw[] = "//@node: class; name: A\nstruct A\0 {\n//@input: x; type: int\0\nint x;\n};\n\0";
  auto nodes = parse_text(std::string(raw, sizeof(raw) - 1), "n.h", "p");
  ASSERT_EQ(nodes.size(), 1u);
  EXPECT_EQ(nodes[0]->inputs[0].type, std::string("int\0", 4));
}

}  // namespace
