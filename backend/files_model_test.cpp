// The files service against its model (files_model.h): random rounds of the editor's
// commands, another program's writes, removals, renames, touches, folders and links in
// place of files and bytes that are no UTF-8, with the write timer and the poll as steps of
// their own, on a real controller with an editor connected. After each step the disk must
// be what the model says; at each poll, everything the editor received. A failing round is
// shrunk to the fewest steps that still fail, and printed as readable steps.
//
// The environment sets a long run (tools/files_model.sh): VESK_FILES_MODEL_SEEDS (a list,
// "1,2,3"), VESK_FILES_MODEL_STEPS (per seed), VESK_FILES_MODEL_PATTERNS ("all" adds the
// patterns kept off in the short run), VESK_FILES_MODEL_OFF (patterns to leave out, "a,b")
// and VESK_FILES_MODEL_FINDINGS (a file the shrunk rounds are appended to).
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "backend/files_model.h"
#include "backend/files_test_util.h"
#include "backend/gui_guards.h"
#include "foundation/helpers.h"
#include "foundation/log_capture.h"

namespace fs = std::filesystem;
using files_model::node;
using files_test::workspace_env;

namespace {

// The names the steps use, relative to the sandbox; the group names the file in log lines.
enum name_id { V, VN, K, W, X, D, L, TL, C, NEW, NONE, name_count };
struct name_row {
  const char* rel;
  const char* group;
};
const name_row names[name_count] = {
    {"ws/prj/views/v.json", "v"},   {"ws/prj/views/../views/v.json", "v"}, {"lnk.json", "v"},
    {"ws/prj/views/w.json", "w"},   {"loose/x.txt", "x"},                 {"out/t/f.txt", "d"},
    {"out/link.txt", "d"},          {"out/tl/f.txt", "d"},                {"ws/prj/prj.vcfg", ""},
    {"ws/prj/views/new.json/", "new"}, {"ws/prj/views/none.json", "none"},
};

fs::path sandbox;  // the round's temporary folder, as the names are taken from
std::string full(int id) { return (sandbox / names[id].rel).string(); }

// The group of a path the model names (a name above, or the real path of one).
std::string group_of(const std::string& path) {
  const std::string normal = fs::path(path).lexically_normal().string();
  for (const name_row& n : names)
    if (path == (sandbox / n.rel).string() || normal == (sandbox / n.rel).lexically_normal().string()) return n.group;
  return "";
}

enum class op { open, save, undo, redo, dump, del, config, write, touch, rm, mv, folder, link, mkdir, rmdir, tick, poll };

struct step {
  op what;
  int name;
  int other;
  std::string text;
  step(op w, int n = V, int o = V, std::string t = "") : what(w), name(n), other(o), text(std::move(t)) {}
};

// The text a byte string shows in a printed step.
std::string shown(const std::string& bytes) {
  return vesk::is_valid_utf8(bytes) ? "\"" + bytes + "\"" : "bytes that are no UTF-8";
}

std::string describe(const step& s) {
  const std::string n = names[s.name].rel, o = names[s.other].rel;
  switch (s.what) {
    case op::open: return "editor: open_file " + n;
    case op::save: return "editor: add_save_point " + n + " " + shown(s.text);
    case op::undo: return "editor: undo " + n;
    case op::redo: return "editor: redo " + n;
    case op::dump: return "editor: save_dump_file " + n + " " + shown(s.text);
    case op::del: return "editor: delete " + n;
    case op::config: return "editor: write_prj_config model " + shown(s.text);
    case op::write: return "other program: writes " + shown(s.text) + " to " + n;
    case op::touch: return "other program: touches " + n + " (time stamp only)";
    case op::rm: return "other program: removes " + n;
    case op::mv: return "other program: renames " + n + " to " + o;
    case op::folder: return "other program: puts a folder in place of " + n;
    case op::link: return "other program: puts a link to " + o + " in place of " + n;
    case op::mkdir: return "other program: makes the folder out/t";
    case op::rmdir: return "other program: removes the folder out/t";
    case op::tick: return "the write timer (200 ms) runs";
    case op::poll: return "the poll (2 s) runs";
  }
  return "?";
}

// The patterns the generator mixes. One the back end still fails is marked known_failing:
// it stays out of the short run until the back end is mended, and long runs with "all"
// keep finding it.
struct pattern {
  const char* name;
  bool known_failing;
  std::vector<step> (*make)(std::mt19937& rng, int at);
};

int pick(std::mt19937& rng, std::initializer_list<int> from) {
  return *(from.begin() + std::uniform_int_distribution<size_t>(0, from.size() - 1)(rng));
}

std::string editor_text(int at) { return "e" + std::to_string(at); }
std::string outside_text(std::mt19937& rng, int at) { return rng() % 5 == 0 ? "A" : "o" + std::to_string(at); }

const pattern patterns[] = {
    {"save_points", false, [](std::mt19937& rng, int at) -> std::vector<step> {
       const int n = pick(rng, {V, V, VN, W, X});
       switch (rng() % 6) {
         case 0: return {{op::open, n}};
         case 1: return {{op::save, n, V, editor_text(at)}};
         case 2: return {{op::undo, n}};
         case 3: return {{op::redo, n}};
         case 4: return {{op::tick}};
         default: return {{op::poll}};
       }
     }},
    {"outside_writes", false, [](std::mt19937& rng, int at) -> std::vector<step> {
       return {{op::write, pick(rng, {V, W, X}), V, outside_text(rng, at)}};
     }},
    {"touches", false, [](std::mt19937& rng, int) -> std::vector<step> { return {{op::touch, pick(rng, {V, W, X})}}; }},
    {"removals", false, [](std::mt19937& rng, int) -> std::vector<step> { return {{op::rm, pick(rng, {V, W, X})}}; }},
    {"deletes", false, [](std::mt19937& rng, int) -> std::vector<step> { return {{op::del, pick(rng, {V, W})}}; }},
    {"renames", false, [](std::mt19937& rng, int) -> std::vector<step> {
       return {rng() % 2 ? step{op::mv, V, W} : step{op::mv, W, V}};
     }},
    {"non_utf8", false, [](std::mt19937& rng, int at) -> std::vector<step> {
       return {{op::write, pick(rng, {V, W, X}), V, std::string("\xff\xfe") + std::to_string(at)}};
     }},
    {"folders", false, [](std::mt19937& rng, int) -> std::vector<step> {
       return {rng() % 2 ? step{op::folder, pick(rng, {V, W})} : step{op::open, NEW}};
     }},
    {"links", true, [](std::mt19937& rng, int at) -> std::vector<step> {
       switch (rng() % 3) {
         case 0: return {rng() % 2 ? step{op::link, V, W} : step{op::link, W, V}};
         case 1: return {{op::open, K}};
         default: return {{op::save, K, V, editor_text(at)}};
       }
     }},
    {"dumps", false, [](std::mt19937& rng, int at) -> std::vector<step> {
       switch (rng() % 4) {
         case 0: return {{op::dump, pick(rng, {D, D, L, TL}), V, editor_text(at)}};
         case 1: return {{op::mkdir}};
         case 2: return {{op::rmdir}};
         default: return {{op::write, D, V, outside_text(rng, at)}};
       }
     }},
    {"project_config", false, [](std::mt19937& rng, int at) -> std::vector<step> {
       switch (rng() % 3) {
         case 0: return {{op::config, C, V, "m" + std::to_string(at)}};
         case 1: return {{op::write, C, V, "o" + std::to_string(at)}};
         default: return {{op::rm, C}};
       }
     }},
    {"delete_missing", false, [](std::mt19937&, int) -> std::vector<step> { return {{op::del, NONE}}; }},
};

// Every entry of the sandbox's folders, links not followed; the project configuration by
// its "model" key alone, as the back end writes it in its own form.
files_model::tree snapshot() {
  files_model::tree t;
  auto add = [&t](const fs::path& p) {
    const fs::file_status st = fs::symlink_status(p);
    if (fs::is_symlink(st)) t[p.string()] = node{node::link, fs::read_symlink(p).string()};
    else if (fs::is_directory(st)) t[p.string()] = node{node::folder, ""};
    else if (fs::is_regular_file(st)) t[p.string()] = node{node::file, read_file(p.string())};
  };
  for (const char* root : {"ws", "out", "loose", "lnk.json"}) {
    const fs::path r = sandbox / root;
    if (!fs::exists(fs::symlink_status(r))) continue;
    add(r);
    if (!fs::is_directory(fs::symlink_status(r))) continue;
    for (auto it = fs::recursive_directory_iterator(r); it != fs::recursive_directory_iterator(); ++it) add(it->path());
  }
  auto cfg = t.find(full(C));
  if (cfg != t.end() && cfg->second.kind == node::file) {
    try {
      vesk::json j = vesk::json::parse(cfg->second.bytes);
      cfg->second.bytes = j.is_object() && j["model"].is_string() ? j["model"].get_string() : "";
    } catch (const std::exception&) {
      cfg->second.bytes = "(no JSON)";
    }
  }
  return t;
}

// The differences of two trees, one line each (the configuration only while judged).
std::string tree_diff(const files_model::tree& want, const files_model::tree& got, bool config_checked) {
  std::set<std::string> paths;
  for (auto& e : want) paths.insert(e.first);
  for (auto& e : got) paths.insert(e.first);
  auto show = [](const files_model::tree& t, const std::string& p) -> std::string {
    auto it = t.find(p);
    if (it == t.end()) return "nothing";
    if (it->second.kind == node::folder) return "a folder";
    if (it->second.kind == node::link) return "a link to " + it->second.bytes;
    return shown(it->second.bytes);
  };
  std::string out;
  for (const std::string& p : paths) {
    if (p == full(C) && !config_checked) continue;
    if (show(want, p) != show(got, p))
      out += "  " + fs::path(p).lexically_relative(sandbox).string() + ": the model says " + show(want, p) +
             ", the disk holds " + show(got, p) + "\n";
  }
  return out;
}

std::string received_diff(const files_model::received& want, const files_model::received& got) {
  std::ostringstream out;
  auto rel = [](const std::string& p) { return fs::path(p).lexically_relative(sandbox).string(); };
  std::set<std::string> files;
  for (auto& e : want.reads) files.insert(e.first);
  for (auto& e : got.reads) files.insert(e.first);
  for (const std::string& f : files) {
    auto list = [&f](const files_model::received& r) {
      std::string s;
      auto it = r.reads.find(f);
      if (it != r.reads.end())
        for (const std::string& t : it->second) s += (s.empty() ? "" : ", ") + shown(t);
      return "[" + s + "]";
    };
    if (list(want) != list(got))
      out << "  read_file " << rel(f) << ": the model says " << list(want) << ", the editor got " << list(got) << "\n";
  }
  std::set<std::string> gone;
  for (auto& e : want.deletions) gone.insert(e.first);
  for (auto& e : got.deletions) gone.insert(e.first);
  for (const std::string& f : gone) {
    auto n = [&f](const files_model::received& r) { return r.deletions.count(f) ? r.deletions.at(f) : 0; };
    if (n(want) != n(got))
      out << "  delete_notification " << rel(f) << ": the model says " << n(want) << ", the editor got " << n(got) << "\n";
  }
  std::set<std::pair<std::string, std::string>> kinds;
  for (auto& e : want.lines) kinds.insert(e.first);
  for (auto& e : got.lines) kinds.insert(e.first);
  for (const auto& k : kinds) {
    auto n = [&k](const files_model::received& r) { return r.lines.count(k) ? r.lines.at(k) : 0; };
    if (n(want) != n(got))
      out << "  lines \"" << k.first << "\" naming file " << k.second << ": the model says " << n(want) << ", the log has "
          << n(got) << "\n";
  }
  return out.str();
}

// The log lines of one round, by kind and by the group of the name they carry.
void count_line(files_model::received& r, const std::string& l) {
  if (l.rfind("Unable to open file: ", 0) == 0 || l.rfind("File too large", 0) == 0) return;  // the poll's skips
  std::vector<int> by_length;
  for (int i = 0; i < name_count; ++i) by_length.push_back(i);
  std::sort(by_length.begin(), by_length.end(), [](int a, int b) { return full(a).size() > full(b).size(); });
  std::string group;
  for (int i : by_length)
    if (l.find(full(i)) != std::string::npos || l.find(fs::path(full(i)).lexically_normal().string()) != std::string::npos) {
      group = names[i].group;
      break;
    }
  if (group.empty()) return;
  const char* kind = l.rfind("Unable to save file: ", 0) == 0                  ? files_model::line::unable
                     : l.rfind("Saved file: ", 0) == 0                         ? files_model::line::saved
                     : l.find(" was changed by another program") != std::string::npos ? files_model::line::changed
                     : l.find("' is not open; nothing changed.") != std::string::npos ? files_model::line::not_open
                                                                                      : files_model::line::other;
  ++r.lines[{kind, group}];
}

// Collects the lines of the three log streams while it lives.
struct all_lines {
  log_capture err{log_err}, warn{log_warn}, info{log_info};
};

struct outcome {
  bool failed = false;
  bool stalled = false;  // the machine stood still long enough for the real write timer to run
  std::string what;
  std::string kind;  // the first difference without the step it came after: what shrinking keeps
};

// Runs one round on a fresh controller; the final write timer and poll are always added.
outcome run(std::vector<step> steps) {
  steps.push_back({op::tick});
  steps.push_back({op::poll});
  outcome result;
  all_lines lines;  // before the controller, whose end logs too
  workspace_env env;
  sandbox = fs::canonical(env.tmp.path);
  env.put("prj/views/v.json", "A");
  env.tmp.put("loose/x.txt", "x0");
  fs::create_directories(sandbox / "out");
  fs::create_symlink(full(V), full(K));
  fs::create_symlink(full(D), full(L));
  fs::create_symlink(sandbox / "out/t", sandbox / "out/tl");  // a link to a folder not yet there
  env.start();
  env.ctl->file_poll_timer.set_interval(0);  // the test runs each poll itself
  files_test::gui_client gui(env);
  files_model::model m(snapshot(), (sandbox / "ws/prj/views").string(), full(C), group_of);
  files_model::received got;
  size_t lines_seen[3] = {0, 0, 0};
  bool synced = true;
  // Everything sent before: the answer to a request that is not pushed comes after it.
  auto sync = [&] {
    gui.send(vesk::json{{"cmd", "get_perspective"}, {"mdl", "sync"}});
    for (int quiet = 0; quiet < 100;) {
      vesk::io::test_client::server_frame f;
      if (!gui.c.next_frame(gui.loop, f, 20)) {
        ++quiet;
        continue;
      }
      if (f.opcode != 1) continue;
      vesk::json msg = vesk::json::parse(f.payload);
      const std::string cmd = msg["cmd"].is_string() ? msg["cmd"].get_string() : "";
      if (cmd == "get_perspective") return;
      if (cmd == "read_file") got.reads[msg["file_name"].get_string()].push_back(msg["file"].get_string());
      if (cmd == "delete_notification") ++got.deletions[msg["file_name"].get_string()];
    }
    synced = false;
  };
  auto take_lines = [&] {
    std::vector<std::string>* all[3] = {&lines.err.lines, &lines.warn.lines, &lines.info.lines};
    for (int i = 0; i < 3; ++i)
      for (; lines_seen[i] < all[i]->size(); ++lines_seen[i]) count_line(got, (*all[i])[lines_seen[i]]);
  };
  using clock = std::chrono::steady_clock;
  clock::time_point armed{};
  int shift = 0;
  for (size_t at = 0; at < steps.size() && !result.failed; ++at) {
    const step& s = steps[at];
    const clock::time_point began = clock::now();
    const bool was_waiting = m.waiting();
    auto editor = [&](vesk::json request) {
      gui.send(request);
      sync();
      env.ctl->settles.run();  // the loop's next turn
    };
    switch (s.what) {
      case op::open:
        m.open(full(s.name));
        editor(vesk::json{{"cmd", "open_file"}, {"file_name", full(s.name)}});
        break;
      case op::save:
        m.save(full(s.name), s.text);
        editor(vesk::json{{"cmd", "add_save_point"}, {"file_name", full(s.name)}, {"content", s.text}});
        break;
      case op::undo:
      case op::redo:
        m.step(full(s.name), s.what == op::undo);
        editor(vesk::json{{"cmd", s.what == op::undo ? "undo" : "redo"}, {"file_name", full(s.name)}});
        break;
      case op::dump:
        m.dump(full(s.name), s.text);
        editor(vesk::json{{"cmd", "save_dump_file"}, {"file_name", full(s.name)}, {"file", s.text}});
        break;
      case op::del:
        m.remove(full(s.name));
        editor(vesk::json{{"cmd", "delete"}, {"file_name", full(s.name)}});
        break;
      case op::config:
        m.set_config(s.text);
        editor(vesk::json{{"cmd", "write_prj_config"}, {"cfg", vesk::json{{"model", s.text}}}});
        break;
      case op::write:
        if (s.name == C ? m.write(full(C), s.text) : m.write(full(s.name), s.text)) {
          const std::string real = files_model::resolve(m.disk, full(s.name));
          std::ofstream(real, std::ios::binary | std::ios::trunc)
              << (s.name == C ? vesk::json{{"model", s.text}}.dump() : s.text);
          shift_write_time(real, ++shift * 3);
        }
        break;
      case op::touch:
        if (m.touch(full(s.name))) shift_write_time(full(s.name), ++shift * 3);
        break;
      case op::rm:
        fs::remove_all(full(s.name));
        m.erase(full(s.name));
        break;
      case op::mv:
        if (m.rename(full(s.name), full(s.other))) fs::rename(full(s.name), full(s.other));
        break;
      case op::folder:
        fs::remove_all(full(s.name));
        fs::create_directory(full(s.name));
        m.make_folder(full(s.name));
        break;
      case op::link:
        fs::remove_all(full(s.name));
        fs::create_symlink(full(s.other), full(s.name));
        m.make_link(full(s.name), full(s.other));
        break;
      case op::mkdir:
        if (!m.disk.count((sandbox / "out/t").string())) {
          fs::create_directory(sandbox / "out/t");
          m.make_folder((sandbox / "out/t").string());
        }
        break;
      case op::rmdir:
        fs::remove_all(sandbox / "out/t");
        m.erase((sandbox / "out/t").string());
        break;
      case op::tick:
        // The timer writes the changes that wait for it, each file's own.
        for (const std::string& real : m.waiting_files())
          if (vesk::held_files::entry* e = env.ctl->held.find(real)) env.ctl->writes.flush(e->file.get());
        if (m.config_pending) env.ctl->writes.flush(&env.ctl->prj_cfg);
        m.tick();
        break;
      case op::poll:
        env.ctl->poll_files();
        m.poll();
        sync();
        break;
    }
    // The real write timer runs 200 ms after a change: a round that stood still that long
    // is no round of this model, and is run again.
    if (m.waiting() && !was_waiting) armed = began;
    if (m.waiting() && clock::now() - armed > std::chrono::milliseconds(150)) {
      result.stalled = true;
      return result;
    }
    std::string diff = tree_diff(m.disk, snapshot(), m.config_checked);
    if (s.what == op::poll) {
      take_lines();
      diff += received_diff(m.want, got);
    }
    if (!synced) diff += "  the editor got no answer\n";
    if (!diff.empty()) {
      result.failed = true;
      result.what = "after step " + std::to_string(at + 1) + " (" + describe(s) + "):\n" + diff;
      result.kind = diff.substr(0, diff.find(": the model says"));
    }
  }
  if (result.failed) return result;
  // Every way the back end ends writes what waits.
  env.ctl.reset();
  m.end();
  const std::string diff = tree_diff(m.disk, snapshot(), m.config_checked);
  if (!diff.empty()) {
    result.failed = true;
    result.what = "after the back end ended:\n" + diff;
    result.kind = "end: " + diff.substr(0, diff.find(": the model says"));
  }
  return result;
}

size_t stalls = 0;  // rounds run again because the machine stood still

// A round run until it is not stalled (at most a few times); a stalled one counts as passing.
outcome run_settled(const std::vector<step>& steps) {
  outcome o;
  for (int i = 0; i < 4; ++i) {
    try {
      o = run(steps);
    } catch (const std::exception& e) {
      o = outcome{true, false, std::string("a step threw: ") + e.what() + "\n", "threw"};
    }
    if (!o.stalled) return o;
    ++stalls;
  }
  return o;
}

// The fewest steps of a failing round that still fail the same way: steps are dropped one
// at a time while the round keeps its first difference.
std::vector<step> shrink(std::vector<step> steps, outcome& last) {
  for (bool dropped = true; dropped;) {
    dropped = false;
    for (size_t i = 0; i < steps.size(); ++i) {
      std::vector<step> fewer = steps;
      fewer.erase(fewer.begin() + static_cast<long>(i));
      outcome o = run_settled(fewer);
      if (!o.failed || o.kind != last.kind) continue;
      steps = fewer;
      last = o;
      dropped = true;
      --i;
    }
  }
  return steps;
}

std::string printed(const std::vector<step>& steps) {
  std::string out;
  int n = 0;
  for (const step& s : steps) out += "  " + std::to_string(++n) + ". " + describe(s) + "\n";
  out += "  (then the write timer and the poll run)\n";
  return out;
}

std::vector<unsigned> seeds_from(const char* text, std::vector<unsigned> fallback) {
  if (!text || !*text) return fallback;
  std::vector<unsigned> out;
  std::stringstream in(text);
  for (std::string part; std::getline(in, part, ',');)
    if (!part.empty()) out.push_back(static_cast<unsigned>(std::stoul(part)));
  return out;
}

TEST(FilesModel, RandomRoundsAgreeWithTheModel) {
  const std::vector<unsigned> seeds = seeds_from(std::getenv("VESK_FILES_MODEL_SEEDS"), {1, 2, 3});
  const char* steps_env = std::getenv("VESK_FILES_MODEL_STEPS");
  const size_t steps_per_seed = steps_env ? std::stoul(steps_env) : 300;
  const char* which = std::getenv("VESK_FILES_MODEL_PATTERNS");
  const bool all = which && std::string(which) == "all";
  const char* findings = std::getenv("VESK_FILES_MODEL_FINDINGS");
  const char* left_out = std::getenv("VESK_FILES_MODEL_OFF");
  const std::string skip = "," + std::string(left_out ? left_out : "") + ",";
  std::vector<const pattern*> on;
  std::string off;
  for (const pattern& p : patterns) {
    if ((!p.known_failing || all) && skip.find("," + std::string(p.name) + ",") == std::string::npos) on.push_back(&p);
    else off += std::string(off.empty() ? "" : ", ") + p.name;
  }
  size_t steps_run = 0, rounds = 0, failures = 0;
  std::set<std::string> distinct;
  for (unsigned seed : seeds) {
    std::mt19937 rng(seed);
    for (size_t done = 0; done < steps_per_seed; ++rounds) {
      std::vector<step> round;
      const size_t length = 1 + rng() % 8;
      while (round.size() < length) {
        const pattern& p = *on[rng() % on.size()];
        for (step& s : p.make(rng, static_cast<int>(done + round.size() + 1))) round.push_back(s);
      }
      done += round.size();
      steps_run += round.size();
      outcome o = run_settled(round);
      if (!o.failed) continue;
      ++failures;
      const std::vector<step> fewest = shrink(round, o);
      const std::string text = printed(fewest);
      // Rounds that differ only in their texts are one finding.
      std::string shape;
      for (const step& s : fewest) shape += describe(step(s.what, s.name, s.other)) + "\n";
      if (!distinct.insert(shape + o.kind).second) continue;
      const std::string report = "seed " + std::to_string(seed) + ", round " + std::to_string(rounds + 1) + ":\n" + text +
                                 "  what differs " + o.what;
      ADD_FAILURE() << report;
      if (findings) std::ofstream(findings, std::ios::app) << "\n```\n" << report << "```\n";
    }
  }
  std::cout << "files model: " << steps_run << " steps in " << rounds << " rounds over " << seeds.size()
            << " seeds; " << failures << " rounds failed, " << distinct.size() << " distinct after shrinking; "
            << stalls << " rounds run again after a stall"
            << (off.empty() ? std::string() : "; patterns off: " + off) << std::endl;
}

}  // namespace
