/*
 * Tests for sm_generator. A fixture configures a block named "blink", maps its object member and
 * calls write_init, which fills the files map with the generated header and source before writing
 * the init call. The cases compare the example machine's output with golden text and check state
 * numbering, left-out states, duplicate names and the escaping of state names. Others check the
 * property form and the view read from the state variables. The last case compiles the generated
 * code with g++ and runs it.
 */
#include "generators/sm_generator.h"

#include <cstdlib>
#include <fstream>

#include "foundation/test_util.h"
#include "generators/generator_test_util.h"
#include "generators/src_stream.h"

using namespace gen_test;

// The two-state example machine: "init" counts ticks and moves to "on" after
// ten; "on" lights the LED and moves back after twenty.
const char* const blink_cfg = R"({"vars": "bool out_led = false;\nint count = 0;", "includes": ["vector"],
  "namespaces": ["std"], "states": [{"name": "init", "init": "out_led = false;", "tick": "count++;", "final": "",
     "transitions": [{"c": "count > 10", "t": "on"}]},
    {"name": "on", "init": "out_led = true;\ncount = 0;", "tick": "", "final": "",
     "transitions": [{"c": "count > 20", "t": "init"}, {"c": "false", "t": "nowhere"}]}]})";

// Golden header for blink_cfg: the state array has one slot per state entry, and the lines from
// "vars" and the include from "includes" appear in place.
const char* const blink_header = R"gold(
#ifndef SM_BLINK_H_
#define SM_BLINK_H_ SM_BLINK_H_

#include <string>
#include <functional>
#include <cstdint>
#include <cmath>
#include <vesk/time.h>

#include <vector>


class sm_blink {
public:
  struct state{
    std::string name;
    std::function<void()> init  = []{};
    std::function<void()> tick  = []{};
    std::function<void()> final = []{};
    std::function<void()> check = []{};
  };

  // state variables
  bool out_led = false;
  int count = 0;

  struct {
    state states[2];

    state* current_state;
    std::string out_state;
    vesk::time t_enter;
    vesk::time last_tick;
  } _internal_variables;

  sm_blink();
  void init();
  void tick();
  void final();

private:
  bool after(vesk::time t);
  void set_state(int num);
};

#endif // SM_BLINK_H_


)gold";

// Golden source: each state's number is its list position, and transition checks are joined by
// else. The transition of "on" to "nowhere" is absent because no state has that name. set_state
// refuses a number outside the array or one flagged 0 in is_state.
const char* const blink_source = R"gold(
#include "sm_blink.h"
#include <cstdio>

using namespace std;


sm_blink::sm_blink(){

  _internal_variables.states[0].name = "init";
  _internal_variables.states[0].init = [this]{
    out_led = false;
  };
  _internal_variables.states[0].tick = [this]{
    count++;
  };
  _internal_variables.states[0].final = [this]{
    
  };
  _internal_variables.states[0].check = [this]{
    if ( count > 10 ){
      set_state(1); // to on
    }

  };
  
  _internal_variables.states[1].name = "on";
  _internal_variables.states[1].init = [this]{
    out_led = true;
    count = 0;
  };
  _internal_variables.states[1].tick = [this]{
    
  };
  _internal_variables.states[1].final = [this]{
    
  };
  _internal_variables.states[1].check = [this]{
    if ( count > 20 ){
      set_state(0); // to init
    }

  };
  

  _internal_variables.current_state = &_internal_variables.states[0];
  _internal_variables.out_state = _internal_variables.current_state->name;
}

void sm_blink::init(){
  _internal_variables.t_enter = vesk::time::now();
  _internal_variables.last_tick = vesk::time::now();
  _internal_variables.current_state->init();
}

void sm_blink::tick(){
  _internal_variables.current_state->check(); // could change current_state
  _internal_variables.last_tick = vesk::time::now();
  _internal_variables.current_state->tick();
}

void sm_blink::final(){
  _internal_variables.current_state->final();
}

bool sm_blink::after(vesk::time t){
  auto now = vesk::time::now();
  auto interval = now - _internal_variables.last_tick;
  if( (now + (interval/2) ) >= (_internal_variables.t_enter + t) ){
    return true;
  }
  return false;
}

