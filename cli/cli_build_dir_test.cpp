// The build directory that the real vesk-cli leaves: what is written, what is left alone
// on a rebuild, what is mirrored, copied and pruned, and "config.json".

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>

#include <gtest/gtest.h>

#include "cli/cli_test_util.h"
#include "foundation/helpers.h"

namespace {

using cli_test::counter_block;
using cli_test::lines_with;
using cli_test::workspace;
namespace fs = std::filesystem;

/// Every regular file below `root` (links not followed) with its write time; times have
/// nanoseconds, so any later write shows.
std::map<std::string, fs::file_time_type> file_times(const fs::path& root) {
  // Keys are paths relative to root, so a map taken before a run can be looked up in the same tree
  // after it.
  std::map<std::string, fs::file_time_type> times;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    // Symlinks are skipped and only regular files are kept, so folders and linked files never
    // enter the map.
    if (it->is_symlink() || !it->is_regular_file()) continue;
    times[it->path().lexically_relative(root).string()] = fs::last_write_time(it->path());
  }
  return times;
}

// A file counts as changed when it is gone or its write time differs either way. Files that
// appeared after `before` was taken are not looked at. The result follows the map's sorted order.
std::vector<std::string> rewritten(const fs::path& root, const std::map<std::string, fs::file_time_type>& before) {
  std::vector<std::string> changed;
  for (const auto& [rel, t] : before) {
    if (!fs::exists(root / rel) || fs::last_write_time(root / rel) != t) changed.push_back(rel);
  }
  return changed;
}

// The first run fills the build directory. The second, with nothing changed, may touch only
// config.json and model/compile_info.json, compared by exact write time.
TEST(CliBuildDir, UnchangedRebuildWritesOnlyTheTwoAlwaysWrittenFiles) {
  workspace w;
  w.put("ws/rt_sim/src/main.cpp", "int main() {}\n");
  w.put("ws/demo/nodes/counter.cpp", "// counter\n");
  w.model({counter_block("a", "r10ms")});
  ASSERT_EQ(0, w.run({"-b", w.vcfg.string()}).status);
  // What every part contributed is there.
  for (const char* rel : {"model/model.h", "model/model.cpp", "model/compile_info.json", "config.json", "build",
                          "start", "src/main.cpp", "shared/vesk/rt/model.h", "ws/demo/nodes/counter.h", "resources"}) {
    EXPECT_TRUE(fs::exists(w.build_dir / rel)) << rel;
  }
  const auto before = file_times(w.build_dir);
  const auto res = w.run({"-b", w.vcfg.string()});
  ASSERT_EQ(0, res.status) << res.out;
  // Written in sorted key order, since rewritten walks the sorted map.
  const std::vector<std::string> expected = {"config.json", "model/compile_info.json"};
  EXPECT_EQ(expected, rewritten(w.build_dir, before));
}

