/*
 * Tests the class generator against a hand-written parser description of a controller class, then
 * against g++ itself. The fixture owns the block lists and a generator pointing at them, so a test
 * can edit `pid()` between calls and the next call sees the change. `configure` must run before
 * the text helpers: it sets the node name, the configuration and the pin and member mappings the
 * written code uses. The last test writes many annotated sources into one header, parses it,
 * drives each node through its generator and compiles a program that prints whether the model's
 * values match what g++ made of the header.
 */
#include "generators/anno_class_generator.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "annotations/scanner.h"
#include "foundation/helpers.h"
#include "foundation/log_capture.h"
#include "generators/anno_func_generator.h"

#include "foundation/test_util.h"
#include "generators/generator_test_util.h"

using namespace gen_test;
using vesk::annotations::call;

// A controller class as the annotation parser would describe it.
const char* const pid_json = R"({"class": "pid", "name": "pid", "project": "p1", "nspace": "ctrl::",
  "header": "nodes/pid.h", "raster": "r10ms", "file_name": "nodes/pid.h", "line_nr": 12, "libs": ["m", "pthread"],
  "inputs": [{"name": "u", "var_name": "u", "type": "double", "default": "0.5"},
             {"name": "v", "var_name": "in_v", "type": "double", "is_member": true}],
  "outputs": [{"name": "y", "var_name": "y_", "type": "float"},
              {"name": "z", "var_name": "out_z", "type": "float", "is_member": true}],
  "parameters": [{"name": "k", "var_name": "k_", "type": "double", "form": "text", "default": "2.5",
                  "opts": "{\"step\": 0.1}"}, {"name": "on", "var_name": "on", "type": "bool", "form": "checkbox"},
                 {"name": "s", "var_name": "s", "type": "std::string", "form": "text"}],
  "constants": [{"name": "N", "var_name": "N", "value": "16"}, {"name": "eps", "var_name": "eps", "value": "1e-3"}],
  "construct": {"args": [{"name": "k_"}, {"name": "eps"}]}, "init_calls": [{"method_name": "reset"}],
  "tick_calls": [{"method_name": "step", "return_to": "y", "args": [{"name": "u"}, {"name": "N"}, {"name": "k_"}]}],
  "final_calls": [{"method_name": "stop", "args": [{"name": "missing"}]}], "additional_files": ["extra.cpp"]})";

// Each test gets a fresh fixture, so edits to the description in one test do not reach another.
struct class_fixture : ::testing::Test {
  vesk::annotations::block_lists lists;
  // Declared after `lists`, so the pointer it keeps refers to a member that is already
  // constructed.
  vesk::anno_class_generator gen{&lists};
  // The single class `SetUp` adds; tests mutate it in place and rely on the generator reading the
  // lists again on each call.
  vesk::annotations::block_class& pid() { return lists.classes[0]; }

  // Parsing per test restores every field a previous test changed.
  void SetUp() override { lists.classes.emplace_back(vesk::json::parse(pid_json)); }
  void configure(const std::string& cfg_text) {
    gen.set_name("gain1");
    gen.set_config(vesk::json::parse(cfg_text));
    // Brace order is inputs, members, outputs: input "u" reads from sig_3, the instance member
    // "obj" is written as "inst", output "y" goes to out_1.
    gen.set_mappings({{{"u", "sig_3"}}, {{"obj", "inst"}}, {{"y", "out_1"}}});
  }
};

