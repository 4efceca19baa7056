// The pieces of vesk-cli that decide bytes on their own: output lines, quoting, names,
// the header search and the folder mirror.

#include <iostream>
#include <list>

#include <gtest/gtest.h>

#include "cli/build_dir_sync.h"
#include "cli/build_driver.h"
#include "cli/build_trace.h"
#include "cli/cli_output.h"
#include "cli/file_write.h"
#include "cli/runtime_scripts.h"
#include "foundation/bt_exception.h"
#include "foundation/helpers.h"
#include "foundation/log_stream.h"
#include "foundation/test_util.h"

namespace {

namespace fs = std::filesystem;

/// What std::cout received while `f` ran.
template <class F>
std::string captured_stdout(F f) {
  // The string stream must outlive the redirection, so the old buffer is put back before `s` goes
  // out of scope; otherwise std::cout would be left pointing at a destroyed buffer.
  std::stringstream s;
  std::streambuf* old = std::cout.rdbuf(s.rdbuf());
  f();
  std::cout.rdbuf(old);
  return s.str();
}

// Each row writes its text and then std::endl, and expects a one-letter level prefix. Only the
// first line of a message gets the prefix, an empty text still gives the prefix and a line end,
// and NUL bytes pass through. The NUL rows pass explicit lengths (8 and 12) so the literals are
// not cut at the NUL.
TEST(CliParts, LogMessagesBecomePrefixedLines) {
  struct row {
    log_stream* stream;
    std::string written;  // text written before std::endl
    std::string out;
  } rows[] = {
      {&log_debug, "finished", "d: finished\n"},
      {&log_info, "Build model...", "i: Build model...\n"},
      {&log_warn, "a\nb", "w: a\nb\n"},  // only the first line is prefixed
      {&log_err, "", "e: \n\n"},  // the line end alone is the message
      {&log_err, "x\n", "e: x\n\n"},
      {&log_info, "\n", "i: \n\n"},
      {&log_info, std::string("nul\0byte", 8), std::string("i: nul\0byte\n", 12)},
  };
  // The log streams are global, so their sinks are saved here and put back at the end; otherwise
  // later tests would print through the CLI sinks.
  std::vector<log_stream::sink_fn> saved = {log_debug.sink, log_info.sink, log_warn.sink, log_err.sink};
  vesk::install_cli_sinks();
  for (const row& r : rows) {
    // Each row is captured on its own, so one row's output cannot show up in another's
    // expectation.
    EXPECT_EQ(r.out, captured_stdout([&] { *r.stream << r.written << std::endl; }));
  }
  // A flush with nothing written still emits one prefixed line. With std::endl, by contrast, the
  // endl's newline becomes the message and a second line end follows, as in "e: \n\n".
  EXPECT_EQ("e: \n", captured_stdout([] { log_err << std::flush; }));  // an empty message
  // log_printf gives the same bytes as the stream form with std::endl for the same text.
  EXPECT_EQ("i: Build model...\n", captured_stdout([] { log_printf(log_info, "Build model..."); }));
  // A JSON message gets the "j: " prefix and is printed on one line. The newline inside "name"
  // stays escaped as backslash-n, and the keys keep their input order.
  EXPECT_EQ("j: {\"cmd\":\"set_text_left\",\"name\":\"a\\nb\",\"text\":\"Loop\"}\n", captured_stdout([] {
              vesk::print_json_message(vesk::json::parse(R"({"cmd":"set_text_left","name":"a\nb","text":"Loop"})"));
            }));
  // The sinks are restored in the order they were saved in `saved`.
  log_debug.sink = saved[0];
  log_info.sink = saved[1];
  log_warn.sink = saved[2];
  log_err.sink = saved[3];
}

TEST(CliParts, QuotingForTheReaderAndTheShell) {
  struct row {
    std::string text, quoted_path, shell_word;
  } rows[] = {
      {"p.vcfg", "\"p.vcfg\"", "'p.vcfg'"},
      {"", "\"\"", "''"},
      {"a\"b\\c", "\"a\\\"b\\\\c\"", "'a\"b\\c'"},
      {"it's", "\"it's\"", "'it'\\''s'"},
      {"$HOME `x` ;|&", "\"$HOME `x` ;|&\"", "'$HOME `x` ;|&'"},
  };
  for (const row& r : rows) {
    EXPECT_EQ(r.quoted_path, vesk::quote_path(r.text)) << r.text;
    EXPECT_EQ(r.shell_word, vesk::shell_quote(r.text)) << r.text;
  }
  // script_command shell-quotes only the folder; the script name is written unquoted after "exec
  // ./".
  EXPECT_EQ("cd '/p/build-demo-linux' && exec ./build", vesk::script_command("/p/build-demo-linux", "build"));
  EXPECT_EQ("cd '/a b/it'\\''s' && exec ./start", vesk::script_command("/a b/it's", "start"));
}

// These rows accept "linux" and "sim-2_x" and reject the empty name, "..", a slash, a space, a
// non-ASCII letter and a semicolon.
TEST(CliParts, NamesAndPaths) {
  struct name_row {
    std::string name;
    bool plain;
  } names[] = {{"linux", true}, {"sim-2_x", true}, {"", false}, {"..", false},
               {"a/b", false},  {"x y", false},     {"ü", false}, {"a;b", false}};
  for (const name_row& r : names) EXPECT_EQ(r.plain, vesk::is_plain_runtime_name(r.name)) << r.name;

  // project_folder_of resolves a relative config path against the current directory and normalises
  // it lexically. For example, "a/b/../p.vcfg" gives cwd/a, and "./" or "/./" segments vanish.
  const fs::path cwd = fs::current_path();
  EXPECT_EQ(cwd, vesk::project_folder_of("p.vcfg"));
  EXPECT_EQ(cwd, vesk::project_folder_of("./p.vcfg"));
  EXPECT_EQ(cwd / "a", vesk::project_folder_of("a/b/../p.vcfg"));
  EXPECT_EQ(fs::path("/w/p"), vesk::project_folder_of("/w/p/./p.vcfg"));
  // build_dir_of joins the project folder with "build-<name>-<runtime>".
  EXPECT_EQ(fs::path("/w/p/build-demo-linux"), vesk::build_dir_of("/w/p", "demo", "linux"));
}

// node_source_of maps the build directory's copies back to the workspace. A relative name is taken
// against `b`, so "model/./../ws/plant/nodes/pid.h" normalises to b/ws/plant/nodes/pid.h and then
// to /w/plant/nodes/pid.h. Only files below ws/<project>/nodes map. The nodes folder itself, paths
// escaping through "..", other folders, model files, system headers and the project's own files
// give an empty path.
TEST(CliParts, CompilerLinesAboutNodeSourcesNameTheProjectsFileOnce) {
  const fs::path b = "/w/p/build-p-linux", ws = "/w";
  const std::string pid_h = "/w/plant/nodes/pid.h", pid_cpp = "/w/plant/nodes/pid.cpp";
  // How the compiler names the build directory's copies -> the project's file ("" none).
  const std::pair<std::string, std::string> paths[] = {
      {"ws/plant/nodes/pid.cpp", pid_cpp},
      {"model/./../ws/plant/nodes/pid.h", pid_h},
      {"model/././../ws/plant/nodes/pid.h", pid_h},
      {"/w/p/build-p-linux/ws/plant/nodes/sub/f.h", "/w/plant/nodes/sub/f.h"},
      {"ws/plant/nodes", ""},
      {"ws/../nodes/x.h", ""},
      {"ws/plant/other/x.h", ""},
      {"model/r10ms.cpp", ""},
      {"/usr/include/c++/12/vector", ""},
      {"/w/plant/nodes/pid.h", ""},  // the project's file itself, not a copy
  };
  // fs::path("") on the expected side stands for "no mapping" in the rows above.
  for (const auto& [given, source] : paths) EXPECT_EQ(fs::path(source), vesk::node_source_of(given, b, ws)) << given;

  // One missing include reached by three translation units under three spellings, then a
  // syntax error in a node source, a warning in another, and the build script's own line.
  const std::vector<std::string> in = {
      "In file included from model/r10ms.cpp:3:",
      "model/./../ws/plant/nodes/pid.h:2:10: fatal error: missing.h: No such file or directory",
      "    2 | #include \"missing.h\"",
      "      |          ^~~~~~~~~~~",
      "compilation terminated.",
      "In file included from model/model.cpp:4,",
      "                 from model/model.cpp:1:",
      "model/././../ws/plant/nodes/pid.h:2:10: fatal error: missing.h: No such file or directory",
      "    2 | #include \"missing.h\"",
      "compilation terminated.",
      "In file included from ws/plant/nodes/pid.cpp:1:",
      "ws/plant/nodes/pid.h:2:10: fatal error: missing.h: No such file or directory",
      "compilation terminated.",
      "ws/plant/nodes/pid.cpp: In function 'int f()':",
      "ws/plant/nodes/pid.cpp:11:30: error: expected ';' before '}' token",
      "   11 | int f() { return 1 }",
      "ws/plant/nodes/pid.cpp:11:5: note: in definition of 'f'",
      "ws/plant/nodes/lp.h:4:8: warning: unused variable 'k' [-Wunused-variable]",
      "build: compiling failed",
  };
  // The fatal error about missing.h is kept once, with its include line, source excerpt and
  // "compilation terminated.". The second and third blocks are dropped whole, including their
  // context lines, because their paths all normalise to the same pid.h. Every node path is
  // rewritten to the project's file, and lines that name no copy pass unchanged.
  const std::vector<std::string> out = {
      "In file included from model/r10ms.cpp:3:",
      pid_h + ":2:10: fatal error: missing.h: No such file or directory",
      "    2 | #include \"missing.h\"",
      "      |          ^~~~~~~~~~~",
      "compilation terminated.",
      pid_cpp + ": In function 'int f()':",
      pid_cpp + ":11:30: error: expected ';' before '}' token",
      "   11 | int f() { return 1 }",
      pid_cpp + ":11:5: note: in definition of 'f'",
      "/w/plant/nodes/lp.h:4:8: warning: unused variable 'k' [-Wunused-variable]",
      "build: compiling failed",
  };
  // With an empty line map, the tracer only rewrites node paths and drops repeats, which is what
  // this test checks.
  const vesk::block_line_map none;
  // The tracer keeps state between calls to recognise repeats, so all lines must go through this
  // one object in their original order.
  vesk::build_line_tracer trace(none, b, ws);
  std::string passed;
  // An empty optional means the tracer suppressed that line.
  for (const std::string& line : in)
    if (const std::optional<std::string> text = trace(line)) passed += *text + "\n";
  std::string want;
  for (const std::string& line : out) want += line + "\n";
  EXPECT_EQ(want, passed);
}

// collect_ws_name appends the path segment that follows a leading relative "ws/". "ws/" alone
// appends an empty name. Any other entry adds nothing, including an absolute path that merely
// contains a ws folder.
TEST(CliParts, CompileInformationEntries) {
  struct row {
    std::string entry;
    std::list<std::string> projects;
  } rows[] = {{"ws/demo/nodes/a.h", {"demo"}}, {"ws/solo", {"solo"}}, {"ws/", {""}},
              {"model/model.h", {}},           {"/usr/include/ws/x.h", {}}};
  for (const row& r : rows) {
    std::list<std::string> got;
    vesk::collect_ws_name(got, r.entry);
    EXPECT_EQ(r.projects, got) << r.entry;
  }

  // Each listed source is taken relative to this build folder. For example, "ws/d/nodes/a.cpp"
  // becomes /p/build-d-l/ws/d/nodes/a.cpp, which row one expects to match.
  const fs::path build = "/p/build-d-l";
  struct listed_row {
    std::string sources;
    std::string path;
    bool listed;
  } listed[] = {
      {R"(["ws/d/nodes/a.cpp","model/model.cpp"])", "/p/build-d-l/ws/d/nodes/a.cpp", true},
      {R"(["ws/d/nodes/a.cpp"])", "/p/build-d-l/ws/d/nodes/b.cpp", false},
      {R"({"x":"ws/d/nodes/a.cpp"})", "/p/build-d-l/ws/d/nodes/a.cpp", true},
      {R"("ws/d/nodes/a.cpp")", "/p/build-d-l/ws/d/nodes/a.cpp", false},
      {"null", "/p/build-d-l/", false},
  };
  // Strings found in an array or an object count as listed; a bare string or null lists nothing.
  for (const listed_row& r : listed) {
    vesk::json info = vesk::json::parse("{\"sources\":" + r.sources + "}");
    EXPECT_EQ(r.listed, vesk::is_listed_source(vesk::ws_sync_context{info, build}, r.path)) << r.sources;
  }
}

// Patterns match the whole file name, case-sensitively, so a.hpp, a.H and a.h.txt are not found.
// "nh" lies outside the base folder. The "up" link leads back to n, so a walk that followed it
// would never end.
TEST(CliParts, FindFilesMatchesWholePathsAndEndsOnCycles) {
  temp_dir t;
  for (const char* f : {"n/a.h", "n/a.hpp", "n/a.H", "n/a.h.txt", "n/sub/b.h", "n/sub/deep/c.h", "nh"}) t.put(f);
  fs::create_directory_symlink("..", t.path / "n" / "sub" / "up");  // a cycle
  std::vector<std::string> found = vesk::find_files((t.path / "n").string(), "*.h");
  // The test does not rely on the order find_files returns, so the result is sorted before
  // comparing.
  std::sort(found.begin(), found.end());
  const std::string n = (t.path / "n").string();
  const std::vector<std::string> expected = {n + "/a.h", n + "/sub/b.h", n + "/sub/deep/c.h"};
  EXPECT_EQ(expected, found);
  // A file as base searches its folder.
  EXPECT_EQ(3u, vesk::find_files(n + "/a.h", "*.h").size());
}

// Nodes are counted over all headers in order: a has 1, b has 2, c has 1. With bound 3, a plus b
// is 3, so c is reported. With bound 2, b would bring the total to 3, so b is reported and c is
// left out even though its single node would fit. With bound 0, a is reported and nothing is kept.
// In each case the reported header and all headers after it are left out.
TEST(CliParts, NodeCatalogStopsAtTheBoundOverAllHeaders) {
  // Projects p1, p2, p3 describe 1, 2 and 1 nodes. The first header past the bound gets
  // the one "e: " line; it and every header after it are left out, also one that fits.
  const char* one = "//@node: class\nclass k {\n public:\n  //@tick: step()\n  void step();\n};\n";
  temp_dir t;
  const fs::path a = t.put("p1/nodes/a.h", one), b = t.put("p2/nodes/b.h", std::string("//@node: function\nvoid f();\n") + one),
                 c = t.put("p3/nodes/c.h", one);
  const std::tuple<size_t, std::string, fs::path> rows[] = {{4, "f p1 p2 p3", ""}, {3, "f p1 p2", c}, {2, " p1", b}, {0, "", a}};
  const std::vector<log_stream::sink_fn> saved = {log_debug.sink, log_info.sink, log_warn.sink, log_err.sink};
  vesk::install_cli_sinks();
  for (const auto& [nodes, kept, left_out] : rows) {
    vesk::node_catalog catalog;
    vesk::header_error_lines errors, expected;
    // The other budget fields are set far above what these small headers need, so only the node
    // count can stop the catalog.
    const vesk::annotations::parse_budget limit{nodes, 1 << 20, 1 << 30, false};
    // The "e: " line goes to stdout through the CLI sink, which is why the call is captured.
    const std::string out = captured_stdout([&] { vesk::collect_node_catalog(t.path, catalog, &errors, limit); });
    // The names string holds one 'f' per function, then a space and the project of each class,
    // e.g. "f p1 p2 p3".
    std::string names = std::string(catalog.functions.size(), 'f');  // then the classes' projects
    for (const auto& k : catalog.classes) names += " " + k.project;
    EXPECT_EQ(kept, names) << nodes;
    // The error map gets one entry, with count 1, for the first header past the bound; later
    // headers that are left out are not listed.
    if (!left_out.empty()) expected[left_out.string()] = 1;
    EXPECT_EQ(expected, errors);
    EXPECT_EQ(left_out.empty() ? "" : "e: " + left_out.string() + ": The node descriptions of all node sources exceed the limit of " +
                                          std::to_string(nodes) + " nodes; the nodes of this file and of the files after it are left out.\n",
              out);
  }
  // The saved sinks are restored in one step with std::tie.
  std::tie(log_debug.sink, log_info.sink, log_warn.sink, log_err.sink) = std::tie(saved[0], saved[1], saved[2], saved[3]);
}

// The mirror adds and refreshes but never deletes. Entries whose type changed (folder to file,
// file to folder) are replaced, and only_here.txt stays. Links are copied as links with their
// relative target, replacing the destination's different link, and a folder link is not followed.
TEST(CliParts, MirrorAddsAndRefreshesOnly) {
  temp_dir t;
  const fs::path src = t.path / "rt", dst = t.path / "build";
  t.put("rt/build", "b");
  t.put("rt/was_dir", "now a file");
  t.put("rt/was_file/inner.txt", "now a folder");
  t.put("rt/older.txt", "old");
  t.put("rt/sub/x.cpp", "x");
  fs::create_symlink("sub/x.cpp", src / "link");
  fs::create_directory_symlink("sub", src / "dirlink");
  t.put("build/was_dir/junk/j.txt", "j");
  t.put("build/was_file", "f");
  t.put("build/older.txt", "newer copy");
  t.put("build/only_here.txt", "stays");
  fs::create_symlink("elsewhere", dst / "link");
  // The source is made an hour older than its copy, so a copy that differs is refreshed even
  // though the copy is newer.
  shift_write_time(src / "older.txt", -3600);

  vesk::sync_directory(src.string(), dst.string());
  EXPECT_EQ("b", read_file((dst / "build").string()));
  EXPECT_EQ("now a file", read_file((dst / "was_dir").string()));
  EXPECT_EQ("now a folder", read_file((dst / "was_file" / "inner.txt").string()));
  EXPECT_EQ("old", read_file((dst / "older.txt").string()));  // an older source that differs counts
  EXPECT_EQ("stays", read_file((dst / "only_here.txt").string()));
  EXPECT_EQ("x", read_file((dst / "sub" / "x.cpp").string()));
  EXPECT_EQ(fs::path("sub/x.cpp"), fs::read_symlink(dst / "link"));  // relative links stay relative
  EXPECT_TRUE(fs::is_symlink(dst / "dirlink"));
  // No "dirlink" entry appears inside the linked folder, so the sync did not create entries
  // through the folder link.
  EXPECT_FALSE(fs::exists(dst / "dirlink" / "dirlink"));

  // Another time with the same bytes leaves the copy alone; the listing sees each folder once.
  const auto copied = fs::last_write_time(dst / "older.txt");
  // The source is now newer but has the same bytes, so the copy must not be rewritten; its write
  // time proves it.
  shift_write_time(src / "older.txt", 7200);
  vesk::sync_directory(src.string(), dst.string());
  EXPECT_EQ(copied, fs::last_write_time(dst / "older.txt"));
  // A chmod (+x, then -x) changes no time: the copy's bits follow their source's all the same.
  for (const fs::perms bits : {fs::perms::owner_all, fs::perms::owner_read | fs::perms::owner_write}) {
    fs::permissions(src / "older.txt", bits);
    vesk::sync_directory(src.string(), dst.string());
    EXPECT_EQ(bits, fs::status(dst / "older.txt").permissions() & fs::perms::all);
    EXPECT_EQ(copied, fs::last_write_time(dst / "older.txt"));
  }
  // The counts cover the whole tree: five regular files at all depths, two links and three
  // folders. If the folder link were walked, x.cpp would be seen twice.
  const vesk::dir_listing l = vesk::list_dir(src.string());
  EXPECT_EQ(3u, l.dirs.size());
  EXPECT_EQ(5u, l.files.size());
  EXPECT_EQ(2u, l.symlinks.size());
}

// write_if_changed returns true when it writes and false when the text is already equal, leaving
// the file untouched in that case.
TEST(CliParts, WritesReportFailureAndSkipEqualText) {
  temp_dir t;
  const fs::path f = t.path / "model.h";
  EXPECT_TRUE(vesk::write_if_changed(f, "a"));
  // The file is back-dated by a minute, so an unwanted rewrite shows as a changed time even with a
  // coarse clock.
  shift_write_time(f, -60);
  const auto time = fs::last_write_time(f);
  EXPECT_FALSE(vesk::write_if_changed(f, "a"));
  EXPECT_EQ(time, fs::last_write_time(f));
  EXPECT_TRUE(vesk::write_if_changed(f, "b"));
  EXPECT_EQ("b", read_file(f.string()));
  // A missing parent folder makes write_text_file throw with the path and the system's error text
  // in the message.
  expect_throw_what<vesk::util::bt_exception>([&] { vesk::write_text_file(t.path / "no" / "x", "a"); },
                                              "Unable to write file: " + (t.path / "no" / "x").string() +
                                                  " (No such file or directory)");
  // Only model.h remains in the folder, so neither the writes nor the failed write left another
  // file behind.
  EXPECT_EQ(1, std::distance(fs::directory_iterator(t.path), fs::directory_iterator()));  // no temporary left
}

}  // namespace