// A second run after changed inputs. It must prune generated files that no block needs, keep files
// it never generated, and rewrite exactly the copies whose bytes changed.
TEST(CliBuildDir, ChangedSourcesAreWrittenAndRemovedRastersCleaned) {
  workspace w;
  w.model({counter_block("a", "r10ms"), counter_block("b", "r1s")});
  ASSERT_EQ(0, w.run({"-b", w.vcfg.string()}).status);
  const fs::path model = w.build_dir / "model";
  ASSERT_TRUE(fs::exists(model / "r1s.h"));
  // stale.cpp looks like a generated source and must go. notes.txt and the object file r10ms.o
  // must be kept, per the checks below.
  w.put("ws/demo/build-demo-sim/model/stale.cpp", "x");
  w.put("ws/demo/build-demo-sim/model/notes.txt", "kept");
  w.put("ws/demo/build-demo-sim/model/r10ms.o", "kept");
  // Restored files (other bytes, an older time) replace their copies with a time later
  // than the old copy's, so the runtime's build compiles them again; a file touched
  // without a change is not copied.
  const auto before = file_times(w.build_dir);
  // start and counter.h get new content but an older time; the runtime's build script gets a later
  // time and no new content. So a copy is made by comparing bytes, not times: the older time must
  // not prevent the copy, and the later time alone must not cause one.
  w.script("ws/rt_sim/start", "echo restored");
  w.put("ws/demo/nodes/counter.h", std::string(cli_test::counter_header) + "// restored\n");
  for (const char* f : {"rt_sim/start", "demo/nodes/counter.h"}) shift_write_time(w.ws / f, -3600);
  shift_write_time(w.ws / "rt_sim" / "build", 3600);

  // Block b was the only block of raster r1s, so dropping it must remove r1s.h and r1s.cpp.
  w.model({counter_block("a", "r10ms")});
  const auto res = w.run({"-b", w.vcfg.string()});
  ASSERT_EQ(0, res.status) << res.out;
  for (const char* gone : {"r1s.h", "r1s.cpp", "stale.cpp"}) EXPECT_FALSE(fs::exists(model / gone)) << gone;
  for (const char* kept : {"notes.txt", "r10ms.o", "r10ms.h", "model.h"}) EXPECT_TRUE(fs::exists(model / kept)) << kept;
  const auto changed = rewritten(w.build_dir, before);
  for (const char* rel : {"start", "ws/demo/nodes/counter.h", "model/model.h", "config.json"}) {
    EXPECT_NE(changed.end(), std::find(changed.begin(), changed.end(), rel)) << rel;
    // Each rewritten copy must also be strictly newer than before, so a build that compares times
    // sees it as changed even though its source was older.
    EXPECT_GT(fs::last_write_time(w.build_dir / rel), before.at(rel)) << rel;
  }
  EXPECT_EQ(read_file((w.ws / "demo" / "nodes" / "counter.h").string()),
            read_file((w.build_dir / "ws" / "demo" / "nodes" / "counter.h").string()));
  // build changed only in time, r10ms.h is generated with the same text, and notes.txt belongs to
  // the user; none of them may be written.
  for (const char* rel : {"build", "model/r10ms.h", "model/notes.txt"}) {
    EXPECT_EQ(changed.end(), std::find(changed.begin(), changed.end(), rel)) << rel;
  }
}

TEST(CliBuildDir, WorkspaceNodeFilesAreCopiedAndPruned) {
  workspace w;
  w.put("ws/demo/nodes/counter.cpp", "// the node's source, listed\n");
  w.put("ws/demo/nodes/unused.cpp", "// no node of the model needs it\n");
  w.put("ws/demo/nodes/extra.h", "#pragma once\n");
  w.put("ws/demo/nodes/sub/helper.h", "#pragma once\n");
  w.put("ws/demo/nodes/data.txt", "table\n");
  w.put("ws/other/nodes/o.h", "#pragma once\n");
  ASSERT_EQ(0, w.run({"-b", w.vcfg.string()}).status);
  const fs::path nodes = w.build_dir / "ws" / "demo" / "nodes";
  EXPECT_TRUE(fs::exists(nodes / "counter.h"));
  EXPECT_TRUE(fs::exists(nodes / "extra.h"));
  EXPECT_TRUE(fs::exists(nodes / "sub" / "helper.h"));  // nested files come with their folder
  EXPECT_TRUE(fs::exists(nodes / "data.txt"));
  EXPECT_TRUE(fs::exists(nodes / "counter.cpp"));
  EXPECT_FALSE(fs::exists(nodes / "unused.cpp"));  // not listed, not copied
  EXPECT_FALSE(fs::exists(w.build_dir / "ws" / "other"));  // the model uses no node of it

  // Leftovers of earlier builds and a deleted original.
  w.put("ws/demo/build-demo-sim/ws/demo/nodes/gone.cpp", "x");
  w.put("ws/demo/build-demo-sim/ws/demo/nodes/gone.o", "x");
  w.put("ws/demo/build-demo-sim/ws/old/nodes/a.h", "x");
  w.put("ws/demo/build-demo-sim/ws/junk", "x");
  // Deleting the originals of copied files must delete their copies too, including one in a nested
  // folder.
  fs::remove(w.project / "nodes" / "extra.h");
  fs::remove(w.project / "nodes" / "sub" / "helper.h");
  const auto res = w.run({"-b", w.vcfg.string()});
  ASSERT_EQ(0, res.status) << res.out;
  for (const fs::path& gone : {nodes / "gone.cpp", nodes / "gone.o", nodes / "extra.h", nodes / "sub" / "helper.h",
                               w.build_dir / "ws" / "old", w.build_dir / "ws" / "junk"}) {
    EXPECT_FALSE(fs::exists(gone)) << gone;
  }
  EXPECT_TRUE(fs::exists(nodes / "counter.h"));
  EXPECT_TRUE(fs::exists(nodes / "data.txt"));
}