TEST_F(class_fixture, init_tick_and_final_code) {
  // These two flags make init write the raster interval and the node name into the instance.
  pid().has_raster_interval_var = true;
  pid().has_node_name_var = true;
  configure(R"({"class": "pid", "prj": "p1", "k": 3, "on": "true", "s": "abc"})");
  // Parameters are written by their variable names (k_ for "k"), the checkbox text "true" as the
  // bool true and the text quoted; the init call "reset" comes last.
  EXPECT_EQ(init_text(gen), "inst.raster_interval = this->interval;\ninst.node_name = \"gain1\";\n"
                            "inst.k_ = 3;\ninst.on = true;\ninst.s = \"abc\";\ninst.reset();\n");
  // "u" is not a member pin, so its mapped value is copied in first; step() gets u's mapping, the
  // constant N's value 16 and k's configured 3, and its result goes to y's mapping; then y's
  // variable y_ is copied out, while the member pins v and z are not.
  EXPECT_EQ(tick_text(gen), "inst.u = sig_3;\nout_1 = inst.step(sig_3, 16, 3);\nout_1 = inst.y_;\n");
  // set_config replaced the text "true" with a bool.
  EXPECT_TRUE(gen.cfg["on"].get_bool());  // the checkbox text became its bool
  // Text values and the node name stay inside their literals.
  gen.cfg["s"] = vesk::json(std::string("a\"b\nc\\n\\\"d\x01\\"));
  gen.set_name("n\"1");
  // The control byte comes out as an octal escape and the quote in the node name is escaped too.
  EXPECT_NE(init_text(gen).find("inst.node_name = \"n\\\"1\";\ninst.k_ = 3;\ninst.on = true;\n"
                                "inst.s = \"a\\\"b\\nc\\n\\\"d\\001\\\\\";\n"), std::string::npos);
  // Missing values and mappings still give whole statements.
  configure(R"({"class": "pid", "prj": "p1", "k": null, "s": null})");
  // With no mappings the instance name is empty and the unknown argument "missing" becomes the
  // error text, yet the statement is still complete.
  gen.set_mappings({});
  EXPECT_EQ(final_text(gen), ".stop(Error: mapping not found);\n");
  // A parameter the block gives no value, or the default the form stores, is not written:
  // the object keeps what g++ made of it, and a call passes the member itself.
  for (const char* cfg : {R"({"class": "pid", "prj": "p1", "k": null, "s": null})",
                          R"({"class": "pid", "prj": "p1", "k": " 2.5", "on": false, "s": ""})",
                          R"({"class": "pid", "prj": "p1", "k": 2.5, "on": "0"})"}) {
    // Each config leaves k and s without a value or at their defaults ("2.5", ""), and on false or
    // unset, so none is assigned in init.
    configure(cfg);
    EXPECT_EQ(init_text(gen), "inst.raster_interval = this->interval;\ninst.node_name = \"gain1\";\ninst.reset();\n")
        << cfg;
    // k has no value to pass, so the call reads the member inst.k_, which holds what the class's
    // initializer set.
    EXPECT_EQ(tick_text(gen), "inst.u = sig_3;\nout_1 = inst.step(sig_3, 16, inst.k_);\nout_1 = inst.y_;\n") << cfg;
  }
  // A text emptied in the form is the empty text, unlike its default.
  pid().parameters[2].default_val = "abc";
  configure(R"({"class": "pid", "prj": "p1", "s": ""})");
  EXPECT_NE(init_text(gen).find("inst.s = \"\";\n"), std::string::npos) << init_text(gen);
}

TEST_F(class_fixture, form_view_and_files_of_found_class) {
  temp_dir dir;
  // The header path names a file that does not exist yet; the source check further down depends on
  // that.
  pid().header = (dir.path / "pid.h").string();
  configure(R"({"class": "pid", "prj": "p1", "on": true})");
  // One line per parameter in order: only k has a default and options, the options text parsed
  // into an object.
  EXPECT_EQ(properties_json(gen),
            R"({"key":"k","default":"2.5","form":"text","form_opts":{"step":0.1},"lbl":null,"min":null,"max":null}
{"key":"on","default":"","form":"checkbox","form_opts":null,"lbl":null,"min":null,"max":null}
{"key":"s","default":"","form":"text","form_opts":null,"lbl":null,"min":null,"max":null}
)");
  // Missing parameter values are appended after the present members.
  EXPECT_EQ(gen.cfg.dump(), R"({"class":"pid","prj":"p1","on":true,"k":"2.5","s":""})");
  // A configured k replaces the parameter in the constructor arguments checked below.
  gen.cfg["k"] = 3;
  // search_str is the class name joined to the tick call's method ("pid::step"); the line number
  // is printed as a double, and member pins still appear as pins.
  EXPECT_EQ(view_json(gen),
            R"({"default_name":"pid","raster":"r10ms","file_name":"nodes/pid.h","search_str":"pid::step",)"
            R"("line_nr":12.000000,"inputs":{"u":{"type":"double","default_value":"0.5"},"v":{"type":"double",)"
            R"("default_value":""}},"outputs":{"y":{"type":"float","raster":"block"},"z":{"type":"float",)"
            R"("raster":"block"}}})");
  // Member pins carry their variable: tick code does not copy them.
  vesk::view_config v = gen.get_view_config();
  EXPECT_TRUE(!v.inputs[0].value.is_member && v.inputs[1].value.is_member);
  EXPECT_TRUE(!v.outputs[0].value.is_member && v.outputs[1].value.is_member);
  EXPECT_EQ(v.inputs[1].value.var_name + "," + v.outputs[1].value.var_name, "in_v,out_z");
  vesk::data_member obj = v.members["obj"];
  // The type is the namespace plus the C++ class; the constructor arguments are k's value 3 and
  // the constant eps's value, joined with ", ".
  EXPECT_EQ(obj.type + "|" + obj.name + "|" + obj.init_value, "ctrl::pid|obj|3, 1e-3");
  EXPECT_EQ(gen.get_headers(), names{pid().header});
  EXPECT_EQ(gen.get_libs(), (names{"m", "pthread"}));
  // The source beside the header counts only while both exist.
  std::ofstream(dir.path / "pid.cpp") << "";
  // Only the .cpp exists, the header does not, so just the additional file is listed.
  EXPECT_EQ(gen.get_sources(), names{"extra.cpp"});
  std::ofstream(dir.path / "pid.h") << "";
  // With both present, the sibling path follows the additional files.
  EXPECT_EQ(gen.get_sources(), (names{"extra.cpp", (dir.path / "pid.cpp").string()}));
}

