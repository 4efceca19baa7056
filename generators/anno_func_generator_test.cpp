#include "generators/anno_func_generator.h"

#include "generators/generator_test_util.h"

using namespace gen_test;

// ctl::limit(u, N, k) -> y, as the annotation parser would describe it.
const char* const limit_json = R"({"name": "limit", "project": "p1", "nspace": "ctl::", "header": "nodes/f.h",
  "raster": "r1", "file_name": "nodes/f.h", "line_nr": 12, "libs": ["m"], "additional_files": ["extra.cpp"],
  "inputs": [{"name": "a", "var_name": "a", "type": "int_a", "default": "d_a"},
             {"name": "b", "var_name": "b", "type": "int_b", "default": "d_b"}],
  "outputs": [{"name": "y", "var_name": "y", "type": "double"}],
  "constants": [{"name": "N", "var_name": "N", "value": "16"}],
  "parameters": [{"name": "k", "var_name": "k", "type": "double", "form": "text", "default": "1"},
    {"name": "on", "var_name": "on", "type": "bool", "form": "checkbox"},
    {"name": "s", "var_name": "s", "type": "std::string"}],
  "function": {"method_name": "limit", "return_to": "y", "args": [{"name": "u"}, {"name": "N"}, {"name": "k"}]}})";

struct func_fixture : ::testing::Test {
  vesk::annotations::block_lists lists;
  vesk::anno_func_generator gen{&lists};
  vesk::annotations::block_function& limit() { return lists.functions[0]; }

  void SetUp() override { lists.functions.emplace_back(vesk::json::parse(limit_json)); }
  std::string tick(const std::string& cfg_text) {
    gen.set_config(vesk::json::parse(cfg_text));
    gen.set_mappings({{{"u", "v_u"}}, {}, {{"y", "v_y"}}});
    return tick_text(gen);
  }
};

TEST_F(func_fixture, call_arguments_by_kind) {
  EXPECT_EQ(tick(R"({"func": "limit", "prj": "p1", "k": 0.5})"), "v_y = ctl::limit(v_u, 16, 0.5);\n");
  limit().function.args.clear();
  for (const char* a : {"on", "s", "missing"}) limit().function.args.emplace_back(a);
  EXPECT_EQ(tick(R"({"func": "limit", "prj": "p1", "on": "1", "s": "x\"y"})"),
            "v_y = ctl::limit(true, \"x\\\"y\", Error: mapping not found);\n");
  EXPECT_TRUE(gen.cfg["on"].get_bool());  // the checkbox text became its bool
  // Without a value the checkbox and the text pass what their fields show.
  EXPECT_EQ(tick(R"({"func": "limit", "prj": "p1", "on": "yes", "s": null})"),
            "v_y = ctl::limit(false, \"\", Error: mapping not found);\n");
  // A parameter named apart from its variable is found by either.
  limit().parameters[0].name = "gain";
  limit().parameters[0].var_name = "param_k";
  limit().function.args = {vesk::annotations::call_arg("param_k"), vesk::annotations::call_arg("gain")};
  EXPECT_EQ(tick(R"({"func": "limit", "prj": "p1", "gain": 3})"), "v_y = ctl::limit(3, 3);\n");
  // Trailing parameters without a value are left to the declaration's defaults; one before
  // a passed argument is passed, with its default when the block gives none.
  limit().function.args = {vesk::annotations::call_arg("u"), vesk::annotations::call_arg("gain", "double", "1"),
                           vesk::annotations::call_arg("s", "std::string", "\"\"")};
  limit().parameters[0].default_val = "1";
  EXPECT_EQ(tick(R"({"func": "limit", "prj": "p1", "gain": "1"})"), "v_y = ctl::limit(v_u);\n");
  EXPECT_EQ(tick(R"({"func": "limit", "prj": "p1", "gain": 2})"), "v_y = ctl::limit(v_u, 2);\n");
  EXPECT_EQ(tick(R"({"func": "limit", "prj": "p1", "s": "t"})"), "v_y = ctl::limit(v_u, 1, \"t\");\n");
  // An input nothing feeds is left to its default too, where the model compiler tells.
  limit().function.args = {vesk::annotations::call_arg("u"), vesk::annotations::call_arg("a", "int_a", "2")};
  const std::pair<std::optional<std::set<std::string>>, const char*> feeds[] = {
      {std::nullopt, "v_y = ctl::limit(v_u, v_a);\n"},
      {std::set<std::string>{"u", "a"}, "v_y = ctl::limit(v_u, v_a);\n"},
      {std::set<std::string>{"u"}, "v_y = ctl::limit(v_u);\n"}};
  for (const auto& [fed, want] : feeds) {
    gen.fed_inputs = fed;
    gen.set_config(vesk::json::parse(R"({"func": "limit", "prj": "p1"})"));
    gen.set_mappings({{{"u", "v_u"}, {"a", "v_a"}}, {}, {{"y", "v_y"}}});
    EXPECT_EQ(tick_text(gen), want);
  }
  gen.fed_inputs.reset();
  // No result, no arguments, no namespace.
  limit().function = vesk::annotations::call(vesk::json::parse(R"({"method_name": "limit"})"));
  limit().nspace.clear();
  EXPECT_EQ(tick(R"({"func": "limit", "prj": "p1"})"), "limit();\n");
}