void sm_blink::set_state(int num){
  static const bool is_state[2] = {1, 1};
  if( num < 0 || num >= 2 || !is_state[num] ){
    std::fprintf(stderr, "Statemachine 'blink': set_state(%d) names no state of the chart; it stays in state \"%s\"\n",
                 num, _internal_variables.out_state.c_str());
    return;
  }
  _internal_variables.current_state->final();
  _internal_variables.current_state = &_internal_variables.states[num];
  _internal_variables.out_state = _internal_variables.current_state->name;
  _internal_variables.t_enter = vesk::time::now();
  _internal_variables.current_state->init();
}



)gold";

// One generator is shared across calls, so each test also sees how it behaves when reconfigured.
struct sm_fixture : ::testing::Test {
  std::map<std::string, src_stream> files;
  // With files given, write_init writes the header and source into that map.
  vesk::sm_generator gen{&files};
  std::ostringstream out;  // what write_init wrote

  // Configures the block "blink" and generates its files.
  void generate(const std::string& cfg_text) {
    // Only the files of this call remain, but out is never cleared and collects every init line.
    files.clear();
    gen.set_name("blink");
    gen.set_config(vesk::json::parse(cfg_text));
    // The object member maps to blink__obj, the name the init, tick and final lines start with.
    gen.set_mappings({{}, {{"obj", "blink__obj"}}, {}});
    // The files are generated before the init line is written, so a throw during generation leaves
    // out unchanged.
    gen.write_init(out);
  }
  // files.at throws when a file of that name was not generated.
  std::string file(const std::string& name) { return files.at(name).text.str(); }
  bool source_has(const std::string& text) { return file("sm_blink.cpp").find(text) != std::string::npos; }
};

TEST_F(sm_fixture, example_machine_generates_exact_files_and_appends_on_repeat) {
  generate(blink_cfg);
  EXPECT_EQ(out.str(), "blink__obj.init();\n");
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(file("sm_blink.h"), blink_header);
  EXPECT_EQ(file("sm_blink.cpp"), blink_source);
  // A second write_init appends to the same streams, so the header text appears twice.
  gen.write_init(out);
  EXPECT_EQ(file("sm_blink.h"), std::string(blink_header) + blink_header);
}

TEST_F(sm_fixture, missing_init_state_or_malformed_states_throw_and_store_nothing) {
  vesk::json cfg = vesk::json::parse(blink_cfg);
  // Commenting out the "init" state removes that name from the numbering, so write_files throws.
  cfg["states"][vesk::json(0)]["comment_out"] = true;
  EXPECT_EQ(thrown([&] { generate(cfg.dump()); }), "Error: Statemachine 'blink' has no init state!");
  // An empty list and a missing "states" both lack an init state; the entry 3 cannot hold members,
  // and the name {} is not text. Each case throws bt_exception.
  for (const char* bad : {R"({"states": []})", "{}", R"({"states": [3]})", R"({"states": [{"name": {}}]})"})
    EXPECT_THROW(generate(bad), vesk::util::bt_exception) << bad;
  // No call got as far as writing, so files and out both stay empty.
  EXPECT_TRUE(files.empty());
  EXPECT_EQ(out.str(), "");
}

