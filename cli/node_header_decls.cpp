/*
 * Builds the member declarations of class nodes from a table of named makers. Each maker turns a
 * `decl_ctx` (random source, tag, namespace) and a member name into a `decl`: the lines inside the
 * class, plus lines for namespace or file scope, constructor initialisers, constructor-body
 * assignments and names left without an initialiser. `make_decl` picks a maker at random, redraws
 * while `decl_ctx::on` reports its form off, and stamps the form name and ghost flag on the
 * result. Helper names carry `c.tag` so that helpers of several nodes do not collide, and
 * templates containing `%` are passed through `init` with the tag or the name.
 */
#include "cli/node_header_decls.h"

#include <cstring>
#include <utility>

#include "cli/node_header_gen.h"

namespace gxx_diff {

namespace {

// Three initialiser shapes: copy "= x", brace "{x}" and copy-list "= {x}".
const char* const text_inits[] = {"= %", "{%}", "= {%}"};

/// The names joined as declarators, each with its initialiser.
std::string declarators(const std::vector<std::string>& names, const std::vector<std::string>& inits) {
  std::string s;
  for (size_t i = 0; i < names.size(); ++i) s += (i ? ", " : "") + names[i] + inits[i];
  return s;
}

/// A declaration of `names` of one type, each with its initialiser.
decl simple(const std::string& form, const std::string& type, const std::vector<std::string>& names,
            const std::vector<std::string>& inits) {
  // Writes a single line. Makers with several-line shapes replace `d.lines` afterwards but keep
  // `type` and `names`.
  decl d;
  d.form = form;
  d.type = type;
  d.lines.push_back(type + " " + declarators(names, inits) + ";");
  d.names = names;
  return d;
}

/// A text member of the given literal, in a type chosen here (an alias of std::string
/// declared at namespace scope when `alias`).
decl text(decl_ctx& c, const std::string& form, const std::string& literal, const std::string& name, bool alias) {
  // `text_type` is drawn even when the alias replaces it, so the random source advances the same
  // way in both cases.
  std::string type = text_type(c.r);
  std::vector<std::string> ns;
  if (alias) {
    type = "text_" + c.tag;
    ns.push_back("using " + type + " = std::string;");
  }
  const std::string f = pick(c.r, text_inits);
  // Only the "=" shapes get a leading space. For example, "= %" gives " = \"a\"", while "{%}" is
  // joined directly to the name as "{\"a\"}".
  decl d = simple(form, type, {name}, {(f[0] == '=' ? " " : "") + init(f, literal)});
  d.ns_lines = ns;
  return d;
}

// Declared ahead because the makers table below refers to it before its definition.
decl pair_decl(decl_ctx& c, const std::vector<std::string>& names);

}  // namespace

// The table is built once on the first call. The order of its entries fixes the index that
// `below(makers.size())` maps to, so inserting an entry changes which form a given seed produces.
const std::vector<std::pair<const char*, maker>>& single_makers() {
  static const std::vector<std::pair<const char*, maker>> makers = {
      {"number", [](decl_ctx& c, const std::string& n) {
         auto [t, i] = number(c.r);
         return simple("number", t, {n}, {i});
       }},
      {"number-no-init", [](decl_ctx& c, const std::string& n) {
         // The declaration gives no value, so the name is recorded in `no_init`.
         decl d = simple("number-no-init", number(c.r).first, {n}, {""});
         d.no_init = {n};
         return d;
       }},
      {"alias-number", [](decl_ctx& c, const std::string& n) {
         auto [t, i] = number(c.r);
         decl d = simple("alias-number", "real_" + c.tag, {n}, {i});
         // The alias goes to namespace scope, written with `using` or `typedef` at 50% each.
         d.ns_lines.push_back(c.r.chance(50) ? "using real_" + c.tag + " = " + t + ";"
                                             : "typedef " + t + " real_" + c.tag + ";");
         return d;
       }},
      {"text", [](decl_ctx& c, const std::string& n) { return text(c, "text", text_literal(c.r, literal_kind::plain), n, false); }},
      {"text-empty", [](decl_ctx& c, const std::string& n) { return text(c, "text-empty", "\"\"", n, false); }},
      {"text-comment-chars",
       [](decl_ctx& c, const std::string& n) { return text(c, "text-comment-chars", text_literal(c.r, literal_kind::comment_marks), n, false); }},
      {"text-braces", [](decl_ctx& c, const std::string& n) { return text(c, "text-braces", text_literal(c.r, literal_kind::braces), n, false); }},
      {"text-alias", [](decl_ctx& c, const std::string& n) { return text(c, "text-alias", text_literal(c.r, literal_kind::plain), n, true); }},
      {"text-alias-empty", [](decl_ctx& c, const std::string& n) { return text(c, "text-alias-empty", "\"\"", n, true); }},
      {"raw-string", [](decl_ctx& c, const std::string& n) { return text(c, "raw-string", text_literal(c.r, literal_kind::raw), n, false); }},
      {"concat-literal", [](decl_ctx& c, const std::string& n) { return text(c, "concat-literal", "\"a\" \"b\"", n, false); }},
      {"char-brace", [](decl_ctx& c, const std::string& n) {
         // Character values that are braces, quotes or backslashes, including one chosen by a
         // constant conditional.
         const char* const chars[] = {"'{'", "'}'", "'\"'", "'\\''", "'\\\\'", "true ? '{' : '}'"};
         return simple("char-brace", "char", {n}, {" = " + std::string(pick(c.r, chars))});
       }},
      {"method-brace-literal", [](decl_ctx& c, const std::string& n) {
         // The member itself is a plain 3.25. The line inserted before it hides braces and comment
         // marks inside a string, a character or an attribute.
         decl d = simple("method-brace-literal", "double", {n}, {" = 3.25"});
         const char* const methods[] = {"static_assert(sizeof(double) == 8, \"{ double %x = 1;\");",
                                        "[[deprecated(\"use {\")]] void old_%() {}",
                                        "const char* label_%() const { return \"}\"; }",
                                        "char open_%() const { return '{'; }",
                                        "const char* note_%() const { return \"/* {\"; }"};
         // It is inserted at the front, so the member's own line stays last.
         d.lines.insert(d.lines.begin(), init(pick(c.r, methods), c.tag));
         return d;
       }},
      {"enum-ns", [](decl_ctx& c, const std::string& n) {
         const std::string e = "mode_" + c.tag;
         decl d;
         // Half scoped and half unscoped. The unscoped enumerators land in the enclosing
         // namespace, which is why they carry the tag.
         if (c.r.chance(50)) {
           d = simple("enum-ns", e, {n}, {" = " + e + "::on"});
           d.ns_lines.push_back("enum class " + e + " { off, on, hold };");
         } else {
           d = simple("enum-ns", e, {n}, {" = blue_" + c.tag});
           d.ns_lines.push_back("enum " + e + " { red_" + c.tag + ", green_" + c.tag + ", blue_" + c.tag + " };");
         }
         return d;
       }},
      {"enum-class-scope", [](decl_ctx& c, const std::string& n) {
         const std::string e = "state_" + c.tag;
         decl d = simple("enum-class-scope", e, {n}, {" = " + e + "::b"});
         // The enum is declared inside the class with `unsigned char` underneath. `b` is 200,
         // which the probe prints as "enum:200".
         d.lines.insert(d.lines.begin(), "enum class " + e + " : unsigned char { a = 3, b = 200 };");
         return d;
       }},
      {"array", [](decl_ctx& c, const std::string& n) {
         const char* const forms[][2] = {{"std::array<double, 3>", " = {1, 2.5, -3}"},
                                         {"std::array<int, 2>", "{{4, 5}}"},
                                         {"std::array<float, 2>", "{}"},
                                         {"std::array<std::string, 2>", " = {\"a\", \"{\"}"}};
         const auto& f = pick(c.r, forms);
         return simple("array", f[0], {n}, {f[1]});
       }},
      {"vector", [](decl_ctx& c, const std::string& n) {
         const char* const forms[][2] = {{"std::vector<double>", " = {1.5, 2}"},
                                         {"std::vector<int>", "{1, 2, 3}"},
                                         {"std::vector<double>", " = std::vector<double>(3, 1.5)"},
                                         {"std::vector<std::string>", "{\"x\", \"\", \"}\"}"}};
         const auto& f = pick(c.r, forms);
         return simple("vector", f[0], {n}, {f[1]});
       }},
      {"vector-ctor", [](decl_ctx&, const std::string& n) {
         // There is no initialiser in the declaration; the value comes only from the constructor
         // body.
         decl d = simple("vector-ctor", "std::vector<double>", {n}, {""});
         d.ctor_body.push_back(n + " = {1, 2, 3};");
         return d;
       }},
      {"class-constant", [](decl_ctx& c, const std::string& n) {
         const std::string k = "kc_" + c.tag;
         // The member is the class constant (2.5) or twice it (5.0), at 50% each.
         decl d = simple("class-constant", "double", {n}, {c.r.chance(50) ? " = " + k : " = " + k + " * 2"});
         d.lines.insert(d.lines.begin(), "static constexpr double " + k + " = 2.5;");
         return d;
       }},
      {"class-constant-file-decoy", [](decl_ctx& c, const std::string& n) {
         const std::string k = "kd_" + c.tag;
         decl d = simple("class-constant-file-decoy", "double", {n}, {" = " + k});
         d.lines.insert(d.lines.begin(), "static constexpr double " + k + " = 2.5;");
         // The file-scope constant has the same name but 9.0. Name lookup inside the class finds
         // the static member first, so g++ gives 2.5.
         d.file_lines.push_back("constexpr double " + k + " = 9.0;");
         return d;
       }},
      {"ns-constant", [](decl_ctx& c, const std::string& n) {
         const std::string k = "kGain_" + c.tag;
         decl d = simple("ns-constant", "double", {n}, {" = " + k});
         d.ns_lines.push_back("constexpr double " + k + " = 4.5;");
         return d;
       }},
      {"ns-constant-qualified", [](decl_ctx& c, const std::string& n) {
         const std::string ns = "cst_" + c.tag;
         decl d = simple("ns-constant-qualified", "double", {n}, {" = " + ns + "::kGain"});
         // The constant lives in a tag-named namespace at file scope and is reached only by its
         // qualified name.
         d.file_lines.push_back("namespace " + ns + " { constexpr double kGain = 1.25; }");
         return d;
       }},
      {"other-member", [](decl_ctx& c, const std::string& n) {
         decl d = simple("other-member", "double", {"base_" + c.tag, n}, {" = 2", ""});
         // `names` puts the base first to match the declaration order, because members initialise
         // in that order. The base becomes 2 before `n` is set to 2 * 2 = 4.
         d.lines = {"double base_" + c.tag + " = 2;", "double " + n + " = base_" + c.tag + " * 2;"};
         return d;
       }},
      {"outer-ns-constant", [](decl_ctx& c, const std::string& n) {
         // A constant of the namespace around the node's own, found from inside it.
         const std::string k = "kOuter_" + c.tag;
         decl d = simple("outer-ns-constant", "double", {n}, {" = " + k});
         // Same placement rule as the function arguments: with "a::b" the constant goes into
         // namespace a at file scope. Without "::" it goes with the node's namespace lines.
         const size_t inner = c.nspace.rfind("::");
         if (inner == std::string::npos) d.ns_lines.push_back("constexpr double " + k + " = 3.25;");
         else d.file_lines.push_back("namespace " + c.nspace.substr(0, inner) + " { constexpr double " + k + " = 3.25; }");
         return d;
       }},
      {"multi-declarator", [](decl_ctx& c, const std::string& n) { return pair_decl(c, {n, n + "b"}); }},
      {"two-decls-one-line", [](decl_ctx&, const std::string& n) {
         // Both declarations share one line; `names` lists both.
         decl d = simple("two-decls-one-line", "double", {n, n + "b"}, {" = 1", " = 2"});
         d.lines = {"double " + n + " = 1; double " + n + "b = 2;"};
         return d;
       }},
      {"std-max", [](decl_ctx&, const std::string& n) { return simple("std-max", "double", {n}, {" = std::max(1.0, 2.0)"}); }},
      {"macro-default", [](decl_ctx& c, const std::string& n) {
         decl d = simple("macro-default", "double", {n}, {" = GAIN_" + c.tag});
         // The macro is defined at file scope and the initialiser names it.
         d.file_lines.push_back("#define GAIN_" + c.tag + " 2.5");
         return d;
       }},
      {"ctor-init", [](decl_ctx& c, const std::string& n) {
         decl d = simple("ctor-init", "double", {n}, {c.r.chance(50) ? "" : " = 1"});
         // A constructor's member initialiser takes precedence over the default member
         // initialiser, so the value is 5 with or without " = 1".
         d.ctor_init.push_back(c.r.chance(50) ? n + "(5)" : n + "{5}");
         return d;
       }},
      {"ctor-body", [](decl_ctx& c, const std::string& n) {
         decl d = simple("ctor-body", "double", {n}, {c.r.chance(50) ? "" : " = 1"});
         // The body's assignment runs after initialisation, so the value ends at 5 either way.
         d.ctor_body.push_back(n + " = 5;");
         return d;
       }},
      {"continuation-decl", [](decl_ctx&, const std::string& n) {
         decl d = simple("continuation-decl", "double", {n}, {""});
         // A backslash before the newline splices the two lines into one, so the value is 4.5.
         d.lines = {"double " + n + " \\", "    = 4.5;"};
         return d;
       }},
      {"continuation-in-value", [](decl_ctx& c, const std::string& n) {
         decl d = simple("continuation-in-value", "double", {n}, {""});
         // The splice falls inside the number: "4\" followed by ".5" reads as 4.5.
         d.lines = {"double " + n + " = 4\\", ".5;"};
         // In the text variant the literal holds a backslash followed by a real newline, so after
         // the splice it reads "abcd".
         if (c.r.chance(50)) d = text(c, "continuation-in-value", "\"ab\\\ncd\"", n, false);
         // Only the text variant puts a real newline into one line. Splitting there keeps each
         // entry of `lines` to one source line.
         if (d.lines[0].find('\n') != std::string::npos) {
           const std::string l = d.lines[0];
           d.lines = {l.substr(0, l.find('\n')), l.substr(l.find('\n') + 1)};
         }
         return d;
       }},
      {"attribute-comment", [](decl_ctx& c, const std::string& n) {
         // Attributes, alignment and comments around the declaration, some containing braces or
         // apostrophes. The value is 2.75 in every form.
         const char* const forms[] = {"[[maybe_unused]] double % = 2.75;  // gain",
                                      "double /* gain */ % = 2.75;", "alignas(8) double % = 2.75;",
                                      "double % = 2.75;  /* { */", "double % = 2.75;  // }",
                                      "double % = 2.75;  // it's the gain {", "/* don't */ double % = 2.75;"};
         decl d = simple("attribute-comment", "double", {n}, {""});
         d.lines = {init(pick(c.r, forms), n)};
         return d;
       }},
      {"value-next-line", [](decl_ctx&, const std::string& n) {
         decl d = simple("value-next-line", "double", {n}, {""});
         // The initialiser sits alone on the following line.
         d.lines = {"double " + n + " =", "    4.5;"};
         return d;
       }},
      {"type-own-line", [](decl_ctx&, const std::string& n) {
         decl d = simple("type-own-line", "double", {n}, {""});
         // The type sits alone on its own line.
         d.lines = {"double", n + " = 6.5;"};
         return d;
       }},
      {"text-constructed", [](decl_ctx& c, const std::string& n) {
         // A brace list prefers the initializer_list constructor, so {3, 'x'} holds two chars,
         // 0x03 then 'x'. {"abc", 2} takes the pointer-and-count constructor and gives "ab".
         const char* const forms[][2] = {{"std::string", " = std::string(\"xy\")"}, {"std::string", "{3, 'x'}"},
                                         {"std::string", "{\"abc\", 2}"}, {"std::string", " = std::string(2, '{')"}};
         const auto& f = pick(c.r, forms);
         return simple("text-constructed", f[0], {n}, {f[1]});
       }},
      {"text-null", [](decl_ctx& c, const std::string& n) {
         // Texts with no value: a pointer built by `nullptr` or `{}` is null, which the probe
         // prints as "null". The other forms are empty texts.
         const char* const forms[][2] = {{"const char*", " = nullptr"}, {"const char*", "{}"}, {"std::string", "{}"},
                                         {"std::string_view", " = {}"}, {"std::string", " = {}"}};
         const auto& f = pick(c.r, forms);
         return simple("text-null", f[0], {n}, {f[1]});
       }},
      {"raw-string-multiline", [](decl_ctx&, const std::string& n) {
         decl d = simple("raw-string-multiline", "const char*", {n}, {""});
         // The brace and the // on the middle line are inside the raw string, so they open no
         // block and start no comment.
         d.lines = {"const char* " + n + " = R\"(a", "{ // not a comment", ")\";"};
         return d;
       }},
      {"macro-brace", [](decl_ctx& c, const std::string& n) {
         decl d = simple("macro-brace", "double", {n}, {" = 1.75"});
         // A macro whose expansion is a lone open brace, placed before the member.
         d.lines.insert(d.lines.begin(), "#define LBR_" + c.tag + " {");
         return d;
       }},
      {"lambda-default", [](decl_ctx& c, const std::string& n) {
         // Lambdas invoked on the spot, giving 2.0 and 1.5.
         const char* const forms[] = {" = [] { return 2.0; }()", "{[]() { double v = 1; return v + 0.5; }()}"};
         return simple("lambda-default", "double", {n}, {pick(c.r, forms)});
       }},
      {"u8-char-literal", [](decl_ctx& c, const std::string& n) {
         // Four spellings of `u8'a'` initialising a `char`.
         const char* const forms[] = {"{u8'a'}", " = {u8'a'}", "{ u8'a' }", " = u8'a'"};
         return simple("u8-char-literal", "char", {n}, {pick(c.r, forms)});
       }},
      {"unicode-char-literal", [](decl_ctx& c, const std::string& n) {
         const char* const forms[][2] = {{"char16_t", "{u'a'}"}, {"char32_t", " = U'b'"}, {"wchar_t", "{L'}'}"},
                                         {"int", "{sizeof(u'{')}"}};
         const auto& f = pick(c.r, forms);
         return simple("unicode-char-literal", f[0], {n}, {f[1]});
       }},
      {"macro-continued", [](decl_ctx& c, const std::string& n) {
         // Two macros continued with backslashes, one expanding to a lone brace. `TWICE_(1.5)`
         // expands to ((1.5) * 2), which is 3.0.
         decl d = simple("macro-continued", "double", {n}, {" = TWICE_" + c.tag + "(1.5)"});
         d.lines.insert(d.lines.begin(), {"#define OPEN_" + c.tag + " \\", "  {", "#define TWICE_" + c.tag + "(x) \\",
                                          "  ((x) * 2)"});
         return d;
       }},
      {"operator-methods", [](decl_ctx& c, const std::string& n) {
         decl d = simple("operator-methods", "double", {n}, {" = 0.75"});
         // Each takes a type of its own, so that two of them in one class do not clash.
         const char* const ops[] = {"double operator()(key_%, double x) const { return x * 2; }",
                                    "bool operator<(key_%) const { return false; }",
                                    "double operator[](key_%) const { return (1 > 0) ? 1.0 : 2.0; }",
                                    "explicit operator key_%() const { return {}; }"};
         // The key struct is inserted before the operator that names it as a parameter type.
         d.lines.insert(d.lines.begin(), {"struct key_" + c.tag + " {};", init(pick(c.r, ops), c.tag)});
         return d;
       }},
      {"misc-lines", [](decl_ctx& c, const std::string& n) {
         decl d = simple("misc-lines", "double", {n}, {" = 5.5"});
         // Class lines that declare no data member: a friend, an enum, a static_assert, a template
         // method or an alias.
         const char* const lines[] = {"friend class helper_%;", "enum { kCount_% = 3 };", "static_assert(sizeof(int) >= 2, \"%\");",
                                      "template <typename T> T get_%() const { return T{}; }",
                                      "using pair_% = std::array<int, 2>;"};
         d.lines.insert(d.lines.begin(), init(pick(c.r, lines), c.tag));
         return d;
       }},
      {"type-names-constant", [](decl_ctx& c, const std::string& n) {
         const std::string k = "kN_" + c.tag;
         // The array's size names a class constant, which must be declared before the member that
         // uses it.
         decl d = simple("type-names-constant", "std::array<double, " + k + ">", {n}, {"{1.5, 2.5}"});
         d.lines.insert(d.lines.begin(), "static constexpr std::size_t " + k + " = 2;");
         return d;
       }},
      {"pragma-lines", [](decl_ctx&, const std::string& n) {
         decl d = simple("pragma-lines", "double", {n}, {" = 1.25"});
         d.lines.insert(d.lines.begin(), "#pragma GCC diagnostic push");
         d.lines.push_back("#pragma GCC diagnostic pop");
         return d;
       }},
      {"static-function-default", [](decl_ctx& c, const std::string& n) {
         decl d = simple("static-function-default", "double", {n}, {" = twice_" + c.tag + "(2)"});
         // The static constexpr function is declared first; the default becomes twice_(2) = 4.
         d.lines.insert(d.lines.begin(), "static constexpr double twice_" + c.tag + "(double x) { return 2 * x; }");
         return d;
       }},
      {"expression-default", [](decl_ctx& c, const std::string& n) {
         // Constant expressions: for example, static_cast<int>(2.7) gives 2, 1u << 4 gives 16,
         // -0x10 gives -16, and (1 + 2) * 0.5 gives 1.5.
         const char* const forms[][2] = {{"double", " = 1 > 0 ? 2.5 : 3.5"}, {"std::size_t", " = sizeof(double)"},
                                         {"int", " = static_cast<int>(2.7)"}, {"double", " = (1 + 2) * 0.5"},
                                         {"unsigned", " = 1u << 4"}, {"long", " = -0x10"}};
         const auto& f = pick(c.r, forms);
         return simple("expression-default", f[0], {n}, {f[1]});
       }},
      {"ctor-text", [](decl_ctx& c, const std::string& n) {
         // The declaration gives nothing or "". Then either a constructor initialiser or a body
         // assignment sets "set", at 50% each.
         decl d = simple("ctor-text", "std::string", {n}, {c.r.chance(50) ? "" : " = \"\""});
         if (c.r.chance(50)) d.ctor_init.push_back(n + "(\"set\")");
         else d.ctor_body.push_back(n + " = \"set\";");
         return d;
       }},
      {"annotation-in-literal", [](decl_ctx& c, const std::string& n) {
         // `names` also carries the note member. Its text only looks like an annotation and
         // declares nothing.
         decl d = simple("annotation-in-literal", "double", {n, "note_" + c.tag}, {" = 2.25", ""});
         d.lines = {"const char* note_" + c.tag + " = \"//@parameter: ghost_" + c.tag + "\";", "double " + n + " = 2.25;"};
         return d;
       }},
      {"if1-else", [](decl_ctx& c, const std::string& n) {
         decl d = simple("if1-else", "double", {n}, {""});
         const char* const forms[][2] = {{"#if 1", "#else"}, {"#if 0", "#elif 1"}, {"#ifndef NEVER_%", "#else"}};
         const auto& f = pick(c.r, forms);
         // For "#if 1" the active branch holds 2.
         d.lines = {init(f[0], c.tag), "double " + n + " = 2;", f[1], "double " + n + " = 3;", "#endif"};
         // For the other two shapes the values swap, so the first branch holds 3 and the second
         // holds 2.
         if (d.lines[0] != "#if 1") std::swap(d.lines[1], d.lines[3]);
         // For "#if 0" this rewrites the same values the swap left. The "#if 0" branch holds 3 but
         // is skipped, and "#elif 1" gives 2.
         if (d.lines[0] == "#if 0") d.lines[1] = "double " + n + " = 3;", d.lines[3] = "double " + n + " = 2;";
         return d;
       }},
      {"method-assigns", [](decl_ctx& c, const std::string& n) {
         decl d = simple("method-assigns", "double", {n}, {" = 1"});
         // The method's assignment of 9 is not part of construction, so the member keeps 1.
         d.lines.insert(d.lines.begin(), {"void reset_" + c.tag + "()", "{", "  " + n + " = 9;", "}"});
         return d;
       }},
      {"class-alias", [](decl_ctx& c, const std::string& n) {
         decl d = simple("class-alias", "real_" + c.tag, {n}, {" = 2.5"});
         // The class-scope alias is either `double` or `float`, at 50% each.
         d.lines.insert(d.lines.begin(), c.r.chance(50) ? "using real_" + c.tag + " = double;" : "typedef float real_" + c.tag + ";");
         return d;
       }},
      {"if0-else", [](decl_ctx&, const std::string& n) {
         decl d = simple("if0-else", "double", {n}, {""});
         // The "#if 0" branch is skipped, so the value is 2.
         d.lines = {"#if 0", "double " + n + " = 1;", "#else", "double " + n + " = 2;", "#endif"};
         return d;
       }},
  };
  return makers;
}

namespace {

/// Forms of two declarators on one line.
decl pair_decl(decl_ctx& c, const std::vector<std::string>& names) {
  // Half the time both declarators share one number type and the same initialiser.
  if (c.r.chance(50)) {
    auto [t, i] = number(c.r);
    return simple("multi-declarator", t, names, {i, i});
  }
  // The other half mixes "=" and brace shapes across the two declarators.
  const char* const forms[][3] = {{"double", " = 1", " = 2"}, {"int", "{3}", " = 4"}, {"float", " = 0.5f", "{1.5f}"}};
  const auto& f = pick(c.r, forms);
  return simple("multi-declarator", f[0], names, {f[1], f[2]});
}

}  // namespace

// `all_forms` turns every form on. Otherwise the name is looked up in `forms()`, and a name not
// found there counts as on.
bool decl_ctx::on(const char* form) const {
  if (all_forms) return true;
  for (const form_row& row : forms()) {
    if (std::strcmp(row.name, form) == 0) return row.enabled;
  }
  return true;
}

decl make_decl(decl_ctx& c, const std::vector<std::string>& names, bool for_annotation) {
  // Two names only ever take the multi-declarator form. When that form is off, the result is an
  // empty `decl` rather than a redraw.
  if (names.size() == 2) {
    return c.on("multi-declarator") ? pair_decl(c, names) : decl{};
  }
  for (;;) {
    // Outside annotations, 8% of draws come from the ghost table.
    const bool ghost = !for_annotation && c.r.chance(8);
    const auto& makers = ghost ? ghost_makers() : single_makers();
    // Every maker in the chosen table is equally likely. A form that is off is redrawn.
    const auto& m = makers[c.r.below(makers.size())];
    if (!c.on(m.first)) continue;
    decl d = m.second(c, names[0]);
    // The form is taken from the table's key, replacing whatever the maker wrote.
    d.form = m.first;
    d.ghost = ghost;
    return d;
  }
}

}  // namespace gxx_diff