TEST_F(func_fixture, view_and_form_of_found_or_missing_function) {
  gen.set_config(vesk::json::parse(R"({"func": "limit", "prj": "p1"})"));
  EXPECT_EQ(view_json(gen),
            R"({"default_name":"limit","raster":"r1","file_name":"nodes/f.h","search_str":"limit",)"
            R"("line_nr":12.000000,"inputs":{"a":{"type":"int_a","default_value":"d_a"},"b":{"type":)"
            R"("int_b","default_value":"d_b"}},"outputs":{"y":{"type":"double","raster":"block"}}})");
  EXPECT_EQ(gen.cfg.dump(), R"({"func":"limit","prj":"p1","k":"1","on":"","s":""})");
  EXPECT_EQ(gen.get_libs(), names{"m"});
  EXPECT_EQ(gen.get_headers(), names{"nodes/f.h"});

  gen.set_config(vesk::json::parse(R"({"func": "scale", "prj": "p1"})"));
  EXPECT_EQ(view_json(gen), R"({"default_name":"scale","raster":"auto","search_str":"scale","error":true,)"
                            R"("error_string":"Node not found. Function_name: 'scale' prj: 'p1'"})");
  EXPECT_TRUE(gen.get_properties().empty() && gen.get_sources().empty());
  EXPECT_EQ(tick_text(gen), "scale();\n");
  EXPECT_EQ(vesk::anno_func_generator(nullptr).get_view_config().error_string,
            "Node not found. Function_name: '' prj: ''");
}


// What a call would pass without a value is refused before any code, beside its valid
// neighbour: a constant without "value"; a parameter that must be passed (no default in
// the declaration, or a later argument passed) with no value and a default that is none or
// names something, which the generated code cannot write as g++ reads it in the header.
TEST_F(func_fixture, values_a_call_passes_must_be_there) {
  struct row {
    const char* constant_value;
    const char* k_default;  // the parameter's default as read
    const char* k_declared;  // the argument's default in the declaration
    const char* cfg;
    std::vector<std::string> findings;
  } rows[] = {
      {"16", "1", "", R"({"func": "limit", "prj": "p1", "k": 0.5})", {}},
      {"", "1", "", R"({"func": "limit", "prj": "p1", "k": 0.5})",
       {"Constant 'N' of function \"limit\" (nodes/f.h:6) has no value: give it one with the key \"value\" "
        "(@constant: N; value: ...)"}},
      {"16", "1", "", R"({"func": "limit", "prj": "p1", "k": ""})", {}},
      {"16", "", "", R"({"func": "limit", "prj": "p1", "k": ""})",
       {"Parameter 'k' of function \"limit\" (nodes/f.h:12) has no value, and the call limit() passes it: "
        "give the block a value for it"}},
      {"16", "kGain", "", R"({"func": "limit", "prj": "p1"})",
       {"Parameter 'k' of function \"limit\" (nodes/f.h:12) has no value, and the call limit() passes it: "
        "its default kGain names what only the header's scope knows; give the block a value for it"}},
      {"16", "kGain", "kGain", R"({"func": "limit", "prj": "p1"})", {}},
      {"16", "kGain", "", R"({"func": "limit", "prj": "p1", "k": "ctl::kGain"})", {}},
  };
  for (const row& r : rows) {
    limit().constants[0].value = r.constant_value;
    limit().constants[0].src_line = 6;
    limit().parameters[0].default_val = r.k_default;
    limit().function.args[2].default_val = r.k_declared;
    gen.set_config(vesk::json::parse(r.cfg));
    std::vector<std::string> findings;
    for (const vesk::config_warning& c : gen.check_config())
      if (c.error) findings.push_back(c.subject + " " + c.outcome);
    EXPECT_EQ(findings, r.findings) << r.cfg << " " << r.k_default;
  }
}
