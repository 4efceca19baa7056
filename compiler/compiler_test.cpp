/*
 * Compiles small models through the test fixture and checks what comes out: block placement order,
 * log lines, editor messages and generated files. Each model is built from the helper strings
 * (expr, base, node, in, model), so a row's JSON is short and readable. Table tests create a new
 * fixture for each row, so captured log lines, messages and files never carry over from one row to
 * the next. The typed-pin and project tests first write annotated node headers into the workspace,
 * so class and function blocks have pins of known C++ types and a known home project.
 */
#include "compiler/compiler.h"

#include <gtest/gtest.h>

#include "compiler/compiler_test_util.h"

using namespace compiler_test;

namespace {

/// The tick body of a raster: the assignments of its blocks, in emitted order.
std::string tick_body(fixture& f, const std::string& raster) {
  std::string text = f.file(raster + ".cpp");
  // The marker is 10 characters long, so the substring starts on the first line inside tick. For
  // example, "m::tick(){\n  a__out = 1;\n} // tick()" yields "  a__out = 1;\n". If the marker is
  // missing, the result is empty.
  size_t begin = text.find("::tick(){\n");
  size_t end = text.find("} // tick()");
  return begin == std::string::npos ? std::string() : text.substr(begin + 10, end - begin - 10);
}

// The expected order is placed_order's output: the placed blocks sorted by order_number. The rows
// show that blocks with no dependencies come out with later names first. They also show that a
// delay is placed before the block that reads it, even though the two form a cycle.
TEST(Compiler, OrdersBlocksAsTheReverseWalkPlacesThem) {
  struct row {
    const char* what;
    std::vector<std::string> nodes;
    const char* order;
  };
  const row rows[] = {
      {"data flow against name order: one pass", {expr("a", "x", "{" + in("x", "b") + "}"), expr("b", "x", "{" + in("x", "c") + "}"), expr("c", "1")}, "c b a"},
      {"data flow in name order: a pass each", {expr("a", "1"), expr("b", "x", "{" + in("x", "a") + "}"), expr("c", "x", "{" + in("x", "b") + "}")}, "a b c"},
      {"independent blocks: later names first", {expr("a", "1"), expr("b", "2"), expr("c", "3")}, "c b a"},
      {"a delay breaks the cycle and goes first", {expr("a", "x", "{" + in("x", "b") + "}"), base("b", "delay", "{" + in("in", "a") + "}")}, "b a"},
      {"mixed passes", {expr("a", "x", "{" + in("x", "d") + "}"), expr("b", "1"), expr("c", "x+y", "{" + in("x", "a") + "," + in("y", "b") + "}"), expr("d", "2")}, "d b a c"},
  };
  for (const row& r : rows) {
    // A new fixture for each row, so one row's warnings or files cannot leak into the next row's
    // checks.
    fixture f;
    f.compile(model(r.nodes));
    EXPECT_FALSE(f.c.error) << r.what;
    EXPECT_EQ(placed_order(f), r.order) << r.what;
  }
}

TEST(Compiler, ALoopIsReportedWithItsBlocksAndStopsTheCompile) {
  fixture f;
  // a and b read each other and no delay separates them. c stands apart and must not be named in
  // the loop report.
  f.compile(model({expr("a", "x", "{" + in("x", "b") + "}"), expr("b", "x", "{" + in("x", "a") + "}"), expr("c", "1")}));
  EXPECT_TRUE(f.c.error);
  EXPECT_EQ(f.err.lines, std::vector<std::string>{"There is a Loop. Use a delay-node to resolve it. Nodes in Loop:"});
  EXPECT_EQ(f.info.lines, (std::vector<std::string>{"a", "b"}));
  // This guard keeps size() - 2 from underflowing before the last two messages are indexed.
  ASSERT_GE(f.messages.size(), 2u);
  EXPECT_EQ(f.messages[f.messages.size() - 2], R"({"cmd":"set_text_left","name":"a","text":"Loop"})");
  EXPECT_EQ(f.messages.back(), R"({"cmd":"set_text_left","name":"b","text":"Loop"})");
  // No files are generated once a loop is found.
  EXPECT_TRUE(f.c.files.empty());
}

TEST(Compiler, SourcesOutsideTheRasterNeverHoldABlockBack) {
  fixture f;
  // b reads a (a later raster) through a rate transition and a parameter: both are free.
  f.compile(model({expr("a", "1", "{}", ",\"raster\":\"r1s\""), base("k", "parameter"),
                   base("t", "rt", "{" + in("in", "a") + "}"),
                   expr("b", "x+y", "{" + in("x", "t") + "," + in("y", "k", "value") + "}", ",\"raster\":\"r10ms\"")}));
  ASSERT_FALSE(f.c.error);
  // The expected list has r10ms before r1s, because '0' sorts before 's'.
  EXPECT_EQ(f.c.raster_names, (std::vector<std::string>{"r10ms", "r1s"}));
  // b reads t through the shared rate-transition value and k through the parameter. Neither source
  // holds b back within r10ms.
  EXPECT_EQ(tick_body(f, "r10ms"), "  b__x = shared.t__rt.get();\n  b__y = parameter.k.get();\n  b__out = b__x+b__y;\n");
  EXPECT_EQ(tick_body(f, "r1s"), "  a__out = 1;\n  shared.t__rt.set(a__out);\n");
}

TEST(Compiler, NodeErrorsAreReportedButRastersStillResolve) {
  fixture f;
  // c names a class that no node source declares, so its generator reports an error. e is a plain
  // block in the same model.
  f.compile(model({node("c", "class", R"({"class":"Missing","prj":"prj"})"), expr("e", "1")}));
  EXPECT_TRUE(f.c.error);
  EXPECT_EQ(f.err.lines.at(0), "Node c has an error: Node not found. Class name: 'Missing' prj: 'prj'");
  // After the error message for c, both blocks still get their raster "10ms" shown on the right,
  // but no file is written.
  EXPECT_EQ(f.messages, (std::vector<std::string>{R"({"cmd":"mdl_error","node":"c"})",
                                                  R"({"cmd":"set_text_right","name":"c","text":"10ms"})",
                                                  R"({"cmd":"set_text_right","name":"e","text":"10ms"})"}));
  EXPECT_TRUE(f.c.files.empty());
}

TEST(Compiler, MissingBlocksAndPinsAreWarnedAboutAndDropped) {
  fixture f;
  // f reads a missing output of src through an "output" block.
  f.compile(model({expr("src", "1"), expr("d", "x", "{" + in("x", "gone") + "}"),
                   expr("e", "x", "{" + in("x", "src", "nope") + "," + in("y", "src") + "}"),
                   base("o", "output", "{" + in("in", "src", "typo") + "}"), expr("f", "x", "{" + in("x", "o") + "}")}));
  EXPECT_FALSE(f.c.error);
  EXPECT_EQ(f.warn.lines,
            (std::vector<std::string>{"Couldn't find Node with id 'gone'. Node 'd' wants to connect a pin. Connection is ignored...",
                                      "Output or inputpin not found: src.nope -> e.x; Connection ignored...",
                                      "Output or inputpin not found: src.out -> e.y; Connection ignored...",
                                      "Output or inputpin not found: src.typo -> f.x; Connection ignored..."}));
  // Each dropped connection is removed from the reader's inputs. No output pin is made on src for
  // a missing name, so only "out" is left.
  for (const char* name : {"d", "e", "f"}) EXPECT_TRUE(f.c.nodes[name]->inputs.empty()) << name;
  ASSERT_EQ(f.c.nodes["src"]->output_pins.size(), 1u);
  EXPECT_EQ(f.c.nodes["src"]->output_pins[0].key, "out");
}

TEST(Compiler, ConsumersFollowReaderNameThenPinOrder) {
  fixture f;
  // b lists y before x, and a comes after b in the model. The consumers still come out as a.x,
  // b.x, b.y.
  f.compile(model({expr("src", "1"), expr("b", "x+y", "{" + in("y", "src") + "," + in("x", "src") + "}"), expr("a", "x", "{" + in("x", "src") + "}")}));
  std::string got;
  for (auto& c : f.c.nodes["src"]->output_pins["out"].consumers) got += c.node + "." + c.pin + " ";
  EXPECT_EQ(got, "a.x b.x b.y ");
}

// A block of many pins, every one connected and given a default value, compiles with each
// connection linked and bound; a connection to a pin it lacks and a default value of one
// are still reported, once each, and the dropped connection is no reader of its source.
TEST(Compiler, ABlockOfManyPinsCompilesWithEachLinked) {
  fixture f;
  // With 5000 pins, the test's running time depends on how the connections of one block are
  // linked.
  const size_t n = 5000;
  std::string names, inputs, defaults;
  for (size_t i = 0; i < n; ++i) {
    const std::string pin = "x" + std::to_string(i);
    names += (i ? "," : "") + pin;
    inputs += in(pin, "src") + ",";
    // Each pin gets a connection from src.out and the default "1". The trailing commas are closed
    // by the extra input "y" and the extra default "z", which the block does not have.
    defaults += "\"" + pin + "\":\"1\",";
  }
  f.compile(model({expr("src", "1"), node("g", "function", "{\"function\":\"sum\",\"inputs\":\"" + names + "\"}",
                                         "{" + inputs + in("y", "src") + "}",
                                         ",\"default_values\":{" + defaults + "\"z\":\"2\"}")}));
  EXPECT_FALSE(f.c.error);
  ASSERT_EQ(f.c.nodes["src"]->output_pins["out"].consumers.size(), n);
  // Pins are ordered by name as text, so "x999" sorts after "x4999" and comes last.
  EXPECT_EQ(f.c.nodes["src"]->output_pins["out"].consumers[n - 1].pin, "x999");  // pin name order
  EXPECT_EQ(f.c.nodes["g"]->inputs.size(), n);
  // Every input pin is bound to the same shared src block.
  for (const auto& pin : f.c.nodes["g"]->input_pins) ASSERT_EQ(pin.value.attachment, f.c.nodes["src"]) << pin.key;
  ASSERT_EQ(f.warn.lines.size(), 2u);
  // The warning lists all 5000 inputs, so only its start is compared: rfind at position 0 returns
  // 0 only for a prefix match.
  EXPECT_EQ(f.warn.lines[0].rfind("Default value \"2\" of input \"z\" is ignored: the block has no such input; its "
                                  "inputs are x0, x1, x2,",
                                  0),
            0u);
  EXPECT_EQ(f.warn.lines[1], "Output or inputpin not found: src.out -> g.y; Connection ignored...");
}

TEST(Compiler, EmptyModelStillWritesTheModelFiles) {
  fixture f;
  // A model with no "nodes" member at all.
  f.compile("{}");
  EXPECT_FALSE(f.c.error);
  EXPECT_TRUE(f.c.raster_names.empty());
  // Even with no blocks, compile_info lists the model's two headers and its source, with no
  // libraries.
  EXPECT_EQ(f.c.compile_info.dump(),
            R"({"libs":[],"headers":["model/model.h","model/parameters_and_shared_data.h"],"sources":["model/model.cpp"]})");
  const std::string h = f.file("model.h");
  // The raster and signal arrays are emitted with length zero and empty initializers.
  EXPECT_NE(h.find("  vesk::rt::raster* raster_array[0] = {  };\n"), std::string::npos) << h;
  EXPECT_NE(h.find("  vesk::rt::signal_exporter signal_array[0] = {\n    \n  };\n"), std::string::npos) << h;
  EXPECT_NE(f.file("model.cpp").find("model::model()\n  \n{\n};\n"), std::string::npos) << f.file("model.cpp");
  ASSERT_FALSE(f.debug.lines.empty());
  // The last debug line marks the end of the compile.
  EXPECT_EQ(f.debug.lines.back().rfind("finished: ", 0), 0u);
}

TEST(Compiler, FindRasterIndexNamesAMissingRaster) {
  fixture f;
  f.c.raster_names = {"r10ms", "r1s"};
  // The index is the name's position in raster_names. An unknown name throws with the name in the
  // message.
  EXPECT_EQ(f.c.find_raster_index("r1s"), 1u);
  expect_throw_what<std::runtime_error>([&] { f.c.find_raster_index("r5ms"); }, "Raster with name r5ms not found");
}

/// A class node of typed pins and a function node, for connections of known types.
const char* const typed_nodes_h = R"(#pragma once
//@node: auto
class ctl {
 public:
  double in_e = 0;
  int in_n = 0;
  unsigned in_k = 0;
  double out_u = 0;
  long out_count = 0;
  void tick() {}
};
//@node: auto
int sat(double in_x);
)";

