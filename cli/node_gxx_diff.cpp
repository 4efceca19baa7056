#include "cli/node_gxx_diff.h"

#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "cli/runtime_scripts.h"
#include "foundation/helpers.h"

namespace gxx_diff {

namespace fs = std::filesystem;

namespace {

/// Writes `file` whole, folders made as needed.
void put(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

/// Runs `cmd` through the shell; returns its exit status and its output, error joined.
int run_shell(const std::string& cmd, std::string& out) {
  FILE* p = ::popen((cmd + " 2>&1 </dev/null").c_str(), "r");
  if (p == nullptr) return -1;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  const int status = ::pclose(p);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
}

/// A `w:` or `e:` line of vesk-cli that names a line of a node header.
struct named_line {
  std::string file;
  int line;
  std::string text;
};

/// What one run of vesk-cli over a batch said.
struct batch_output {
  int status = 0;
  std::string text;
  std::vector<named_line> named;       ///< its lines naming a header line
  std::set<size_t> refused;            ///< blocks its own e: lines name (no g++ line)
  std::map<size_t, std::string> gxx;   ///< blocks g++ stopped on, with the first message
  std::map<std::string, std::string> header_errors;  ///< headers g++ stopped on
  std::set<int> probe_lines;           ///< lines of the probe g++ named
  std::map<std::string, std::string> unlinked;  ///< node names the linker misses a member of
  std::map<int, std::string> code_lines;        ///< lines of model/r10ms.cpp g++ stopped on
};

/// Sorts the lines of one run: vesk-cli's own about headers and blocks, g++'s about the
/// generated code, the headers and the probe, the linker's.
batch_output read_output(int status, const std::string& text) {
  static const std::regex header_line(R"(nodes/(h\d+\.h):(\d+))");
  static const std::regex block(R"(block 'b(\d+)')");
  static const std::regex gxx_header(R"(nodes/(h\d+\.h):\d+:\d+: (fatal )?error: )");
  static const std::regex probe(R"(probe\.cpp:(\d+))");
  static const std::regex unlinked(R"(undefined reference to .(?:\w+::)*([cf]\d+)::)");
  static const std::regex code(R"(model/r10ms\.cpp:(\d+):\d+: error: )");
  batch_output o;
  o.status = status;
  o.text = text;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) {
    std::smatch m;
    const bool own = l.rfind("w: ", 0) == 0 || l.rfind("e: ", 0) == 0;
    const bool from_gxx = l.find(": error: ") != std::string::npos || l.find(": note: ") != std::string::npos ||
                          l.find(": required from") != std::string::npos;
    if (own && std::regex_search(l, m, header_line)) o.named.push_back({m[1], std::stoi(m[2]), l});
    if (std::regex_search(l, m, block)) {
      const size_t b = std::stoul(m[1]);
      if (from_gxx) o.gxx.emplace(b, l);
      else if (l.rfind("e: ", 0) == 0) o.refused.insert(b);
    }
    if (!own && std::regex_search(l, m, gxx_header)) o.header_errors.emplace(m[1], l);
    if (std::regex_search(l, m, probe)) o.probe_lines.insert(std::stoi(m[1]));
    if (std::regex_search(l, m, unlinked)) o.unlinked.emplace(m[1], l);
    if (std::regex_search(l, m, code)) o.code_lines.emplace(std::stoi(m[1]), l);
  }
  return o;
}

/// True when `l` is a line about node `n`. Braces that do not balance say that the reader
/// lost its way, not what it lost, so they name nothing.
bool about(const named_line& l, const node_case& n) {
  return l.file == n.file && l.line >= n.first_line && l.line <= n.last_line &&
         l.text.find("Bracketcounter") == std::string::npos;
}

/// True when vesk-cli named the member at one of its lines, or named it by name at a
/// line of its node.
bool named(const std::vector<named_line>& lines, const node_case& n, const member_case& m) {
  for (const named_line& l : lines) {
    if (!about(l, n)) continue;
    if (std::find(m.lines.begin(), m.lines.end(), l.line) != m.lines.end()) return true;
    if (l.line >= n.node_line && l.text.find("'" + m.name + "'") != std::string::npos) return true;
  }
  return false;
}

/// The model file's entry of node `n` as block b<b>, in r10ms, given no value.
std::string block_json(size_t b, const node_case& n) {
  const bool cls = n.kind == node_kind::auto_class || n.kind == node_kind::annotated_class;
  return R"({"name":"b)" + std::to_string(b) + R"(","type":")" + (cls ? "class" : "func") + R"(","cfg":{")" +
         (cls ? "class" : "func") + R"(":")" + n.name + R"(","prj":"demo"},"raster":"r10ms","inputs":{}})";
}

/// The members compared for a node: its members, and for a function its pins' types.
std::vector<member_case> compared(const node_case& n) {
  std::vector<member_case> all = n.members;
  const bool fn = n.kind == node_kind::auto_function || n.kind == node_kind::annotated_function;
  if (!fn) {
    all.insert(all.end(), n.counters.begin(), n.counters.end());
    return all;
  }
  for (const arg_case& a : n.args) {
    if (!a.pin.empty()) all.push_back({"pin:" + a.pin, "pin of type " + a.type, {n.node_line}});
  }
  if (n.return_type != "void") all.push_back({"pin:out", "pin of type " + n.return_type, {n.node_line}});
  return all;
}

