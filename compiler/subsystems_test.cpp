/*
 * Tests how the compiler flattens subsystem and reference blocks into top-level blocks whose names
 * join each level with "__". They also check how it rewires connections through input and output
 * ports and records port aliases, and how it reports faults, duplicate names and recursive
 * references. Each case builds model JSON with the helpers from compiler_test_util.h and compiles
 * it in a fresh fixture. It then compares the block names, the wiring and alias strings, the
 * printed output, or the warnings, errors and thrown messages.
 */
#include <gtest/gtest.h>

#include <iostream>
#include <sstream>

#include "compiler/compiler_test_util.h"
#include "foundation/bt_exception.h"
#include "foundation/helpers.h"

using namespace compiler_test;

namespace {

/// A subsystem block holding `inner` nodes.
std::string subsystem(const std::string& name, const std::vector<std::string>& inner, const std::string& inputs = "{}",
                      const std::string& extra = "") {
  // Joins the inner node texts with commas and no trailing comma, so {A,B} gives ,"nodes":[A,B],
  // which base receives as the subsystem's extra fields.
  std::string nodes;
  for (size_t i = 0; i < inner.size(); ++i) nodes += (i ? "," : "") + inner[i];
  return base(name, "subsystem", inputs, ",\"nodes\":[" + nodes + "]", extra);
}

/// "reader<-source.pin" for every input of every block.
std::string wiring(fixture& f) {
  // One "reader.pin<-source.pin " entry per input pin, each ending in a space, in the iteration
  // order of f.c.nodes; the expected strings below depend on that order, and a model without
  // inputs gives "".
  std::string out;
  for (auto& [name, n] : f.c.nodes)
    for (auto& [pin, c] : n->inputs) out += name + "." + pin + "<-" + c.node + "." + c.pin + " ";
  return out;
}

std::string aliases(fixture& f) {
  std::string out;
  // Each alias as "key=value " with a trailing space; an unfed input port has the value ".", as
  // the fourth row expects.
  for (auto& [k, v] : f.c.signal_names) out += k + "=" + v + " ";
  return out;
}

TEST(Subsystems, AreFlattenedAndRewired) {
  struct row {
    const char* what;
    std::vector<std::string> nodes;
    const char* blocks;
    const char* wiring;
    const char* aliases;
  };
  // Rows read as: a label, the model's nodes, then the expected blocks, wiring and aliases. In the
  // second row c reads s.y, whose output block y reads k, so c is wired to s__k.out and the alias
  // s.y=s.k.out keeps the dotted names; the input and output blocks themselves never appear among
  // the blocks.
  const row rows[] = {
      {"inner connections follow the new names",
       {subsystem("s", {expr("a", "1"), expr("b", "x", "{" + in("x", "a") + "}")})},
       "s__a s__b", "s__b.x<-s__a.out ", ""},
      {"an output port is read from its inner source",
       {subsystem("s", {expr("k", "1"), base("y", "output", "{" + in("in", "k") + "}")}),
        expr("c", "x", "{" + in("x", "s", "y") + "}")},
       "c s__k", "c.x<-s__k.out ", "s.y=s.k.out "},
      {"an input port is bypassed to its outer source",
       {expr("src", "1"), subsystem("s", {base("x", "input"), expr("m", "v", "{" + in("v", "x") + "}")}, "{" + in("x", "src") + "}")},
       "s__m src", "s__m.v<-src.out ", "s.x=src.out "},
      {"an unfed input port maps to a lone dot",
       {subsystem("s", {base("x", "input"), expr("m", "v", "{" + in("v", "x") + "}")})},
       "s__m", "", "s.x=. "},
      {"nested subsystems get nested names and aliases",
       {expr("src", "1"),
        subsystem("s", {base("x", "input"), subsystem("t", {base("y", "input"), expr("a", "v", "{" + in("v", "y") + "}"), base("o", "output", "{" + in("in", "a") + "}")}, "{" + in("y", "x") + "}"),
                        base("r", "output", "{" + in("in", "t", "o") + "}")},
                  "{" + in("x", "src") + "}"),
        expr("c", "v", "{" + in("v", "s", "r") + "}")},
       "c s__t__a src", "c.v<-s__t__a.out s__t__a.v<-src.out ",
       "s.r=s.t.a.out s.t.o=s.t.a.out s.t.y=src.out s.x=src.out "},
      {"a subsystem feeding another subsystem",
       {subsystem("p", {expr("k", "1"), base("o", "output", "{" + in("in", "k") + "}")}),
        subsystem("q", {base("i", "input"), expr("m", "v", "{" + in("v", "i") + "}")}, "{" + in("i", "p", "o") + "}")},
       "p__k q__m", "q__m.v<-p__k.out ", "p.o=p.k.out q.i=p.k.out "},
      {"a top-level output block disappears",
       {expr("k", "1"), base("o", "output", "{" + in("in", "k") + "}"), expr("c", "v", "{" + in("v", "o") + "}")},
       "c k", "c.v<-k.out ", ""},
  };
  for (const row& r : rows) {
    fixture f;
    f.compile(model(r.nodes));
    std::string blocks;
    // Single spaces between names and none at the end, to match r.blocks exactly.
    for (auto& n : f.node_names()) blocks += (blocks.empty() ? "" : " ") + n;
    EXPECT_EQ(blocks, r.blocks) << r.what;
    EXPECT_EQ(wiring(f), r.wiring) << r.what;
    EXPECT_EQ(aliases(f), r.aliases) << r.what;
  }
}

// The commented-out subsystem is not expanded, so c's connection to s.y finds no s.k, is dropped
// with one warning, and c is the only block left.
TEST(Subsystems, CommentedOutSubsystemsLeaveTheirReadersUnconnected) {
  fixture f;
  f.compile(model({subsystem("s", {expr("k", "1"), base("y", "output", "{" + in("in", "k") + "}")}, "{}", ",\"comment_out\":true"),
                   expr("c", "x", "{" + in("x", "s", "y") + "}")}));
  EXPECT_EQ(f.node_names(), std::vector<std::string>{"c"});
  EXPECT_EQ(f.warn.lines, std::vector<std::string>{"Couldn't find Node with id 's.k'. Node 'c' wants to connect a pin. Connection is ignored..."});
}

TEST(Subsystems, AnUnfedPortIsNamedAsAnUnconnectedInput) {
  // Port x of s feeds port u of s.t: unfed, x alone is named, and the block reading u.
  for (const bool fed : {false, true}) {
    std::ostringstream out;
    // Captures what the compiler prints to std::cout; the old buffer is put back before the checks
    // so their output reaches the console again.
    std::streambuf* const was = std::cout.rdbuf(out.rdbuf());
    fixture f;
    f.compile(model({expr("src", "1"),
                     subsystem("s", {base("x", "input"), subsystem("t", {base("u", "input"), expr("e", "v", "{" + in("v", "u") + "}")},
                                                                    "{" + in("u", "x") + "}")},
                               fed ? "{" + in("x", "src") + "}" : "{}")}));
    std::cout.rdbuf(was);
    EXPECT_EQ(f.warn.lines, std::vector<std::string>{});
    // Fed, both ports resolve to src.out and nothing is printed. Unfed, the port s.x and the inner
    // pin s.t.e.v that reads it through u are each printed, with a space before the newline.
    EXPECT_EQ(out.str(), fed ? "" : "not connected input: s.x \nnot connected input: s.t.e.v \n");
  }
}

// The reference's prj and mdl fields select lib/models/gain.vmdl; its blocks are prefixed with the
// reference's name like a subsystem's, so g becomes r__g and its input u is bypassed to src.
TEST(Subsystems, ReferencesLoadTheModelFromTheWorkspace) {
  fixture f;
  f.put("lib/models/gain.vmdl", model({base("u", "input"), expr("g", "v*2", "{" + in("v", "u") + "}"), base("y", "output", "{" + in("in", "g") + "}")}));
  f.compile(model({expr("src", "3"), base("r", "reference", "{" + in("u", "src") + "}", ",\"prj\":\"lib\",\"mdl\":\"gain\""),
                   expr("c", "v", "{" + in("v", "r", "y") + "}")}));
  EXPECT_FALSE(f.c.error);
  EXPECT_EQ(wiring(f), "c.v<-r__g.out r__g.v<-src.out ");
}

TEST(Subsystems, FaultsThrowWithTheSubsystemAndPort) {
  struct row {
    const char* what;
    std::vector<std::string> nodes;
    const char* message;
  };
  const row rows[] = {
      {"reading an output the subsystem lacks",
       {subsystem("s", {expr("k", "1")}), expr("c", "x", "{" + in("x", "s", "nope") + "}")},
       "Subsystem s has no output with name nope"},
      {"feeding a port the subsystem lacks",
       {expr("src", "1"), subsystem("s", {base("x", "input")}, "{" + in("gone", "src") + "}")},
       "Subsystem s has no input with name gone"},
      {"feeding a subsystem without any port",
       {expr("src", "1"), subsystem("s", {expr("k", "1")}, "{" + in("x", "src") + "}")},
       "Subsystem s has no input with name x"},
      {"a subsystem feeding a missing port of another",
       {subsystem("p", {expr("k", "1"), base("o", "output", "{" + in("in", "k") + "}")}),
        subsystem("q", {expr("m", "1")}, "{" + in("i", "p", "o") + "}")},
       "Subsystem q has no input with name i"},
      {"a nested subsystem is named as the user wrote it",
       {subsystem("o", {subsystem("s", {expr("k", "1")}), expr("c", "x", "{" + in("x", "s", "nope") + "}")})},
       "Subsystem o.s has no output with name nope"},
  };
  for (const row& r : rows) {
    fixture f;
    // Passes only if compiling throws vesk::util::bt_exception whose message matches r.message;
    // the last row shows that the nested subsystem is named by its dotted path o.s, not by a
    // flattened name.
    expect_throw_what<vesk::util::bt_exception>([&] { f.compile(model(r.nodes)); }, r.message);
  }
}

TEST(Subsystems, BlockNamesAreUniquePerLevelOrNoCodeIsWritten) {
  // top.substr(3) drops the leading " in", so "of" + top.substr(3) reads "of model file
  // <ws>/prj/models/m.vmdl".
  const std::string dup = "Duplicate block name ", top = " in model file <ws>/prj/models/m.vmdl",
                    lib = "model file <ws>/lib/models/dup.vmdl";
  // Each row pairs the nodes with the expected error lines. In the first row a appears three times
  // and b twice, yet each name is reported once. The fourth row repeats k on three levels without
  // error, and the last two show a flattened name such as s__a colliding after expansion.
  const std::pair<std::vector<std::string>, std::vector<std::string>> rows[] = {
      {{expr("a", "1"), expr("a", "2"), expr("b", "3"), expr("a", "4"), expr("b", "5")}, {dup + "'a'" + top, dup + "'b'" + top}},
      {{subsystem("s", {subsystem("t", {expr("k", "1"), expr("k", "2")})})}, {dup + "'k' in subsystem 's.t' of" + top.substr(3)}},
      {{base("r", "reference", "{}", ",\"prj\":\"lib\",\"mdl\":\"dup\"")}, {dup + "'k' in " + lib, dup + "'q' in subsystem 'inner' of " + lib}},
      {{expr("k", "1"), subsystem("s", {expr("k", "2"), subsystem("t", {expr("k", "3")})})}, {}},  // one name per level
      // An inner block's new name taken by a top-level block, or by another expansion.
      {{expr("s__a", "2"), subsystem("s", {expr("a", "1")})},
       {dup + "'s__a' after subsystem expansion: block 's__a'" + top + " and block 'a' in subsystem 's' of" + top.substr(3)}},
      {{subsystem("s__t", {expr("a", "1")}), subsystem("s", {expr("t__a", "2")})},
       {dup + "'s__t__a' after subsystem expansion: block 't__a' in subsystem 's' of" + top.substr(3) +
        " and block 'a' in subsystem 's__t' of" + top.substr(3)}},
  };
  for (const auto& [nodes, errors] : rows) {
    fixture f;
    // Written for every row so the third row's reference can load dup.vmdl; model_file fixes the
    // path the messages name.
    f.put("lib/models/dup.vmdl", model({expr("k", "1"), expr("k", "2"), subsystem("inner", {expr("q", "1"), expr("q", "2")})}));
    f.c.model_file = f.workspace + "/prj/models/m.vmdl";
    f.compile(model(nodes));
    std::vector<std::string> want;
    for (const std::string& e : errors) want.push_back(replace_all(e, "<ws>", f.workspace));
    EXPECT_EQ(f.err.lines, want) << model(nodes);
    // No files are written exactly when errors were reported.
    EXPECT_EQ(f.c.files.empty(), !want.empty()) << model(nodes);
  }
}

TEST(Subsystems, AModelInsideItselfIsARecursion) {
  const std::string ref_loop = base("r", "reference", "{}", ",\"prj\":\"prj\",\"mdl\":\"loop\"");
  const std::string ref_b = base("r", "reference", "{}", ",\"prj\":\"prj\",\"mdl\":\"b\"");
  const std::string message = "Resolve subsystems timeout... There may be a recursion. Last referenced model that was resolved: ";
  // One compiler per compile, as in a build.
  // The message names each block of the cycle with its model file.
  const std::string in = "' in model file <ws>/prj/models/";
  // The first pair is a model that references itself. In the second the top references b, b
  // references a and a references b, so the message lists both blocks of the cycle, each with its
  // model file.
  for (const auto& [top, last] :
       {std::pair{ref_loop, "prj/models/loop. The models reference each other: block 'r" + in + "loop.vmdl references prj/models/loop"},
        std::pair{ref_b, "prj/models/b. The models reference each other: block 'r" + in + "b.vmdl references prj/models/a, "
                         "block 'r" + in + "a.vmdl references prj/models/b"}}) {
    fixture f;
    f.put("prj/models/loop.vmdl", model({ref_loop, expr("pad", "1")}));
    f.put("prj/models/a.vmdl", model({ref_b}));
    f.put("prj/models/b.vmdl", model({base("r", "reference", "{}", ",\"prj\":\"prj\",\"mdl\":\"a\"")}));
    // The init-captures name the structured bindings, which a lambda cannot capture directly
    // before C++20.
    expect_throw_what<vesk::util::bt_exception>([&, &top = top, &last = last] { f.compile(model({top})); },
                                                 message + replace_all(last, "<ws>", f.workspace));
  }

  // The same model used twice, side by side and nested in another, is no recursion.
  fixture g;
  g.put("prj/models/leaf.vmdl", model({expr("k", "1")}));
  g.put("prj/models/pair.vmdl", model({base("l1", "reference", "{}", ",\"prj\":\"prj\",\"mdl\":\"leaf\""),
                                      base("l2", "reference", "{}", ",\"prj\":\"prj\",\"mdl\":\"leaf\"")}));
  g.compile(model({base("p", "reference", "{}", ",\"prj\":\"prj\",\"mdl\":\"pair\""),
                   base("q", "reference", "{}", ",\"prj\":\"prj\",\"mdl\":\"leaf\"")}));
  EXPECT_FALSE(g.c.error);
  // The same leaf model expanded three times gives three distinct flattened blocks, one per path
  // of references.
  EXPECT_EQ(g.node_names(), (std::vector<std::string>{"p__l1__k", "p__l2__k", "q__k"}));
}

}  // namespace