/// The warning about a narrowing connection.
std::string narrowing(const std::string& from, const std::string& to, const std::string& from_type,
                      const std::string& to_type) {
  // This is the exact warning text that a narrowing connection must produce, so each row can list
  // the warnings it expects.
  return "Connection " + from + " -> " + to + " narrows " + from_type + " to " + to_type + ": " + to_type +
         " cannot hold every value of " + from_type + "; the model is built, and C++ converts each value";
}

TEST(Compiler, ConnectionsThatNarrowAreNamedAndStillBuilt) {
  const std::string ctl = R"({"class":"ctl","prj":"prj"})";
  const auto c = [&](const std::string& name, const std::string& inputs = "{}") {
    // A block of class ctl. Pins are named without the in_ or out_ prefix, so "u" reads out_u.
    return node(name, "class", ctl, inputs);
  };
  const auto sat = [](const std::string& name, const std::string& inputs = "{}") {
    return node(name, "func", R"({"func":"sat","prj":"prj"})", inputs);
  };
  const auto rt = [](const std::string& name, const std::string& type, const std::string& inputs,
                     const std::string& more = "") {
    // A rate transition whose "data_type" sets the type of both its in and its out.
    return base(name, "rt", inputs, ",\"data_type\":\"" + type + "\"" + more);
  };
  struct row {
    const char* what;
    std::vector<std::string> nodes;
    std::vector<std::string> warnings;
  };
  const row rows[] = {
      {"double into an int rate transition", {c("c"), rt("q", "int", "{" + in("in", "c", "u") + "}")},
       {narrowing("c.u", "q.in", "double", "int")}},
      {"double into a double rate transition", {c("c"), rt("q", "double", "{" + in("in", "c", "u") + "}")}, {}},
      {"double into a bool rate transition", {c("c"), rt("q", "bool", "{" + in("in", "c", "u") + "}")},
       {narrowing("c.u", "q.in", "double", "bool")}},
      {"double into a container", {c("c"), rt("q", "std::vector<int>", "{" + in("in", "c", "u") + "}",
                                              ",\"behavior\":\"fifo\",\"type_header\":\"vector\"")}, {}},
      {"a rate transition's type into a pin", {c("c"), rt("q", "long", "{}"), c("d", "{" + in("n", "q") + "}")},
       {narrowing("q.out", "d.n", "long", "int")}},
      {"long into an int delay", {c("c"), base("dl", "delay", "{" + in("in", "c", "count") + "}", ",\"data_type\":\"int\"")},
       {narrowing("c.count", "dl.in", "long", "int")}},
      {"int into a long delay", {sat("s"), base("dl", "delay", "{" + in("in", "s") + "}", ",\"data_type\":\"long\"")}, {}},
      {"long into unsigned", {c("c"), c("d", "{" + in("k", "c", "count") + "}")}, {narrowing("c.count", "d.k", "long", "unsigned")}},
      {"double into double", {c("c"), c("d", "{" + in("e", "c", "u") + "}")}, {}},
      {"a double parameter into an int pin", {base("p", "parameter"), c("c", "{" + in("n", "p", "value") + "}")},
       {narrowing("p.value", "c.n", "double", "int")}},
      {"an int parameter into a double pin",
       {base("p", "parameter", "{}", ",\"data_type\":\"int\""), c("c", "{" + in("e", "p", "value") + "}")}, {}},
      {"a function's result and argument",
       {c("c"), sat("s", "{" + in("x", "c", "u") + "}"), c("d", "{" + in("k", "s") + "}")},
       {narrowing("s.out", "d.k", "int", "unsigned")}},
      {"inputs of auto type take the source's",
       {c("c"), expr("e", "x", "{" + in("x", "c", "u") + "}"), c("d", "{" + in("n", "e") + "}")}, {}},
      {"across a subsystem's port",
       {base("s", "subsystem", "{}", ",\"nodes\":[" + c("c") + "," + base("y", "output", "{" + in("in", "c", "u") + "}") + "]"),
        rt("q", "float", "{" + in("in", "s", "y") + "}")},
       {narrowing("s.c.u", "q.in", "double", "float")}},
  };
  for (const row& r : rows) {
    fixture f;
    add_node_source(f, "prj/nodes/typed.h", typed_nodes_h);
    f.compile(model(r.nodes));
    // On failure, the captured error lines are printed with the row's name.
    EXPECT_FALSE(f.c.error) << r.what << ::testing::PrintToString(f.err.lines);
    EXPECT_EQ(f.warn.lines, r.warnings) << r.what;
    // Narrowing only warns; the model source is still written.
    EXPECT_FALSE(f.file("model.cpp").empty()) << r.what;
  }
}