/// Records a block that gave no values at all: taken out of its batch with the reason.
void fail_block(const node_case& n, const std::string& member, const std::string& got, summary& s,
                std::string& log) {
  // The member's form where it is known, else every form of the node.
  std::string form;
  for (const member_case& m : n.members) {
    if (m.name == member) form = m.form;
  }
  if (form.empty()) {
    const std::set<std::string> all(n.forms.begin(), n.forms.end());
    for (const std::string& f : all) form += (form.empty() ? "" : ",") + f;
    form = "node(" + form + ")";
  }
  s.silent.push_back({n.file, member, form, "", got});
  ++s.silent_by_form[form];
  log += "SILENT " + n.file + " " + member + ": " + got + "\n";
}

/// Counts one compared member: equal, named at its line, or a silent difference.
void outcome(const node_case& n, const member_case& m, const std::string& gxx, const std::string& model,
             const batch_output& o, summary& s, std::string& log) {
  ++s.members;
  if (gxx == model) {
    ++s.equal;
  } else if (named(o.named, n, m)) {
    ++s.loud;
    log += "LOUD " + n.file + " " + m.name + " [" + m.form + "]: g++ " + gxx + ", model " + model + "\n";
  } else {
    s.silent.push_back({n.file, m.name, m.form, gxx, model});
    ++s.silent_by_form[m.form];
    log += "SILENT " + n.file + " " + m.name + " [" + m.form + "]: g++ " + gxx + ", model " + model + "\n";
  }
}

/// Compares what the probe printed, and the pins of the signal table, block by block.
void compare(const std::vector<const node_case*>& nodes, const std::vector<size_t>& active, const fs::path& build,
             const std::string& printed, const batch_output& o, summary& s, std::string& log) {
  std::map<std::string, std::string> got;  // "G b3 param_k" -> value
  std::istringstream in(printed);
  for (std::string l; std::getline(in, l);) {
    const size_t sp = l.find(' ', l.find(' ', 2) + 1);
    got[l.substr(0, sp)] = l.substr(sp + 1);
  }
  // The pins of each class block, as the model's signal table lists them.
  std::map<size_t, std::set<std::string>> pins;
  static const std::regex signal(R"re(\{ "b(\d+)\.(\w+)", )re");
  std::istringstream table(read_file((build / "model" / "model.h").string()));
  for (std::string l; std::getline(table, l);) {
    std::smatch m;
    if (std::regex_search(l, m, signal)) pins[std::stoul(m[1])].insert(m[2]);
  }
  for (size_t b : active) {
    const node_case& n = *nodes[b];
    if (n.kind == node_kind::auto_class || n.kind == node_kind::annotated_class) {
      std::set<std::string> unexpected = pins[b];
      for (const std::string& p : n.any_pins) unexpected.erase(p);
      for (const member_case& p : n.pins) {
        const bool there = unexpected.erase(p.name) > 0;
        outcome(n, {"pin " + p.name, p.form, p.lines}, "a pin", there ? "a pin" : "no pin", o, s, log);
      }
      for (const std::string& p : unexpected) outcome(n, {"pin " + p, "unexpected-pin", {}}, "no pin", "a pin", o, s, log);
    }
    for (const member_case& m : compared(n)) {
      const std::string key = " b" + std::to_string(b) + " " + m.name;
      const auto g = got.find("G" + key), r = got.find("R" + key);
      outcome(n, m, r == got.end() ? "(none)" : r->second, g == got.end() ? "(none: not called)" : g->second, o, s,
              log);
    }
  }
}