TEST_F(sm_fixture, states_are_numbered_by_list_position_and_names_stay_literal) {
  vesk::json cfg = vesk::json::parse(blink_cfg);
  // The number 1.0 reads as a checked comment_out, so "on" is left out.
  cfg["states"][vesk::json(1)]["comment_out"] = 1.0;
  generate(cfg.dump());
  // An excluded state keeps its slot but gets no block, and transitions to it go.
  EXPECT_NE(file("sm_blink.h").find("    state states[2];\n"), std::string::npos);
  EXPECT_FALSE(source_has("states[1]"));
  // Slot 1 is flagged 0, so a set_state(1) in state code would be refused at run time.
  EXPECT_TRUE(source_has("  static const bool is_state[2] = {1, 0};\n"));
  // The only transition of init led to "on" and is dropped, leaving its check body as a bare line
  // end.
  EXPECT_TRUE(source_has("check = [this]{\n    \n\n  };\n  \n\n  _internal_variables.current"));

  generate(R"({"states": [{"name": "a", "transitions": [{"c": "x", "t": "dup"}]},
    {"name": "init", "transitions": [{"t": "a"}, {"c": 1, "t": "a"}]}, {"name": "dup"}, {"name": "dup"}]})");
  // init is the second entry, so the machine starts at number 1.
  EXPECT_TRUE(source_has("current_state = &_internal_variables.states[1];"));
  // Both "dup" blocks exist; transitions to the name go to the later one.
  EXPECT_TRUE(source_has("states[2].name = \"dup\";"));
  // The later "dup", at position 3, takes the name over, so the transition targets 3 and never 2.
  EXPECT_TRUE(source_has("    if ( x ){\n      set_state(3); // to dup\n    }\n"));
  // A missing condition leaves the parentheses empty; a number is written plainly.
  EXPECT_TRUE(source_has("    if (  ){\n      set_state(0); // to a\n    } else if ( 1 ){\n"
                         "      set_state(0); // to a\n    }\n\n  };"));

  // States given as an object are numbered by their order in it: "b" gets 0 and "init" gets 1. The
  // keys x and y appear nowhere.
  generate(R"({"states": {"x": {"name": "b"}, "y": {"name": "init"}}})");
  EXPECT_TRUE(source_has("states[0].name = \"b\";") && source_has("&_internal_variables.states[1];"));

  // State names cannot break out of literals or comments.
  generate(R"({"states": [{"name": "init", "transitions": [{"c": "true", "t": "a\"b\n// c\\"}]},
    {"name": "a\"b\n// c\\"}, {"name": "say \\n \"hi\"\t"}, {"name": "a#tick#b#n_states#"}]})");
  // The state name is written as an escaped C++ string literal.
  EXPECT_TRUE(source_has("states[1].name = \"a\\\"b\\n// c\\\\\";"));
  // In the transition comment the line break shows as a space and the trailing backslash is gone,
  // so the line comment cannot run into the next line.
  EXPECT_TRUE(source_has("set_state(1); // to a\"b // c\n"));
  EXPECT_TRUE(source_has("states[2].name = \"say \\n \\\"hi\\\"\\t\";"));
  // Placeholders in a name must not be filled in by later template keys.
  EXPECT_TRUE(source_has("states[3].name = \"a\\043tick\\043b\\043n_states\\043\";\n"));
}

// Without a files map, write_init writes only its call line and generates nothing.
TEST(sm_generator, form_view_and_writers_without_files_or_mapping) {
  vesk::sm_generator gen(nullptr);
  gen.set_name("m1");
  EXPECT_EQ(properties_json(gen),
            R"({"key":"vars","default":"","form":"code","form_opts":null,"lbl":"State variables","min":null,"max":null}
{"key":"includes","default":[],"form":"array_text","form_opts":null,"lbl":"Includes","min":null,"max":null}
{"key":"namespaces","default":[],"form":"array_text","form_opts":null,"lbl":"Used namespaces","min":null,"max":null}
)");
  // A namespace line must not need an open bracket; "out_state" replaces the
  // built-in state pin in its place.
  gen.set_config(vesk::json::parse(R"({"vars": "namespace x\ndouble in_speed = 2.5;\nint out_count;\n)"
                                   R"(  bool helper;\nstd::string out_state;\nint in_limit;"})"));
  // Pins come from prefixed declarations: in_speed becomes input speed with default 2.5, and
  // in_limit becomes limit with an empty default. out_count becomes output count, while helper has
  // no prefix and yields no pin. out_state takes the built-in state pin's place, and the namespace
  // line parses without error.
  EXPECT_EQ(view_json(gen),
            R"({"default_name":"state_machine","raster":"auto","inputs":{"speed":{"type":"double",)"
            R"("default_value":"2.5"},"limit":{"type":"int","default_value":""}},"outputs":{"state":)"
            R"({"type":"std::string","raster":"block"},"count":{"type":"int","raster":"block"}}})");
  vesk::view_config v = gen.get_view_config();
  // Index 0 is the first pin of each list: in_speed among the inputs, and out_state, which kept
  // the built-in pin's position.
  EXPECT_EQ(v.inputs[0].value.var_name + "," + v.outputs[0].value.var_name, "in_speed,out_state");
  EXPECT_TRUE(v.inputs[0].value.is_member && v.outputs[0].value.is_member);
  // The object member's type is "sm_" followed by the node name.
  EXPECT_EQ(v.members["obj"].type, "sm_m1");
  // const does not reach the pin type, and a type of several words such as long long stays whole.
  gen.set_config(vesk::json::parse(R"({"vars": "const long long out_state = 0;\nunsigned short in_n;"})"));
  EXPECT_EQ(view_json(gen), R"({"default_name":"state_machine","raster":"auto","inputs":{"n":{"type":"unsigned short",)"
                            R"("default_value":""}},"outputs":{"state":{"type":"long long","raster":"block"}}})");
  gen.set_config(vesk::json());  // no states: harmless without files
  EXPECT_EQ(gen.get_view_config().outputs["state"].var_name, "_internal_variables.out_state");
  // With no mapping for obj, each writer line starts with an empty name.
  EXPECT_EQ(init_text(gen) + tick_text(gen) + final_text(gen), ".init();\n.tick();\n.final();\n");
  EXPECT_EQ(gen.get_headers(), names{"model/sm_m1.h"});
  EXPECT_TRUE(gen.get_sources().empty());
}