TEST(Compiler, ANodeOfAnotherProjectIsNamedWhereTheModelsOwnProjectHasOne) {
  const char* const pid_h = "#pragma once\n//@node: auto\nclass pid {\n public:\n  double in_e = 0;\n  void tick() {}\n};\n";
  const char* const sat_h = "#pragma once\n//@node: auto\ndouble sat(double in_x);\n";
  const auto pid = [](const std::string& name, const std::string& prj) {
    return node(name, "class", R"({"class":"pid","prj":")" + prj + "\"}");
  };
  struct row {
    const char* what;
    std::vector<std::string> nodes;
    // This marks the rows where a warning is expected.
    std::string warning;  // "{plant}" and "{own}" stand for the headers of the two projects
  };
  // The warning expected when a block takes class pid from project "plant" while "prj" also
  // declares pid.
  const std::string pid_line =
      "Node class \"pid\" is taken from project 'plant' ({plant}), not from the model's own project 'prj', which "
      "declares a class of that name too ({own}): the block says \"prj\": \"plant\"";
  const row rows[] = {
      {"the other project's class", {pid("a", "plant")}, pid_line},
      {"the own project's class", {pid("a", "prj")}, ""},
      {"many blocks, one line", {pid("a", "plant"), pid("b", "plant"), pid("c", "plant"), pid("d", "prj")},
       pid_line + ", as do 2 more blocks of project 'prj'"},
      {"a class only the other project has", {node("o", "class", R"({"class":"other","prj":"plant"})")}, ""},
      {"the other project's function", {node("s", "func", R"({"func":"sat","prj":"plant"})")},
       "Node function \"sat\" is taken from project 'plant' ({plant}), not from the model's own project 'prj', which "
       "declares a function of that name too ({own}): the block says \"prj\": \"plant\""},
      {"a model of the other project, referenced",
       {base("r", "reference", "{}", ",\"prj\":\"plant\",\"mdl\":\"pm\"")}, ""},
  };
  for (const row& r : rows) {
    fixture f;
    // Only the function row contains "function" in its name. That row gets sat.h in both projects;
    // every other row gets pid.h.
    const bool function = std::string(r.what).find("function") != std::string::npos;
    const std::string file = function ? "sat.h" : "pid.h", text = function ? sat_h : pid_h;
    add_node_source(f, "plant/nodes/" + file, text, "plant");
    add_node_source(f, "plant/nodes/other.h",
                    "#pragma once\n//@node: auto\nclass other {\n public:\n  void tick() {}\n};\n", "plant");
    add_node_source(f, "prj/nodes/" + file, text);
    // This is the model that the "reference" row points to by "prj" and "mdl". Its own blocks draw
    // no warning.
    f.put("plant/models/pm.vmdl", model({pid("a", "plant")}));
    f.compile(model(r.nodes));
    EXPECT_FALSE(f.c.error) << r.what << ::testing::PrintToString(f.err.lines);
    std::vector<std::string> expected;
    if (!r.warning.empty())
      expected.push_back(replace_all(replace_all(r.warning, "{plant}", f.workspace + "/plant/nodes/" + file),
                                           "{own}", f.project + "/nodes/" + file));
    EXPECT_EQ(f.warn.lines, expected) << r.what;
  }
}

}  // namespace