// The "loop" link points back to the project folder, so a walk of nodes/ that followed folder
// links would never end. The build must still finish and write model.h.
TEST(CliBuildDir, NodeHeaderSearchSurvivesAFolderLinkCycle) {
  workspace w;
  fs::create_directory_symlink("..", w.project / "nodes" / "loop");
  const auto res = w.run({"-b", w.vcfg.string()});
  EXPECT_EQ(0, res.status) << res.out;
  EXPECT_TRUE(fs::exists(w.build_dir / "model" / "model.h"));
}

TEST(CliBuildDir, RuntimeConfiguration) {
  // Form entries with no key, with no default, that are no object, or whose key is a number. Per
  // the first row, only ticks, port and the numeric key 3 (written as "3") supply defaults.
  const std::string defs = R"([{"key":"ticks","default":10},{"key":"port","default":"15101"},)"
                           R"({"default":5},{"key":"lonely"},7,{"key":3,"default":[1]}])";
  struct row {
    std::string configs;  // "runtime_configs" member, or empty for none
    std::string def;      // config_def.json, or empty for none
    std::string expected;
  } rows[] = {
      {"", defs, R"({"ticks":10,"port":"15101","3":[1]})"},
      {R"({"sim":{"port":1,"extra":"x"}})", defs, R"({"port":1,"extra":"x","ticks":10,"3":[1]})"},
      {R"({"sim":[1,2]})", defs, R"({"ticks":10,"port":"15101","3":[1]})"},
      // The project's and the form's numbers reach config.json as they were written.
      {R"({"sim":{"gain":2.12345678,"n":16777217,"eps":1e-7,"e":0.30000000000000004}})", R"([{"key":"k","default":0.1}])",
       R"({"gain":2.12345678,"n":16777217,"eps":1e-7,"e":0.30000000000000004,"k":0.1})"},
      {R"({"other":{"a":1}})", "", "{}"},
      {R"({"sim":{"a":true}})", "[]", R"({"a":true})"},
  };
  for (const row& r : rows) {
    workspace w;
    // Built as text so a row can leave runtime_configs out entirely.
    w.config(R"({"model":"m","runtime":"sim")" + (r.configs.empty() ? "" : ",\"runtime_configs\":" + r.configs) + "}");
    if (!r.def.empty()) w.put("ws/rt_sim/config_def.json", r.def);
    const auto res = w.run({"-b", w.vcfg.string()});
    ASSERT_EQ(0, res.status) << res.out;
    const std::string text = read_file((w.build_dir / "config.json").string());
    // The project's settings come first, with their values as written, then the form's defaults
    // for keys still unset. Keys the form does not know pass through. An entry that is no object
    // gives the defaults alone. Settings of another runtime with no form give {}.
    EXPECT_EQ(r.expected, vesk::json::parse(text).dump()) << r.configs << " " << r.def;
    // Pins the file's exact layout: the two-space dump of what it holds.
    EXPECT_EQ(vesk::json::parse(text).dump("  "), text);
  }
}

TEST(CliBuildDir, RuntimesAreFoundByName) {
  struct row {
    std::vector<std::string> folders;  // runtime folders (relative to the temp root) with a start script
    std::string runtime;
    std::string started;  // the folder whose script ran
  } rows[] = {
      {{"cwd/runtimes/rt_glob"}, "glob", "cwd/runtimes/rt_glob"},
      {{"cwd/runtimes/plain"}, "plain", "cwd/runtimes/plain"},
      // A workspace runtime replaces a global one of the same name.
      {{"cwd/runtimes/rt_sim", "ws/rt_sim"}, "sim", "ws/rt_sim"},
      {{"cwd/runtimes/sim", "ws/rt_sim"}, "sim", "ws/rt_sim"},
  };
  // A folder cwd/runtimes/rt_<name> or cwd/runtimes/<name> both serve runtime <name>. A
  // ws/rt_<name> wins over either, per the last two rows.
  for (const row& r : rows) {
    workspace w;
    for (const std::string& f : r.folders) {
      w.script(f + "/build", "true");
      // Each start script writes its own folder to the trace file, so the trace shows which
      // runtime was started.
      w.script(f + "/start", "echo " + f + " > " + vesk::shell_quote(w.trace.string()));
    }
    w.config(R"({"model":"m","runtime":")" + r.runtime + "\"}");
    // Run without -b, unlike the other tests, and the check is on the start script's trace line.
    const auto res = w.run({w.vcfg.string()});
    EXPECT_EQ(0, res.status) << r.runtime << "\n" << res.out;
    EXPECT_EQ(r.started + "\n", w.trace_text());
  }
}

