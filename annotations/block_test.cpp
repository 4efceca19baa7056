/*
 * Tests the node descriptions: their JSON form (key order, defaults, lenient reading and
 * failures), the round trip that drops fields outside JSON, parameter::update_form and is_string,
 * the order in which get_var_type searches a node's calls, and what copying and moving a class
 * node keep. sample_class builds one class node from kSampleClassJson and adds non-JSON fields, so
 * each test can tell which fields survive.
 */
#include "annotations/block.h"

#include <gtest/gtest.h>

#include <utility>

#include "foundation/bt_exception.h"

namespace vesk::annotations {
namespace {

TEST(NodeJson, DefaultsKeyOrderAndEmptyLists) {
  // Empty description lists are written as null but string lists as [], line_nr carries six
  // decimals, and a class node puts "project" before "name".
  EXPECT_EQ(block_class().to_json().dump(),
            R"({"class":"","has_raster_interval_var":false,"has_node_name_var":false,)"
            R"("project":"","name":"","header":"","nspace":"","info":"","raster":"auto",)"
            R"("file_name":"","line_nr":0.000000,"inputs":null,"outputs":null,"parameters":null,)"
            R"("constants":null,"libs":[],"additional_files":[],)"
            R"("construct":{"method_name":"","args":null,"return_to":"","return_type":""},)"
            R"("init_calls":null,"tick_calls":null,"final_calls":null})");
  EXPECT_TRUE(block_base().to_json().is_null());
}

// Sets every JSON key of a class node; tests compare dumps against this exact text, so its key
// order must match the link order.
const char kSampleClassJson[] =
    R"({"class":"pid","has_raster_interval_var":true,"has_node_name_var":false,)"
    R"("project":"p1","name":"PID","header":"pid.h","nspace":"ctl::","info":"i","raster":"r10ms",)"
    R"("file_name":"/x/pid.h","line_nr":7.000000,)"
    R"("inputs":[{"name":"e","var_name":"in_e","type":"double","default":"0","is_member":true}],)"
    R"("outputs":[{"name":"u","var_name":"out_u","type":"double","is_member":true}],)"
    R"("parameters":[{"name":"kp","var_name":"param_kp","form":"text","type":"double",)"
    R"("opts":"","default":"1.5"}],)"
    R"("constants":[{"name":"n","var_name":"n","value":"4"}],)"
    R"("libs":["m","pthread"],"additional_files":["/x/pid.cpp"],)"
    R"("construct":{"method_name":"","args":[{"name":"n","type":"","default_val":""}],)"
    R"("return_to":"","return_type":""},)"
    R"("init_calls":[{"method_name":"reset","args":null,"return_to":"","return_type":""}],)"
    R"("tick_calls":[{"method_name":"step","args":[{"name":"e","type":"double","default_val":""}],)"
    R"("return_to":"u","return_type":"double"}],"final_calls":null})";

/// A class node with every kind of field set, including those outside the JSON form.
block_class sample_class() {
  block_class c(vesk::json::parse(kSampleClassJson));
  // src_line, poll_calls and pin_names are outside the JSON form, so they show what a rebuild from
  // JSON drops and a copy keeps.
  c.src_line = 7;
  c.inputs[0].src_line = 9;
  c.poll_calls.push_back(c.init_calls[0]);
  c.pin_names["e"] = "";
  return c;
}

TEST(NodeJson, RoundTripKeepsJsonFieldsOnly) {
  block_class back(sample_class().to_json());
  EXPECT_EQ(back.to_json().dump(), kSampleClassJson);
  EXPECT_EQ(back.src_line + back.inputs[0].src_line, 0u);
  EXPECT_TRUE(back.poll_calls.empty() && back.pin_names.empty() && !back.not_found);
}

TEST(NodeJson, LenientReaders) {
  auto cls = [](const char* text) { return block_class(vesk::json::parse(text)); };
  EXPECT_EQ(cls(R"({"class":"a"})").raster, "auto");
  EXPECT_EQ(cls(R"({"raster":"r10ms"})").raster, "r10ms");
  // Lists given as objects are read as their member values in member order ("b" before "a"); a
  // non-object element gets all defaults, and a number in a string list keeps its written text.
  block_class c = cls(R"({"inputs":{"b":{"name":"x"},"a":{"name":"y"}},"outputs":["x"],)"
                      R"("libs":["m",3],"additional_files":{"k":"a.cpp"}})");
  ASSERT_EQ(c.inputs.size(), 2u);  // an object's member values in member order
  EXPECT_EQ(c.inputs[0].name + c.inputs[1].name, "xy");
  ASSERT_EQ(c.outputs.size(), 1u);  // an element that is no object has all defaults
  EXPECT_EQ(c.outputs[0].to_json().dump(), output().to_json().dump());
  EXPECT_EQ(c.libs, (std::vector<std::string>{"m", "3"}));  // a number as it was written
  EXPECT_EQ(c.additional_files, std::vector<std::string>{"a.cpp"});

  block_class s = sample_class();
  vesk::json scalars = vesk::json::parse(R"({"inputs":"abc","outputs":5})");
  // Reading into an existing node: a scalar where a list belongs empties it, while an absent key
  // leaves its field unchanged.
  s.from_json(scalars);
  EXPECT_TRUE(s.inputs.empty() && s.outputs.empty());
  EXPECT_EQ(s.parameters.size(), 1u);  // absent key: unchanged
  EXPECT_THROW(cls(R"({"libs":[true]})"), vesk::util::bt_exception);
  EXPECT_THROW(cls(R"({"name":{}})"), vesk::util::bt_exception);
}

TEST(Parameter, UpdateFormAndIsString) {
  const std::vector<std::vector<std::string>> cases = {
      // type, default before, form, default after
      {"double", "", "text", ""},             {"bool", "", "checkbox", "false"},
      {"bool", "true", "checkbox", "true"},   {"Bool", "", "text", ""},
      {"std::string", "\"abc\"", "text", "abc"}, {"const char*", "", "text", ""},
      {"int", "\"ab", "text", "a"},           {"int", "\"\"", "text", ""},
      {"std::string_view", "\"\"", "text", ""}, {"int", "3", "text", "3"},
  };
  for (const auto& c : cases) {
    parameter p;
    p.type = c[0];
    p.default_val = c[1];
    // The form starts as "slider" to show update_form overwrites it; only the exact type "bool"
    // gets a checkbox, with an empty default becoming "false".
    p.form = "slider";
    p.update_form();
    EXPECT_EQ(p.form + "|" + p.default_val, c[2] + "|" + c[3]) << c[0] << " / " << c[1];
    // A text stays a text once its quotes are gone, whatever its type is called.
    if (!c[1].empty() && c[1][0] == '"') {
      EXPECT_TRUE(p.is_string()) << c[0] << " / " << c[1];
    }
  }
  // Plain char and char arrays are not texts, while character pointers and std::string_view are; a
  // default starting with a quote makes any type a text.
  const std::pair<const char*, bool> types[] = {
      {"char", false},        {"char[8]", false},         {"unsigned char*", true},
      {"char * const", true}, {"std::string_view", true}, {"wchar_t*", true},
  };
  for (const auto& [type, expected] : types) {
    parameter p;
    p.type = type;
    EXPECT_EQ(p.is_string(), expected) << type;
    p.default_val = "\"x";
    EXPECT_TRUE(p.is_string()) << type;
  }
}

TEST(VarType, SearchOrder) {
  block_class c;
  // y is an int init argument and the return target of a tick call with an empty type, so the
  // search passes that empty answer and finds "int"; w appears only in construct and poll calls,
  // which are not searched.
  c.init_calls.emplace_back();
  c.init_calls[0].args.emplace_back("y", "int", "");
  c.tick_calls.resize(2);
  c.tick_calls[0].return_to = "y";  // an empty return type falls through to the next call
  c.construct.args.emplace_back("w", "long", "");
  c.poll_calls.push_back(c.construct);
  EXPECT_EQ(c.get_var_type("y") + "|" + c.get_var_type("w"), "int|");  // not construct or poll
  c.tick_calls[0].return_type = "double";  // tick calls come before init calls
  EXPECT_EQ(c.get_var_type("y"), "double");
  block_function f;
  f.function.return_type = "double";
  EXPECT_EQ(f.get_var_type(""), "double");  // an empty return_to matches the empty name
}

TEST(Copies, CopyKeepsEverythingMoveEmpties) {
  block_class c = sample_class();
  c.not_found = true;
  // A copy keeps the non-JSON fields too: not_found, pin_names, poll_calls and each src_line.
  block_class copy(c);
  EXPECT_EQ(copy.to_json().dump(), kSampleClassJson);
  EXPECT_TRUE(copy.not_found && copy.pin_names.count("e") && copy.poll_calls.size() == 1);
  EXPECT_EQ(copy.inputs[0].src_line, 9u);

  block_class moved(std::move(c));
  EXPECT_EQ(moved.to_json().dump(), kSampleClassJson);
  // NOLINTNEXTLINE(bugprone-use-after-move): the moved-from state is what is tested
  EXPECT_EQ(c.class_name + c.name + c.raster, "");
  EXPECT_TRUE(c.inputs.empty() && c.libs.empty() && c.tick_calls.empty() && c.poll_calls.empty() &&
              c.pin_names.empty() && c.construct.args.empty());
  EXPECT_EQ(c.line_nr, 7);
  EXPECT_EQ(c.src_line, 7u);
}

}  // namespace
}  // namespace vesk::annotations