TEST_F(class_fixture, instance_and_call_arguments_use_the_matched_items) {
  pid().name = "Controller";  // the instance type is the C++ class, not this name
  // Form name and variable differ: the value is found under the form name.
  pid().parameters[0].name = "gain";
  pid().constants[0].var_name = "kN";
  // Arguments can name a parameter or constant by variable or by form name: k_ and gain both
  // resolve to the "gain" value 7, kN and N both to 16.
  pid().tick_calls = {call(vesk::json::parse(R"({"method_name": "f", "args": [{"name": "k_"}, {"name": "gain"},
                                   {"name": "kN"}, {"name": "N"}]})"))};
  pid().construct = call(vesk::json::parse(R"({"args": [{"name": "k_"}]})"));
  configure(R"({"class": "pid", "prj": "p1", "gain": 7})");
  EXPECT_EQ(tick_text(gen), "inst.u = sig_3;\ninst.f(7, 7, 16, 16);\nout_1 = inst.y_;\n");
  vesk::data_member obj = gen.get_view_config().members["obj"];
  EXPECT_EQ(obj.type + "|" + obj.init_value, "ctrl::pid|7");
  // "u" is an input, neither parameter nor constant, so building the constructor arguments throws.
  pid().construct = call(vesk::json::parse(R"({"args": [{"name": "u"}]})"));
  EXPECT_EQ(thrown([&] { gen.get_view_config(); }), "Unable to get fetch constant: u");
}

TEST_F(class_fixture, class_not_found_or_malformed_configuration) {
  // No class "pid" exists in project "p2".
  configure(R"({"class": "pid", "prj": "p2"})");
  // With no description found the view keeps "auto" as raster and a search string with no method
  // after "::".
  EXPECT_EQ(view_json(gen), R"({"default_name":"pid","raster":"auto","search_str":"pid::","error":true,)"
                            R"("error_string":"Node not found. Class name: 'pid' prj: 'p2'"})");
  // The instance member still exists, but with an empty type.
  EXPECT_EQ(gen.get_view_config().members["obj"].type, "");
  EXPECT_TRUE(gen.get_properties().empty() && gen.get_sources().empty() && gen.get_headers().empty() &&
              gen.get_libs().empty() && !gen.has_raster_interval());
  EXPECT_EQ(init_text(gen) + tick_text(gen), "");
  // A null list pointer behaves as empty lists, and with no configuration both names print empty.
  EXPECT_EQ(vesk::anno_class_generator(nullptr).get_view_config().error_string,
            "Node not found. Class name: '' prj: ''");
  // The lookup reads the configuration's members, so a text is refused.
  EXPECT_THROW(gen.set_config(vesk::json("text")), vesk::util::bt_exception);
  EXPECT_THROW(gen.get_view_config(), vesk::util::bt_exception);
  EXPECT_THROW(init_text(gen), vesk::util::bt_exception);
}


