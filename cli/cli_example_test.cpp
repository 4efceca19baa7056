// The bundled example, end to end: vesk-cli compiles it, the Linux stand-in runtime builds
// it with g++ and runs it for one second, and the model's final values make sense.

#include <cstdlib>
#include <map>
#include <sstream>
#include <utility>

#include <gtest/gtest.h>

#include "cli/cli_test_util.h"
#include "foundation/helpers.h"
#include "foundation/json.h"

namespace {

using cli_test::lines_with;
namespace fs = std::filesystem;

/// "final a=1 b=2" -> {a: 1, b: 2}; values that are no number are left out.
std::map<std::string, double> final_values(const std::string& out) {
  std::map<std::string, double> values;
  const auto lines = lines_with(out, "final ");
  if (lines.empty()) return values;
  std::istringstream in(lines.back().substr(6));
  for (std::string item; in >> item;) {
    const size_t eq = item.find('=');
    if (eq == std::string::npos) continue;
    char* end = nullptr;
    const std::string v = item.substr(eq + 1);
    const double d = std::strtod(v.c_str(), &end);
    if (end && *end == '\0' && !v.empty()) values[item.substr(0, eq)] = d;
  }
  return values;
}

/// vesk-cli run on `vcfg` from <t>/cwd with HOME <t>/home, as a user runs it: its status and
/// its output (standard error joined).
std::pair<int, std::string> run_cli(const temp_dir& t, const fs::path& vcfg) {
  fs::create_directories(t.path / "home");
  fs::create_directories(t.path / "cwd");
  const std::string cmd = "cd " + vesk::shell_quote((t.path / "cwd").string()) + " && HOME=" +
                          vesk::shell_quote((t.path / "home").string()) + " " +
                          vesk::shell_quote(cli_test::program().string()) + " " + vesk::shell_quote(vcfg.string()) +
                          " 2>&1";
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (p == nullptr) return {-1, out};
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  return {::pclose(p), out};
}

TEST(CliExample, BuildsAndRunsWithTheLinuxRuntime) {
  if (std::system("command -v g++ >/dev/null 2>&1") != 0) GTEST_SKIP() << "g++ is not installed";
  const fs::path example = fs::path(VESK_SOURCE_DIR) / "examples" / "get_started";
  const fs::path runtime = fs::path(VESK_SOURCE_DIR) / "runtimes" / "linux";
  if (!fs::exists(example / "start.vcfg") || !fs::exists(runtime / "build")) {
    GTEST_SKIP() << "this tree has no examples/get_started or runtimes/linux";
  }

  temp_dir t;
  fs::create_directories(t.path / "ws");
  fs::copy(example, t.path / "ws" / "get_started", fs::copy_options::recursive);
  const fs::path vcfg = t.path / "ws" / "get_started" / "start.vcfg";
  // One second of run time, values printed at the end only.
  vesk::json cfg = vesk::json::parse(read_file(vcfg.string()));
  cfg["runtime_configs"]["linux"]["run_time_s"] = vesk::json(1);
  cfg["runtime_configs"]["linux"]["print_interval_ms"] = vesk::json(0);
  cfg["runtime_configs"]["linux"]["print_signals"] = vesk::json(std::string("counter.count, meter.in, meter.delta, meter.samples"));
  t.put("ws/get_started/start.vcfg", cfg.dump("  "));

  // A working folder without shared/ or runtimes/: the program's own are used.
  const auto [status, out] = run_cli(t, vcfg);
  ASSERT_EQ(0, status) << out;
  EXPECT_TRUE(lines_with(out, "e: ").empty()) << out;
  EXPECT_EQ(1u, lines_with(out, "i: Build runtime...").size()) << out;
  EXPECT_EQ(1u, lines_with(out, "i: Start runtime...").size()) << out;
  EXPECT_TRUE(fs::exists(t.path / "ws" / "get_started" / "build-start-linux" / "ws" / "get_started" / "nodes" /
                         "sample_delta.cpp"));

  // The counter adds the step (1) every 10 ms; the meter samples it every 100 ms through a
  // rate transition, so it has seen a value no larger than the counter's and grown by it.
  const auto v = final_values(out);
  ASSERT_EQ(4u, v.size()) << out;
  EXPECT_GE(v.at("counter.count"), 10) << out;
  EXPECT_EQ(v.at("counter.count"), static_cast<long>(v.at("counter.count"))) << out;
  EXPECT_GE(v.at("meter.samples"), 1) << out;
  EXPECT_LE(v.at("meter.in"), v.at("counter.count")) << out;
  EXPECT_GT(v.at("meter.delta"), 0) << out;
}

// A block whose model gives it the raster "source" runs in a raster of its own, driven by its
// object's poll(): the documentation's automatic source as written there, and a class node
// with a tick of its own and a poll() it declares, each run for a second.
TEST(CliExample, RasterSourcesBuildAndRun) {
  if (std::system("command -v g++ >/dev/null 2>&1") != 0) GTEST_SKIP() << "g++ is not installed";
  const std::string doc = read_file((fs::path(VESK_SOURCE_DIR) / "docs" / "node-annotations.md").string());
  const size_t at = doc.find("```cpp\n", doc.find("## Raster sources")) + 7;
  ASSERT_GT(at, 7u) << "node-annotations.md has no example of a raster source";
  temp_dir t;
  const std::string pulse = doc.substr(at, doc.find("```", at) - at);
  t.put("ws/demo/nodes/pulse.h", pulse);
  // Without its @raster line it is a source where a block says so, and no less one.
  t.put("ws/demo/nodes/pulse2.h", replace_all(replace_all(pulse, " * @raster: source\n", ""), "pulse", "pulse2"));
  t.put("ws/demo/nodes/ticker.h",
        "#pragma once\n#include <chrono>\n#include <thread>\n#include <vesk/time.h>\n//@node: class\nclass ticker {\n"
        " public:\n  //@output: count\n  double count = 0;\n  //@tick: step()\n  void step() { count += 1; }\n"
        "  vesk::time poll();\n};\ninline vesk::time ticker::poll() {\n"
        "  std::this_thread::sleep_for(std::chrono::milliseconds(50));\n  return vesk::time::now();\n}\n");
  t.put("ws/demo/models/m.vmdl",
        R"({"nodes":[{"name":"src","type":"class","raster":"source","cfg":{"class":"pulse","prj":"demo"}},)"
        R"({"name":"tk","type":"class","raster":"source","cfg":{"class":"ticker","prj":"demo"}},)"
        R"({"name":"src2","type":"class","raster":"source","cfg":{"class":"pulse2","prj":"demo"}}]})");
  const fs::path vcfg = t.put("ws/demo/demo.vcfg",
                              R"({"model":"m","runtime":"linux","runtime_configs":{"linux":{"run_time_s":1,)"
                              R"("print_interval_ms":0,"print_signals":"src.count, tk.count, src2.count"}}})");
  const auto [status, out] = run_cli(t, vcfg);
  ASSERT_EQ(0, status) << out;
  EXPECT_TRUE(lines_with(out, "e: ").empty()) << out;
  EXPECT_TRUE(lines_with(out, "w: ").empty()) << out;
  // A poll every 50 ms, each followed by one run of its raster: some runs in a second.
  const auto v = final_values(out);
  ASSERT_EQ(3u, v.size()) << out;
  for (const char* signal : {"src.count", "tk.count", "src2.count"}) EXPECT_GE(v.at(signal), 2) << signal << "\n" << out;
}

}  // namespace