// Compiles the example's files, with a state whose name would break the literal
// if it were not escaped, against the runtime library stand-in and runs the
// machine through its transition.
TEST_F(sm_fixture, generated_files_compile_and_run) {
  vesk::json cfg = vesk::json::parse(blink_cfg);
  // As JSON text, a name holding a quote, a line break, #tick# placeholders and a trailing
  // backslash.
  const std::string odd = R"("odd \"name\"\n#tick#\\")";
  // The extra state, at position 2, counts down, and its tick contains a string literal of its
  // own.
  cfg["states"].push_back(vesk::json::parse(R"({"tick": "count--; (void)\"t\";", "name": )" + odd + "}"));
  // init also leaves for the odd state once count drops below 0, which never happens here because
  // its first transition fires at count 11.
  cfg["states"][vesk::json(0)]["transitions"].push_back(vesk::json::parse(R"({"c": "count < 0", "t": )" + odd + "}"));
  // "on" asks for a number past the chart, then for the left-out entry 3: both are refused.
  cfg["states"][vesk::json(1)]["tick"] = "count++;\nif (count == 1) set_state(77);\nif (count == 2) set_state(3);";
  // A left-out entry at position 3 gives the array a slot flagged 0, the number that "on" asks
  // for.
  cfg["states"].push_back(vesk::json::parse(R"({"name": "gone", "comment_out": true})"));
  generate(cfg.dump());
  temp_dir dir;
  // Each generated file is written into the temporary folder under its map key.
  for (const auto& f : files) std::ofstream(dir.path / f.first) << f.second.text.str();
  std::ofstream(dir.path / "main.cpp") << R"(#include "sm_blink.h"
int main() {
  sm_blink m;
  m.init();
  if (m._internal_variables.out_state != "init" || m.out_led) return 1;
  for (int i = 0; i < 13; ++i) m.tick();
  return m._internal_variables.out_state == "on" && m.out_led && m.count == 2 ? 0 : 2;
}
)";
  // -Wall -Werror turns any warning in the generated code into a failure. The include folder
  // supplies the vesk/time.h that the header includes.
  std::string cmd = "cd '" + dir.path.string() + "' && g++ -std=c++17 -Wall -Werror -I '" + VESK_SOURCE_DIR +
                    "/shared' sm_blink.cpp main.cpp -o blink > build.log 2>&1";
  int rc = std::system(cmd.c_str());
  std::ifstream log(dir.path / "build.log");
  // The build log is shown only when the compile fails.
  ASSERT_EQ(rc, 0) << std::string(std::istreambuf_iterator<char>(log), {});
  // Exit code 0 needs "on", a lit LED and count 2 after 13 ticks. Ticks 1 to 11 bring count to 11
  // in init. Tick 12's check moves to "on", resetting count to 0, and its tick makes count 1 and
  // asks for 77. Tick 13 makes count 2 and asks for 3.
  EXPECT_EQ(std::system(("'" + (dir.path / "blink").string() + "' 2> '" + (dir.path / "err").string() + "'").c_str()), 0);
  std::ifstream err(dir.path / "err");
  // stderr holds exactly the two refusals, each naming the state the machine stays in.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(err), {}),
            "Statemachine 'blink': set_state(77) names no state of the chart; it stays in state \"on\"\n"
            "Statemachine 'blink': set_state(3) names no state of the chart; it stays in state \"on\"\n");
}