// Node sources as headers are written, each read by the parser and driven by the code
// its generator writes, against what g++ makes of the same header: `o` is the object the
// model drives (or `res` the function's result), `r` a fresh object; a block sets none of
// its parameters unless the row says so.
TEST(AnnoNodeValues, TheModelComputesWhatGxxMakesOfTheHeader) {
  // Skips rather than fails on a machine without a compiler.
  if (std::system("g++ --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "g++ not found";
  // One row per node: its source text, the node name, extra configuration members and a C++
  // condition over o, r or res.
  struct row {
    const char* source;  // declares the node `node`
    const char* node;
    const char* cfg;    // extra members of the block's cfg
    const char* check;  // true when the model holds g++'s value
  } rows[] = {
      {"//@node: class\nstruct c1 {\n//@parameter: k\ndouble k = 1.0 / 4.0;\n};\n", "c1", "", "o.k == r.k"},
      {"//@node: class\nstruct c2 {\n//@parameter: n\nunsigned n = 1'000;\n};\n", "c2", "", "o.n == r.n"},
      {"//@node: class\nstruct c3 {\n//@parameter: m\nint m = 2 * 3;\n};\n", "c3", "", "o.m == r.m"},
      {"//@node: class\nstruct c4 {\n//@parameter: b\nbool b = true && false;\n};\n", "c4", "", "o.b == r.b"},
      {"//@node: class\nstruct c5 {\n//@parameter: s\nstd::string s = std::string(\"abcd\");\n};\n", "c5", "",
       "o.s == r.s"},
      {"enum class mode { off, on };\n//@node: class\nstruct c6 {\n//@parameter: m\nmode m = mode::on;\n};\n", "c6",
       "", "o.m == r.m"},
      {"//@node: class\nstruct c7 {\n//@parameter: k\ndouble k{2.0};\n};\n", "c7", "", "o.k == r.k"},
      {"//@node: class\nstruct c8 {\n//@parameter: c\nchar c = 'a';\n};\n", "c8", "", "o.c == r.c"},
      {"//@node: class\nstruct c9 {\n//@parameter: u\nlong long u = 7;\n};\n", "c9", "", "o.u == r.u"},
      {"//@node: class\nstruct c10 {\n//@parameter: p\ndouble p = (1.0 + 2.0) * 3.0;\n};\n", "c10", "", "o.p == r.p"},
      {"//@node: class\nstruct c11 {\n//@parameter: b\nbool b = !false;\n};\n", "c11", "", "o.b == r.b"},
      {"//@node: class\nstruct c12 {\n//@parameter: s\ndouble s = static_cast<double>(3);\n};\n", "c12", "",
       "o.s == r.s"},
      {"//@node: class\r\nstruct c13 {\r\n//@parameter: b; default: true\r\nbool b = false;\r\n};\r\n", "c13", "",
       "o.b == r.b"},  // the annotation's default is the form's: the block gave no value
      {"//@node: class\nstruct c14 {\n//@parameter: k\ndouble k = 1.0 +\n  2.0;\n};\n", "c14", "", "o.k == r.k"},
      {"", "c14", ", \"k\": 5", "o.k == 5"},  // the block's own value is still written
      {"//@node: auto\nstruct a1 {\n  double param_k{4.0};\n  unsigned param_n = 7;\n  long long param_l = 8;\n};\n",
       "a1", "", "o.param_k == r.param_k && o.param_n == r.param_n && o.param_l == r.param_l"},
      {"//@node: auto\nstruct a2 {\n  double out_y = 45;\n  void tick() { out_y += 45; }\n  void tick(double) {}\n};\n",
       "a2", "", "o.out_y == 90"},
      {"//@node: auto\nstruct a3 {\n  double out_y = 0;\n  [[gnu::hot]] void tick() { out_y = 1; }\n};\n", "a3", "",
       "o.out_y == 1"},
      {"/**\n * @brief A gain.\n * @node: auto\n * @return nothing\n */\nstruct a4 {\n  double param_g = 2;\n};\n", "a4",
       "", "o.param_g == 2"},
      {"namespace q0 { }\nnamespace q1::q2\n{\n//@node: auto\nstruct a5 { double param_k = 3; };\n}\n", "a5", "",
       "o.param_k == 3"},
      {"struct outer {\n  //@node: auto\n  struct a6 {\n    double param_k = 6;\n  };\n};\n", "a6", "", "o.param_k == 6"},
      {"namespace al = q1;\n//@node: auto\nstruct a7 { double param_k = 7; };\n", "a7", "", "o.param_k == 7"},
      {"//@node: auto\ninline double f1(double in_a,\n                 double param_b = 2) { return in_a * param_b; }\n",
       "f1", "", "res == f1(3.0)"},
      {"", "f1", ", \"b\": 5", "res == 15"},
      {"//@node: auto\ninline double f2(double in_u, double param_g = 1'000) { return in_u * param_g; }\n", "f2", "",
       "res == f2(3.0)"},
      {"//@node: auto\ninline void f3(const double& in_u, double& out_y) { out_y = 2 * in_u; }\n", "f3", "", "res == 6"},
      {"//@node: auto\nconstexpr double f4(double in_u) noexcept { return in_u + 1; }\n", "f4", "", "res == 4"},
      {"//@node: auto\nextern \"C\" inline double f5(double in_u) { return in_u - 1; }\n", "f5", "", "res == 2"},
      {"//@node: auto\ninline double\nf6(double in_u) { return in_u * 4; }\n", "f6", "", "res == 12"},
      {"//@node: auto\n[[nodiscard]] inline double f7(long long in_n, long double in_x, signed char in_c,\n"
       "  double const in_d) { return in_n + in_x + in_c + in_d; }\n", "f7", "", "res == 12"},
      {"//@node: function\n//@input: a\n//@parameter: b; default: 5\n//@output: y; type: double\n//@tick: -> y\n"
       "inline double f8(double a,\n                 double b = 2) { return a * b; }\n", "f8", "", "res == f8(3.0)"},
      // What a constructor sets, and what a default names in the class's or its namespace's
      // scope, is the object's: a file-level name of the same spelling is not used.
      {"//@node: class\nstruct c15 {\n  //@parameter: k\n  double k;\n  c15() : k(5) {}\n};\n", "c15", "", "o.k == 5"},
      {"//@node: class\nstruct c16 {\n  c16() { k = 5; }\n  //@parameter: k\n  double k = 1;\n};\n", "c16", "",
       "o.k == 5"},
      {"//@node: auto\nstruct a8 {\n  std::vector<int> param_v;\n  a8() : param_v{1, 2} {}\n};\n", "a8", "",
       "o.param_v == r.param_v && o.param_v.size() == 2"},
      {"constexpr double k = 9;\n//@node: auto\nstruct a9 {\n  static constexpr double k = 2.5;\n  double param_x = k;\n"
       "};\n", "a9", "", "o.param_x == 2.5"},
      {"namespace q3 {\nconstexpr double k = 3.5;\nenum class mode { off, on };\n//@node: auto\nstruct a10 {\n"
       "  double param_x = k;\n  mode param_m = mode::on;\n};\n}\n", "a10", "",
       "o.param_x == 3.5 && o.param_m == q3::mode::on"},
      {"", "a10", ", \"x\": 4", "o.param_x == 4 && o.param_m == q3::mode::on"},
      {"namespace q5 {\nconstexpr double kGain = 3;\n//@node: auto\ninline double f9(double in_u, double param_k = kGain) {"
       " return in_u * param_k; }\n}\n", "f9", "", "res == 9"},
      {"//@node: auto\ninline double f10(double in_u, double param_m = std::max(1.0, 2.0)) { return in_u * param_m; }\n",
       "f10", "", "res == 6"},
      // An argument before a passed one is passed: its default as written, where it names nothing.
      {"//@node: auto\ninline double f11(double in_u, double param_a = 2 * 1'000, double param_b = 3) {"
       " return in_u * param_a * param_b; }\n", "f11", ", \"b\": 5", "res == 30000"},
      // ... the declaration's, as g++ would pass it, rather than the annotation's for the form.
      {"//@node: function\n//@input: u\n//@parameter: a; default: 5\n//@parameter: b\n//@output: y; type: double\n"
       "//@tick: -> y\ninline double f12(double u, double a = 2, double b = 3) { return u * a * b; }\n", "f12",
       ", \"b\": 7", "res == 42"},
  };
  // These includes cover the std::string, std::vector and std::max the row sources use.
  std::string header = "#pragma once\n#include <algorithm>\n#include <string>\n#include <vector>\n";
  // Rows with an empty source reuse a node declared by an earlier row, with a different
  // configuration.
  for (const row& r : rows) header += r.source;
  // Error lines are checked at the end; warning lines are captured only so they do not reach the
  // log.
  log_capture err(log_err), warn(log_warn);
  vesk::annotations::block_lists lists;
  for (auto& n : vesk::annotations::parse_text(header, "n.h", "p")) {
    // Classes and functions come back as one list; the dynamic type decides which list each joins.
    if (auto c = std::dynamic_pointer_cast<vesk::annotations::block_class>(n)) lists.classes.push_back(*c);
    if (auto f = std::dynamic_pointer_cast<vesk::annotations::block_function>(n)) lists.functions.push_back(*f);
  }
  vesk::anno_class_generator classes(&lists);
  vesk::anno_func_generator functions(&lists);
  std::string body;
  int i = 0;
  for (const row& r : rows) {
    // Node names starting with 'f' are function rows; all others are class rows.
    const bool is_class = r.node[0] != 'f';
    // The cast gives both branches of the conditional the common base type.
    vesk::generator& g = is_class ? static_cast<vesk::generator&>(classes) : functions;
    // For example, row "c14" with cfg ", \"k\": 5" gives {"class": "c14", "prj": "p", "k": 5}.
    vesk::json cfg = vesk::json::parse(std::string("{\"") + (is_class ? "class" : "func") + "\": \"" + r.node +
                                       "\", \"prj\": \"p\"" + r.cfg + "}");
    // The first set lets the properties be looked up; each default the form would store is then
    // added, and the result set again.
    g.set_config(cfg);
    for (const vesk::property& p : g.get_properties())
      if (!cfg.contains(p.key)) cfg[p.key] = p.def;
    g.set_config(cfg);
    vesk::generator_mappings m;
    const vesk::view_config v = g.get_view_config();
    // A node that was not found fails the test here, before any code is written.
    ASSERT_FALSE(v.error) << r.node << ": " << v.error_string;
    // Every input reads 3.0 from in_val, every output is written to res, and the instance is o.
    for (const auto& in : v.inputs) m.inputs[in.key] = "in_val";
    for (const auto& out : v.outputs) m.outputs[out.key] = "res";
    m.members["obj"] = "o";
    g.set_mappings(m);
    // Each row's configuration must pass the check, so any failure comes from the written code.
    ASSERT_TRUE(g.check_config().empty()) << r.node;
    vesk::view_config vv = v;
    std::string type = is_class ? vv.members["obj"].type : "double";
    // A block per row lets every row reuse the names in_val, res, o and r.
    body += "  {  // " + std::string(r.node) + "\n    double in_val = 3.0, res = 0;\n    (void)in_val;\n";
    // r is only default-constructed, so it holds exactly what g++ makes of the header's
    // initializers for comparison with o.
    if (is_class) body += "    " + type + " o, r;\n    (void)r;\n";
    body += init_text(g) + tick_text(g);
    // Prints "1 <index>" when the row's condition holds, so a failing row is named by its index.
    body += "    std::printf(\"%d " + std::to_string(i++) + "\\n\", int(" + r.check + "));\n  }\n";
  }
  temp_dir dir;
  dir.put("n.h", header);
  dir.put("main.cpp", "#include <cstdio>\n#include \"n.h\"\nint main() {\n" + body + "}\n");
  // Build output goes to build.log, shown on failure; the program's output goes to out.txt.
  const std::string cmd = "cd '" + dir.path.string() + "' && g++ -std=c++17 main.cpp -o m > build.log 2>&1 && ./m > out.txt";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << read_file((dir.path / "build.log").string()) << body;
  std::string want;
  // Every row must print 1 with its own index, in order.
  for (i = 0; i < static_cast<int>(std::size(rows)); ++i) want += "1 " + std::to_string(i) + "\n";
  EXPECT_EQ(read_file((dir.path / "out.txt").string()), want) << body;
  // Parsing and generation must log no error for any row.
  EXPECT_EQ(err.lines, std::vector<std::string>{}) << header;
}
