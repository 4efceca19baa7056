// Node headers against g++: generated headers of many forms are built by vesk-cli with
// no value given to any parameter, and every member of every block's object must hold
// what g++ gives the same member of the same header, unless vesk-cli named the header
// line. VESK_GXX_SEED, VESK_GXX_COUNT, VESK_GXX_ALL_FORMS, VESK_GXX_VERBOSE (every
// finding and every node refused at its line), VESK_GXX_KEEP (a folder that keeps the
// projects) and VESK_GXX_PROGRAM (another vesk-cli) make a longer run of the same test
// (tools/node_gxx_diff.sh).

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <string>

#include <gtest/gtest.h>

#include "cli/cli_test_util.h"
#include "cli/node_gxx_diff.h"

namespace {

using gxx_diff::node_case;
using gxx_diff::node_kind;

bool have_gxx() { return std::system("command -v g++ >/dev/null 2>&1") == 0; }

size_t env_number(const char* name, size_t fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::stoul(v) : fallback;
}

// The run finds what it is meant to find: a member that differs between two objects of
// one class is a silent difference, an equal one is not, g++ stopping on the generated
// code is a failure too, and a node vesk-cli refuses at its line is loud.
TEST(NodeGxx, RunTellsEqualLoudAndSilent) {
  if (!have_gxx()) GTEST_SKIP() << "g++ is not installed";
  struct row {
    const char* what;
    node_kind kind;
    const char* text;  // the node starts on line 3
    std::vector<std::string> members;
    size_t equal, loud, silent;
  };
  const row rows[] = {
      {"equal", node_kind::auto_class,
       "#pragma once\n#include <string>\n/* @node: auto */\nclass c0 {\n public:\n  double param_k = 2.5;\n"
       "  std::string param_t = \"a\\tb\";\n  void tick() {}\n};\n",
       {"param_k", "param_t"}, 2, 0, 0},
      {"each object counts anew: differs", node_kind::auto_class,
       "#pragma once\ninline int made_0 = 0;\n/* @node: auto */\nclass c0 {\n public:\n  int param_n = ++made_0;\n"
       "  void tick() {}\n};\n",
       {"param_n"}, 0, 0, 1},
      {"g++ stops on the generated object (an explicit constructor)", node_kind::auto_class,
       "#pragma once\n\n/* @node: auto */\nclass c0 {\n public:\n  explicit c0() {}\n  double param_k = 1;\n"
       "  void tick() {}\n};\n",
       {"param_k"}, 0, 0, 1},
      {"refused at its line", node_kind::annotated_function,
       "#pragma once\n\n/**\n * @node: function\n * @input: a\n */\ndouble f0(double a, double);\n", {}, 0, 2, 0},
  };
  for (const row& r : rows) {
    node_case n;
    n.kind = r.kind;
    n.file = "h0000.h";
    n.text = r.text;
    n.name = r.kind == node_kind::auto_class ? "c0" : "f0";
    n.node_line = 3;
    n.last_line = static_cast<int>(std::count(n.text.begin(), n.text.end(), '\n'));
    n.return_type = "double";
    if (r.kind == node_kind::annotated_function) n.args = {{"double", "a", "a", false}, {"double", "", "", false}};
    for (const std::string& m : r.members) n.members.push_back({m, "row", {6}});
    temp_dir t;
    std::string log;
    const gxx_diff::summary s = gxx_diff::run({n}, t.path, cli_test::program(), 10, log);
    EXPECT_EQ(r.equal, s.equal) << r.what << "\n" << log;
    EXPECT_EQ(r.loud, s.loud) << r.what << "\n" << log;
    EXPECT_EQ(r.silent, s.silent.size()) << r.what << "\n" << log;
  }
}

TEST(NodeGxx, GeneratedHeadersGiveGxxValues) {
  if (!have_gxx()) GTEST_SKIP() << "g++ is not installed";
  const auto seed = static_cast<uint32_t>(env_number("VESK_GXX_SEED", 54));
  const size_t count = env_number("VESK_GXX_COUNT", 400);
  const bool all_forms = env_number("VESK_GXX_ALL_FORMS", 0) != 0;
  const std::vector<node_case> nodes = gxx_diff::generate_nodes(seed, count, 0, all_forms);
  temp_dir t;
  // VESK_GXX_KEEP names a folder that keeps the projects for a look afterwards.
  const char* keep = std::getenv("VESK_GXX_KEEP");
  const std::filesystem::path root = keep && *keep ? std::filesystem::path(keep) : t.path;
  std::string log;
  // VESK_GXX_PROGRAM runs the same headers through another build of vesk-cli.
  const char* other = std::getenv("VESK_GXX_PROGRAM");
  const std::filesystem::path program = other && *other ? std::filesystem::path(other) : cli_test::program();
  const gxx_diff::summary s = gxx_diff::run(nodes, root, program, 100, log);
  size_t kinds[4] = {};
  for (const node_case& n : nodes) ++kinds[static_cast<int>(n.kind)];
  std::cout << "node headers against g++: seed " << seed << ", " << s.headers << " headers (" << kinds[0]
            << " automatic classes, " << kinds[1] << " automatic functions, " << kinds[2] << " annotated classes, "
            << kinds[3] << " annotated functions), " << s.members
            << " members: " << s.equal << " equal, " << s.loud << " named at their line, " << s.silent.size()
            << " silent differences\n";
  for (const auto& [form, n] : s.silent_by_form) std::cout << "  silent: " << form << ": " << n << "\n";
  if (env_number("VESK_GXX_VERBOSE", 0) != 0) std::cout << log;
  EXPECT_EQ(count, s.headers);
  // Most members hold their declaration's value untouched; a run that compares nothing proves nothing.
  EXPECT_GT(s.equal, s.members / 2) << log;
  EXPECT_TRUE(s.silent.empty()) << log;
}

}  // namespace
