// Speed of the node-source parser on a generated ~40 000-line header (read as four
// files) of annotated node classes, functions and automatic nodes inside namespaces,
// with templates and comments. For scale, the same text is also given once to `g++ -fsyntax-only`.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "annotations/scanner.h"
#include "foundation/helpers.h"
#include "foundation/log_stream.h"

namespace {

/// Appends one node class with every kind of annotation.
void class_node(std::string& out, int i) {
  const std::string n = std::to_string(i);
  // The index is the suffix of every generated name, so each namespace and class is distinct; for
  // example, i = 7 gives namespace gen_7 and class ctrl_7.
  out += "namespace gen_" + n + " {\n"
         "/**\n"
         " * @node: class\n"
         " * @info: Generated controller " + n + ".\n"
         " */\n"
         "class ctrl_" + n + " {\n"
         " public:\n"
         "  //@construct: (limit)\n"
         "  explicit ctrl_" + n + "(double limit) : limit_(limit) {}\n"
         "  //@input: e; type: double; default: 0\n"
         "  double e = 0;\n"
         "  //@output\n"
         "  double u = 0;\n"
         "  //@parameter\n"
         "  double kp = 1.5;\n"
         "  //@parameter: on; type: bool; default: true\n"
         "  //@constant: limit; value: 10.0\n"
         "  //@init: start()\n"
         "  void start() { state_ = 0; }\n"
         "  //@tick: step(e, kp) -> u\n"
         "  double step(double err, double gain) {\n"
         "    // integrate with clamping\n"
         "    state_ += gain * err;\n"
         "    if (state_ > limit_) {\n"
         "      state_ = limit_;\n"
         "    }\n"
         "    return clamp_to<double>(state_, limit_);\n"
         "  }\n"
         "  //@final: stop()\n"
         "  void stop() {}\n"
         "\n"
         " private:\n"
         "  double state_ = 0;\n"
         "  double limit_;\n"
         "};\n"
         "}  // namespace gen_" + n + "\n\n";
}

/// Appends an automatic raster source and an annotated function.
void auto_and_function_nodes(std::string& out, int i) {
  const std::string n = std::to_string(i);
  out += "namespace src_" + n + " {\n"
         "/* @node: auto\n"
         " * @raster: source\n"
         " */\n"
         "struct clock_" + n + " {\n"
         "  int param_period = 10;\n"
         "  double out_count = 0;\n"
         "  pair<int, double> cache_;\n"
         "  vesk::time poll() {\n"
         "    out_count += 1;\n"
         "    return vesk::time::ms(param_period);\n"
         "  }\n"
         "};\n"
         "\n"
         "//@node: function\n"
         "//@tick: -> y\n"
         "//@input: x; type: double\n"
         "//@output: y; type: double\n"
         "inline double twice_" + n + "(double x) { return 2 * x; }\n"
         "}  // namespace src_" + n + "\n\n";
}

const std::string& header_text() {
  // The text is built on the first call and kept for the rest of the process. Every benchmark and
  // the compiler comparison therefore see the same bytes, and building it is never timed.
  static const std::string text = [] {
    std::string out =
        "#pragma once\n"
        "namespace vesk {\n"
        "struct time {\n"
        "  static time ms(int) { return time(); }\n"
        "};\n"
        "}  // namespace vesk\n"
        "template <typename T> T clamp_to(T v, T limit) { return v > limit ? limit : v; }\n"
        "template <typename A, typename B> struct pair { A first; B second; };\n\n";
    // Generation stops once the text reaches 820 000 bytes, checked after each step. Every third
    // index (0, 3, 6, ...) also adds a clock source and a function. The number of classes thus
    // follows from the size, not from a fixed count.
    for (int i = 0; out.size() < 820000; ++i) {  // about 40 000 lines
      class_node(out, i);
      if (i % 3 == 0) auto_and_function_nodes(out, i);
    }
    return out;
  }();
  return text;
}

/// The header cut into four files at top-level namespaces: one file may describe at
/// most 1000 nodes (annotations/parser_state.h), and the header holds more.
const std::vector<std::string>& header_files() {
  static const std::vector<std::string> files = [] {
    const std::string& text = header_text();
    std::vector<std::string> out;
    size_t begin = 0;
    for (size_t k = 1; k < 4; ++k) {
      // Each search starts at a quarter, half and three quarters of the size and finds the next
      // line that opens a gen_ namespace. The +1 leaves the newline in the earlier file, so the
      // next file begins with "namespace".
      const size_t cut = text.find("\nnamespace gen_", text.size() * k / 4) + 1;
      out.push_back(text.substr(begin, cut - begin));
      begin = cut;
    }
    // The rest after the third cut is the fourth file, so the four pieces together are the whole
    // header.
    out.push_back(text.substr(begin));
    return out;
  }();
  return files;
}

/// Parses the four files; the number of nodes described.
size_t parse_all() {
  size_t nodes = 0;
  // Every file is passed with the same name "bench/nodes.h" and "bench"; the sum counts the
  // entries parse_text returns for all four.
  for (const std::string& file : header_files())
    nodes += vesk::annotations::parse_text(file, "bench/nodes.h", "bench").size();
  return nodes;
}

// Counts newline characters. Each generated block ends with "\n\n", so the last line is counted
// too.
size_t line_count() { return static_cast<size_t>(std::count(header_text().begin(), header_text().end(), '\n')); }

void silence_logs() {
  // Each stream's sink is replaced by one that drops its bytes, so log output is not timed along
  // with the parser.
  for (log_stream* s : {&log_debug, &log_info, &log_warn, &log_err}) s->sink = [](const char*, size_t) {};
}

void BM_ParseGeneratedHeader(benchmark::State& state) {
  silence_logs();
  const std::string& text = header_text();
  size_t nodes = 0;
  // Calling header_files before the loop builds and caches the split outside the timed iterations.
  header_files();
  for (auto _ : state) {
    nodes = parse_all();
    benchmark::DoNotOptimize(nodes);
  }
  // Each iteration parses all four files once, so the bytes and lines per second are the whole
  // header's size times the iteration count.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["lines/s"] =
      benchmark::Counter(static_cast<double>(state.iterations() * line_count()), benchmark::Counter::kIsRate);
  // Holds the last iteration's count; it is the same every time because the input never changes.
  state.counters["nodes"] = static_cast<double>(nodes);
}
BENCHMARK(BM_ParseGeneratedHeader)->Unit(benchmark::kMillisecond);

/// A project of 200 node sources as the trials wrote them: one node each, half automatic
/// classes, half automatic functions, in a namespace.
const std::vector<std::string>& project_sources() {
  static const std::vector<std::string> files = [] {
    std::vector<std::string> out;
    // Even indices make a class lp_n with in_, out_ and param_ members; odd ones make a function
    // f_n with in_ and param_ arguments. The 200 files give 100 of each.
    for (int i = 0; i < 200; ++i) {
      const std::string n = std::to_string(i);
      std::string text = "#pragma once\n#include <cmath>\nnamespace prj {\n";
      if (i % 2 == 0) {
        text += "/**\n * @node: auto\n * @info: Low pass " + n + ".\n */\nclass lp_" + n +
                " {\n public:\n  double in_u = 0;\n  double out_y = 0;\n  double param_k = 0.25;\n"
                "  int param_n = 3;\n  void tick() {\n    out_y += param_k * (in_u - out_y);\n  }\n"
                "};\n";
      } else {
        text += "//@node: auto\ninline double f_" + n + "(double in_a, double param_g = 2) {\n"
                "  return in_a * param_g;\n}\n";
      }
      // The closing namespace line goes last, so each file is one complete namespace.
      out.push_back(text + "}  // namespace prj\n");
    }
    return out;
  }();
  return files;
}

void BM_ParseProjectOf200Sources(benchmark::State& state) {
  silence_logs();
  size_t nodes = 0;
  for (auto _ : state) {
    // Reset in each iteration, so the counter reports one pass over the 200 files, not a running
    // total.
    nodes = 0;
    for (const std::string& file : project_sources())
      nodes += vesk::annotations::parse_text(file, "prj/nodes/n.h", "prj").size();
    benchmark::DoNotOptimize(nodes);
  }
  state.counters["nodes"] = static_cast<double>(nodes);
}
BENCHMARK(BM_ParseProjectOf200Sources)->Unit(benchmark::kMillisecond);

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

/// Times the parser (best of five) and one compiler syntax check of the same file.
void compare_with_compiler() {
  silence_logs();
  const std::string& text = header_text();
  // 1e9 seconds starts the minimum above any real time, so the first run always replaces it.
  double parse_best = 1e9;
  for (int i = 0; i < 5; ++i) {
    auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(parse_all());
    parse_best = std::min(parse_best, seconds_since(start));
  }
  const std::filesystem::path file = std::filesystem::temp_directory_path() / "vesk_annotations_bench.h";
  // When write_file fails, the compiler run is skipped and the parser figures are not printed
  // either.
  if (!write_file(file.string(), text)) {
    std::printf("compiler comparison skipped: cannot write %s\n", file.string().c_str());
    return;
  }
  // The path is put in single quotes for the shell and stderr is dropped, so only the exit status
  // shows a failure.
  const std::string command = "g++ -std=c++17 -fsyntax-only -x c++ '" + file.string() + "' 2>/dev/null";
  auto start = std::chrono::steady_clock::now();
  // The measured time includes starting the shell and the compiler. The temporary file is removed
  // before anything is printed.
  const int status = std::system(command.c_str());
  const double compile = seconds_since(start);
  std::filesystem::remove(file);
  std::printf("generated header: %zu lines, %zu bytes\n", line_count(), text.size());
  std::printf("parser: %.2f ms (%.1f MB/s, %.0f lines/s)\n", parse_best * 1e3,
              text.size() / parse_best / 1e6, line_count() / parse_best);
  // A nonzero status, from no g++ or a failed check, still prints the parser figures but gives no
  // ratio.
  if (status != 0) {
    std::printf("g++ -fsyntax-only: not available or failed (status %d)\n", status);
    return;
  }
  std::printf("g++ -fsyntax-only: %.2f ms\n", compile * 1e3);
  // The ratio is compiler time divided by the best parser time; for example, 400 ms against 20 ms
  // prints 20.0x.
  std::printf("parser is %.1fx faster than the compiler's syntax check\n", compile / parse_best);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  // The compiler comparison runs after all registered benchmarks, outside the benchmark library's
  // own timing.
  compare_with_compiler();
  benchmark::Shutdown();
  return 0;
}
