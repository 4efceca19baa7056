/*
 * Compiles small JSON models through the test fixture and checks the generated text. Covers the
 * shared-data header, the model header and source, the raster classes and the compile information.
 * Most tests compare whole files, or a section cut between two markers, against exact expected
 * text, so a change in spacing or ordering in the emitters shows up here. Refused models are
 * checked by the text of the bt_exception they throw.
 */
#include <gtest/gtest.h>

#include "compiler/compiler_test_util.h"
#include "foundation/bt_exception.h"

using namespace compiler_test;

namespace {

// Returns the text from the first `from` through the first `to` after it, both included, or up to
// the end when `to` is missing. For example, "abXcdYe" with "X" and "Y" gives "XcdY". A missing
// `from` gives "<no from>", so a failed comparison shows which marker was absent.
std::string section(const std::string& text, const std::string& from, const std::string& to) {
  size_t b = text.find(from);
  if (b == std::string::npos) return "<no " + from + ">";
  size_t e = text.find(to, b);
  return text.substr(b, e == std::string::npos ? std::string::npos : e + to.size() - b);
}

// Only the rate transitions q and r1 appear in shared_data, and only k in parameter_data. The fifo
// q has no initializer, r1 starts at { 0 }, and k uses its default 1.5. No block adds headers
// here, so nothing is written between the fixed includes and the struct, which leaves two blank
// lines.
TEST(Emit, ParametersHeaderHoldsSharedDataAndParameters) {
  fixture f;
  f.compile(model({expr("a", "1"), base("r1", "rt", "{" + in("in", "a") + "}"), base("k", "parameter", "{}", ",\"default\":\"1.5\""),
                   base("q", "rt", "{}", ",\"behavior\":\"fifo\",\"data_type\":\"std::vector<int>\""), base("ff", "fifo")}));
  ASSERT_FALSE(f.c.error);
  EXPECT_EQ(f.file("parameters_and_shared_data.h"),
            "#ifndef VESK_CODE_GEN_PARAM_AND_SHARED_H_\n"
            "#define VESK_CODE_GEN_PARAM_AND_SHARED_H_ VESK_CODE_GEN_PARAM_AND_SHARED_H_\n"
            "\n"
            "#include <cstdint>\n#include <cmath>\n#include <string>\n#include <vesk/rt/shared_data.h>\n"
            "#include <vesk/rt/model.h>\n#include <vesk/rt/raster.h>\n#include <vesk/serialize.h>\n"
            "\n"
            "\n"
            "struct shared_data{\n"
            "  vesk::shared_data<std::vector<int>> q__rt;\n"
            "  vesk::shared_data<double> r1__rt = { 0 };\n"
            "}; // shared_data\n"
            "\n"
            "struct parameter_data{\n"
            "  vesk::rt::parameter<double> k = {1.5};\n"
            "}; // parameter_data\n"
            "\n"
            "#endif // VESK_CODE_GEN_PARAM_AND_SHARED_H_\n");
}

TEST(Emit, HeadersInsideTheWorkspaceAreIncludedThroughWs) {
  fixture f;
  const std::string ws = f.workspace;
  // Blocks a and d name the same header, which appears once. "ws/h" sorts before "ws/prj/..." and
  // the sibling folder <ws>2 is outside the workspace. The type header is trimmed, while the null
  // and missing ones add nothing.
  f.compile("{\"nodes\":[" + base("a", "parameter", "{}", ",\"type_header\":\"" + ws + "/prj/nodes/pid.h\"") + "," +
            base("b", "parameter", "{}", ",\"type_header\":\"/usr/include/x.h\"") + "," +
            base("c", "parameter", "{}", ",\"type_header\":\"" + ws + "2/sibling.h\"") + "," +
            base("d", "parameter", "{}", ",\"type_header\":\"" + ws + "/prj/nodes/pid.h\"") + "," +
            base("e", "parameter", "{}", ",\"type_header\":\"" + ws + "/h\"") +
            "],\"types\":[{\"header\":\"  my/types.h\\t\"},{\"header\":null},{}]}");
  ASSERT_FALSE(f.c.error);
  const std::string h = f.file("parameters_and_shared_data.h");
  // Sorted by the text as given; a sibling folder whose name starts like the workspace is outside.
  EXPECT_NE(h.find("#include \"../ws/h\"\n#include \"../ws/prj/nodes/pid.h\"\n#include <" + ws +
                   "2/sibling.h>\n#include </usr/include/x.h>\n#include <my/types.h>\n\n"),
            std::string::npos)
      << h;
  // After the collected headers, compile_info also lists the generated model headers.
  EXPECT_EQ(f.c.compile_info["headers"].dump(),
            "[\"ws/h\",\"ws/prj/nodes/pid.h\",\"" + ws +
                "2/sibling.h\",\"/usr/include/x.h\",\"my/types.h\",\"model/model.h\","
                "\"model/parameters_and_shared_data.h\",\"model/r10ms.h\"]");
}

TEST(Emit, StringSharedDataMustNotStartFromZero) {
  fixture f;
  // Type and start value are trimmed before the check, so the spaced values are still refused. A
  // start value of "\"\"" is accepted and emitted as given.
  expect_throw_what<vesk::util::bt_exception>(
      [&] { f.compile(model({base("s", "rt", "{}", ",\"data_type\":\" std::string\",\"start_value\":\"0 \"")})); },
      "[s]: initalizing std::string with 0 leads to segmentation fault. You may want to change the start_value to \"\".");
  fixture g;
  g.compile(model({base("s", "rt", "{}", ",\"data_type\":\"std::string\",\"start_value\":\"\\\"\\\"\"")}));
  EXPECT_NE(g.file("parameters_and_shared_data.h").find("vesk::shared_data<std::string> s__rt = { \"\" };"), std::string::npos);
}

TEST(Emit, ModelHeaderListsRastersSignalsAndParameters) {
  fixture f;
  // Two rasters are exported with indices 0 and 1. There are no parameters, so parameter_array is
  // declared with size 0.
  f.compile(model({expr("a", "1", "{}", ",\"raster\":\"r10ms\",\"cfg\":{\"function\":\"1\"}"), expr("b", "2", "{}", ",\"raster\":\"r1s\"")}));
  ASSERT_FALSE(f.c.error);
  EXPECT_EQ(section(f.file("model.h"), "#include \"r10ms.h\"", "#endif // VESK_CODE_GEN_MODEL_H_\n"),
            "#include \"r10ms.h\"\n#include \"r1s.h\"\n\n"
            "class  model: public vesk::rt::model{\n"
            "  public:\n  \n  \n  \n"
            "  shared_data shared;\n  parameter_data parameter;\n"
            "  r10ms instance_r10ms;\n  r1s instance_r1s;\n"
            "  vesk::rt::raster* raster_array[2] = { &instance_r10ms, &instance_r1s };\n  \n"
            "  vesk::rt::signal_exporter signal_array[2] = {\n"
            "    { \"a.out\", instance_r10ms.a__out, 0 },\n"
            "    { \"b.out\", instance_r1s.b__out, 1 }\n"
            "  };\n  \n"
            "  vesk::rt::parameter_list_element parameter_array[0] = {\n    \n  };\n  \n"
            "  model();\n"
            "}; // class model\n\n#endif // VESK_CODE_GEN_MODEL_H_\n");
  // The model constructor builds each raster instance from the shared and parameter data, then
  // points rasters and signals at the arrays.
  EXPECT_EQ(f.file("model.cpp"),
            "#include \"model.h\"\n\n"
            "model::model():\n  instance_r10ms(shared, parameter),\n  instance_r1s(shared, parameter)\n"
            "{\n  rasters    = { raster_array };\n  signals    = { signal_array };\n};\n\n"
            "// global getter (see: shared/vesk/model.h)\n"
            "vesk::rt::model* vesk::rt::get_model(){\n  static ::model m;\n  return &m;\n}\n");
}

TEST(Emit, RasterClassDeclaresMembersAndWritesTheBodies) {
  fixture f;
  // Members are declared in run order u, d, b. The delay d gets only its memory and output. b's
  // connected "auto" input x takes d's type double with default 9, while its unconnected y becomes
  // decltype(3). In tick, d's memory is stored from b's output only after b has run.
  f.compile(model({expr("b", "x+y", "{" + in("x", "d") + "}", ",\"default_values\":{\"y\":\"3\",\"x\":\"9\"}"),
                   base("d", "delay", "{" + in("in", "b") + "}", ",\"start_value\":\"1\""),
                   expr("u", "z", "{}", ",\"default_values\":{\"z\":\"\"}")}));
  ASSERT_FALSE(f.c.error);
  EXPECT_EQ(f.file("r10ms.h"),
            "#ifndef VESK_CODE_GEN_R10MS_H_\n#define VESK_CODE_GEN_R10MS_H_ VESK_CODE_GEN_R10MS_H_\n\n"
            "#include \"./parameters_and_shared_data.h\"\n\n"
            "class r10ms: public vesk::rt::raster {\npublic:\n  \n"
            "  shared_data& shared;\n  parameter_data& parameter;\n  \n"
            // An "auto" input takes its source's type; an unconnected one without default is a double.
            "  double u__z = {};\n  decltype(u__z) u__out;\n"
            "  double d__mem = {1};\n  double d__out;\n"
            "  double b__x = {9};\n  decltype(3) b__y = 3;\n  decltype(b__x+b__y) b__out;\n  \n"
            "  virtual void init_tick();\n  virtual void tick();\n  virtual void final();\n  \n"
            "  r10ms(shared_data& s, parameter_data& p);\n}; // class r10ms\n#endif // VESK_CODE_GEN_R10MS_H_\n");
  // The delay's start value survives init_tick: nothing computed b there.
  EXPECT_EQ(section(f.file("r10ms.cpp"), "r10ms::r10ms", "} // final()\n\n"),
            "r10ms::r10ms(shared_data& s, parameter_data& p):shared(s), parameter(p){\n"
            "  name = \"r10ms\";\n  interval = vesk::time::ns(10000000ULL);\n  is_sync = true;\n};\n\n"
            "void r10ms::init_tick(){\n"
            "  d__mem = 1;\n"
            "  b__x = d__out; //  d.out\n"
            "  b__y = 3;\n"
            "} // init_tick()\n\n"
            "void r10ms::tick(){\n"
            "  u__out = u__z;\n"
            "  d__out = d__mem;\n"
            "  b__x = d__out; //  d.out\n"
            "  b__out = b__x+b__y;\n"
            "  d__mem = b__out; //  b.out\n"
            "} // tick() \n\n"
            "void r10ms::final(){\n} // final()\n\n");
}

TEST(Emit, RateTransitionsAreReadAndWrittenByBehavior) {
  fixture f;
  // a in r1ms feeds the fifo f and the add transition s. x in r2ms reads both, clearing f and
  // setting s back to its start value 5. All rate-transition code appears only in tick, under each
  // transition's lock.
  f.compile(model({expr("a", "1", "{}", ",\"raster\":\"r1ms\""),
                   base("f", "rt", "{" + in("in", "a") + "}", ",\"behavior\":\"fifo\",\"data_type\":\"std::vector<double>\""),
                   base("s", "rt", "{" + in("in", "a") + "}", ",\"behavior\":\"add\",\"start_value\":\"5\""),
                   expr("x", "v.size()+w", "{" + in("v", "f") + "," + in("w", "s") + "}", ",\"raster\":\"r2ms\"")}));
  ASSERT_FALSE(f.c.error);
  EXPECT_EQ(section(f.file("r1ms.cpp"), "void r1ms::tick(){", "} // tick() "),
            "void r1ms::tick(){\n  a__out = 1;\n"
            "  shared.f__rt.lock.lock();\n  shared.f__rt.data.push_back( a__out );\n  shared.f__rt.lock.unlock();\n"
            "  shared.s__rt.lock.lock();\n  shared.s__rt.data += a__out;\n  shared.s__rt.lock.unlock();\n"
            "} // tick() ");
  EXPECT_EQ(section(f.file("r2ms.cpp"), "void r2ms::tick(){", "} // tick() "),
            "void r2ms::tick(){\n"
            "  shared.f__rt.lock.lock();\n  x__v = shared.f__rt.data;\n  shared.f__rt.data.clear();\n  shared.f__rt.lock.unlock();\n"
            "  shared.s__rt.lock.lock();\n  x__w = shared.s__rt.data;\n  shared.s__rt.data = { 5 };\n  shared.s__rt.lock.unlock();\n"
            "  x__out = x__v.size()+x__w;\n"
            "} // tick() ");
  // Nothing is computed before the first tick, so init_tick writes nothing into them.
  EXPECT_EQ(section(f.file("r1ms.cpp"), "void r1ms::init_tick(){", "} // init_tick()"), "void r1ms::init_tick(){\n} // init_tick()");
  // Nor does the reader take from them in its init_tick, which runs no tick code: all that
  // was written before its first tick (a slow init elsewhere delays that) reaches that tick.
  EXPECT_EQ(section(f.file("r2ms.cpp"), "void r2ms::init_tick(){", "} // init_tick()"), "void r2ms::init_tick(){\n} // init_tick()");
}

TEST(Emit, GeneratedFilesAreListedInTheCompileInformation) {
  fixture f;
  // The sources list the generated state-machine source and the raster source, both under
  // "model/".
  f.compile(model({node("m", "state_machine", R"({"states":[{"name":"init"}]})"), expr("a", "1", "{}", ",\"raster\":\"r1s\"")}));
  ASSERT_FALSE(f.c.error) << (f.err.lines.empty() ? "" : f.err.lines[0]);
  std::string sources = f.c.compile_info["sources"].dump();
  EXPECT_NE(sources.find("\"model/sm_m.cpp\""), std::string::npos) << sources;
  EXPECT_NE(sources.find("\"model/r1s.cpp\""), std::string::npos) << sources;
}

}  // namespace