TEST(CliBuildDir, AFileThatCannotBeWrittenFailsTheBuild) {
  // Each of the three always-written files is blocked in turn by a non-empty folder at its path.
  // The run must exit with 1 and one "e: " line naming the path and the system's reason, before
  // the build script runs.
  for (const char* blocked : {"model/model.h", "model/compile_info.json", "config.json"}) {
    workspace w;
    // A non-empty folder where the file belongs cannot be replaced by a file.
    w.put(("ws/demo/build-demo-sim/" + std::string(blocked) + "/keep").c_str(), "x");
    const auto res = w.run({"-b", w.vcfg.string()});
    const std::string path = (w.build_dir / blocked).string();
    EXPECT_EQ(std::vector<std::string>{"e: An exception occured: Unable to write file: " + path + " (Is a directory)"},
              lines_with(res.out, "e: "))
        << res.out;
    EXPECT_EQ(1, res.status) << blocked;
    EXPECT_EQ("", w.trace_text()) << blocked;  // the build script did not run
  }
}

}  // namespace

// A second build of the same build directory must block until the first ends. It must say once
// that it waits, naming the first build's pid and the lock file, and both builds must then
// succeed.
TEST(CliBuildDir, ASecondBuildWaitsForTheFirstToEnd) {
  workspace w;
  // Two fifos order the runs. The first build's script writes its parent's pid to "started" and
  // blocks reading "go". It removes the marker file "first" as it does so, so only the first
  // build's script waits.
  const fs::path first = w.put("first", ""), started = w.tmp.path / "started", go = w.tmp.path / "go";
  ASSERT_TRUE(::mkfifo(started.c_str(), 0600) == 0 && ::mkfifo(go.c_str(), 0600) == 0);
  // The first build's script tells its build's pid (its parent) and holds until "go".
  const auto q = [](const fs::path& p) { return vesk::shell_quote(p.string()); };
  w.script("ws/rt_sim/build", "if [ -e " + q(first) + " ]; then rm " + q(first) + "; echo $PPID > " + q(started) +
                                  "; read x < " + q(go) + "; fi\necho build >> " + q(w.trace));
  const std::string cmd = "cd " + q(w.cwd) + " && HOME=" + q(w.home) + " exec " + q(w.exe) + " -b " + q(w.vcfg);
  FILE* one = ::popen(cmd.c_str(), "r");
  // Opened without blocking, so the test does not hang on a fifo that no writer has opened. The
  // poll then bounds the wait for the pid.
  const int fd = ::open(started.c_str(), O_RDONLY | O_NONBLOCK);
  struct pollfd ready {fd, POLLIN, 0};
  ASSERT_EQ(1, ::poll(&ready, 1, 120000)) << "the first build's script never ran";  // a bound, not a wait
  // pid is zero-filled and read leaves room for the terminator, so it stays a C string; trim then
  // drops the echo's newline.
  char pid[32] = {};
  ASSERT_GT(::read(fd, pid, sizeof pid - 1), 0);
  ::close(fd);
  FILE* two = ::popen(cmd.c_str(), "r");
  std::string out[2];
  char line[4096];
  while (out[1].find("Waiting") == std::string::npos && std::fgets(line, sizeof line, two) != nullptr) out[1] += line;
  std::ofstream(go) << "\n";  // the first build goes on, then the second
  // Both outputs are drained and both builds must exit with 0. Only the second says it waited,
  // naming the first build's pid and build-demo-sim.lock in the project folder beside the build
  // directory.
  for (int i : {0, 1}) {
    while (std::fgets(line, sizeof line, i == 0 ? one : two) != nullptr) out[i] += line;
    EXPECT_EQ(0, ::pclose(i == 0 ? one : two)) << out[i];
    EXPECT_EQ(i == 0 ? std::vector<std::string>{}
                     : std::vector<std::string>{"i: Waiting for the build of pid " + trim(pid) + ", which holds " +
                                                (w.project / "build-demo-sim.lock").string() +
                                                ": this build goes on when that one ends."},
              lines_with(out[i], "i: Waiting")) << out[i];
  }
  // Two "build" lines: the second build's script ran after the first, not skipped, and neither
  // build left the failure marker.
  EXPECT_EQ("build\nbuild\n", w.trace_text());
  EXPECT_FALSE(fs::exists(w.build_dir / "last-build-failed"));
}