/// The blocks of a failed round to take out, each recorded with its outcome: g++ stopped
/// on their generated code (or it did not link), their header does not compile, vesk-cli
/// refused them (loud where it named the header), or the probe does not compile.
std::set<size_t> take_out(const std::vector<const node_case*>& nodes, const std::vector<size_t>& active,
                          const fs::path& build, const batch_output& o,
                          const std::map<size_t, std::pair<int, int>>& probe_blocks, summary& s, std::string& log) {
  std::set<size_t> out;
  for (size_t b : active) {
    const node_case& n = *nodes[b];
    if (o.gxx.count(b)) {
      // The member the generated line writes, where it names one.
      std::string member = "-";
      const std::string code = read_file((build / "model" / "r10ms.cpp").string());
      for (const auto& [line, text] : o.code_lines) {
        if (text.find("block 'b" + std::to_string(b) + "'") == std::string::npos) continue;
        std::istringstream in(code);
        std::string l;
        for (int i = 0; i < line && std::getline(in, l);) ++i;
        static const std::regex written(R"(__obj\.(\w+) =)");
        std::smatch m;
        if (std::regex_search(l, m, written)) member = m[1];
      }
      fail_block(n, member, "g++ stopped on generated code: " + o.gxx.at(b), s, log);
      out.insert(b);
    } else if (o.unlinked.count(n.name)) {
      fail_block(n, "-", "the generated code does not link: " + o.unlinked.at(n.name), s, log);
      out.insert(b);
    } else if (o.header_errors.count(n.file)) {
      fail_block(n, "-", "the generated header does not compile: " + o.header_errors.at(n.file), s, log);
      out.insert(b);
    } else if (o.refused.count(b)) {
      bool loud = false;
      for (const named_line& l : o.named) loud = loud || about(l, n);
      if (loud) {
        s.members += compared(n).size(), s.loud += compared(n).size();
        for (const named_line& l : o.named) {
          if (about(l, n)) log += "REFUSED " + n.file + ": " + l.text.substr(l.text.find(n.file)) + "\n";
        }
      } else {
        fail_block(n, "-", "refused without a line naming the header", s, log);
      }
      out.insert(b);
    }
  }
  // The probe's own errors count only where nothing else stopped g++: a block taken out
  // above leaves errors in every probe line that reaches its object.
  for (int line : out.empty() ? o.probe_lines : std::set<int>{}) {
    for (const auto& [b, range] : probe_blocks) {
      if (line >= range.first && line <= range.second && !out.count(b)) {
        fail_block(*nodes[b], "-", "the probe does not compile (a pin missing or of another type?)", s, log);
        out.insert(b);
      }
    }
  }
  return out;
}

/// Builds one batch: the blocks vesk-cli refuses or g++ stops on are taken out one round
/// at a time, the rest compared.
void run_batch(const std::vector<const node_case*>& nodes, const fs::path& dir, const fs::path& program, summary& s,
               std::string& log) {
  const fs::path project = dir / "ws" / "demo";
  const fs::path build = project / "build-demo-probe";
  for (const node_case* n : nodes) put(project / "nodes" / n->file, n->text);
  put(project / "demo.vcfg", R"({"model":"m","runtime":"probe"})");
  put(dir / "ws" / "rt_probe" / "start", "#!/bin/sh\n");
  put(dir / "ws" / "rt_probe" / "build",
      "#!/bin/sh\nrm -f probe.out\ng++ -std=c++17 -w -O0 -I shared -I . -o probe probe.cpp && ./probe\n");
  for (const char* script : {"start", "build"}) ::chmod((dir / "ws" / "rt_probe" / script).c_str(), 0755);
  fs::create_directories(dir / "home");
  fs::create_directories(dir / "cwd");

  s.headers += nodes.size();
  std::vector<size_t> active;
  for (size_t i = 0; i < nodes.size(); ++i) active.push_back(i);
  for (int round = 0; !active.empty(); ++round) {
    std::string model = "{\"nodes\":[";
    for (size_t i = 0; i < active.size(); ++i) model += (i ? "," : "") + block_json(active[i], *nodes[active[i]]);
    put(project / "models" / "m.vmdl", model + "]}");
    std::map<size_t, std::pair<int, int>> probe_blocks;
    put(dir / "ws" / "rt_probe" / "probe.cpp", probe_source(nodes, active, probe_blocks));
    const fs::path values = build / "probe.out";
    std::error_code ec;
    fs::remove(values, ec);
    std::string text;
    const int status = run_shell("cd " + vesk::shell_quote((dir / "cwd").string()) + " && HOME=" +
                                     vesk::shell_quote((dir / "home").string()) + " " +
                                     vesk::shell_quote(program.string()) + " -b " +
                                     vesk::shell_quote((project / "demo.vcfg").string()),
                                 text);
    const batch_output o = read_output(status, text);
    const std::string printed = fs::exists(values) ? read_file(values.string()) : std::string();
    if (printed.size() >= 4 && printed.compare(printed.size() - 4, 4, "end\n") == 0) {
      // g++ built the model and the probe ran to its end.
      compare(nodes, active, build, printed, o, s, log);
      return;
    }
    const std::set<size_t> out = take_out(nodes, active, build, o, probe_blocks, s, log);
    if (out.empty() || round > static_cast<int>(nodes.size())) {
      log += "UNATTRIBUTED failure of a batch (status " + std::to_string(status) + "):\n" + text + "\n";
      for (size_t b : active) {
        fail_block(*nodes[b], "-", "the batch failed, unattributed (status " + std::to_string(status) + ")", s, log);
      }
      return;
    }
    std::vector<size_t> rest;
    for (size_t b : active) {
      if (out.count(b)) log += "  b" + std::to_string(b) + " (" + nodes[b]->file + ") taken out in round " + std::to_string(round) + "\n";
      else rest.push_back(b);
    }
    active = rest;
  }
}

}  // namespace

summary run(const std::vector<node_case>& nodes, const fs::path& root, const fs::path& program, size_t batch,
            std::string& log) {
  summary s;
  for (size_t first = 0; first < nodes.size(); first += batch) {
    std::vector<const node_case*> part;
    for (size_t i = first; i < nodes.size() && i < first + batch; ++i) part.push_back(&nodes[i]);
    run_batch(part, root / ("batch" + std::to_string(first / batch)), program, s, log);
  }
  return s;
}

}  // namespace gxx_diff
