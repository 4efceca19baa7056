// One round of the files model's random test (files_model_round.h).
#include "backend/files_model_round.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <fstream>
#include <map>
#include <set>

#include "backend/files_model.h"
#include "backend/files_test_util.h"
#include "backend/gui_guards.h"
#include "backend/managed_file.h"
#include "foundation/helpers.h"
#include "foundation/log_capture.h"

namespace files_model {

namespace fs = std::filesystem;

namespace {

// The names of name_id, relative to the sandbox; the group names the file in log lines.
struct name_row {
  const char* rel;
  const char* group;
};
const name_row names[name_count] = {
    {"ws/prj/views/v.json", "v"},     {"ws/prj/views/../views/v.json", "v"}, {"ws/prj/views/./v.json", "v"},
    {"ws/prj//views/v.json", "v"},    {"lnk.json", "v"},                     {"ws/prj/views/w.json", "w"},
    {"loose/x.txt", "x"},             {"out/t/f.txt", "d"},                  {"out/link.txt", "d"},
    {"out/tl/f.txt", "d"},            {"ws/prj/prj.vcfg", ""},               {"ws/prj/views/new.json/", "new"},
    {"ws/prj/views/none.json", "none"},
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

// The text a byte string shows in a printed step.
std::string shown(const std::string& bytes) {
  return vesk::is_valid_utf8(bytes) ? "\"" + bytes + "\"" : "bytes that are no UTF-8";
}

}  // namespace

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
    case op::lock: return "other program: makes " + n + " immutable (every write to it fails)";
    case op::unlock: return "other program: makes " + n + " writable again";
    case op::mkdir: return "other program: makes the folder out/t";
    case op::rmdir: return "other program: removes the folder out/t";
    case op::tick: return "the write timer (200 ms) runs";
    case op::race:
      return "the write timer (200 ms) runs, and another program renames " + shown(s.text) +
             " over the first file written right after its write";
    case op::poll: return "the poll (2 s) runs";
  }
  return "?";
}


namespace {

// Every entry of the sandbox's folders, links not followed; the project configuration by
// its "model" key alone, as the back end writes it in its own form.
tree snapshot() {
  tree t;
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

// One line for each key whose value, as `show` gives it (null: none), differs between what
// the model says and what `happened` holds.
template <class Map, class Label, class Show>
std::string differences(const Map& want, const Map& got, const char* happened, Label label, Show show) {
  std::set<typename Map::key_type> keys;
  for (auto& e : want) keys.insert(e.first);
  for (auto& e : got) keys.insert(e.first);
  std::string out;
  for (const auto& k : keys) {
    auto w = want.find(k), g = got.find(k);
    const std::string a = show(w == want.end() ? nullptr : &w->second), b = show(g == got.end() ? nullptr : &g->second);
    if (a != b) out += "  " + label(k) + ": the model says " + a + ", " + happened + " " + b + "\n";
  }
  return out;
}

std::string rel(const std::string& p) { return fs::path(p).lexically_relative(sandbox).string(); }

// The differences of the disk (the configuration only while it is judged).
std::string tree_diff(tree want, tree got, bool config_checked) {
  if (!config_checked) want.erase(full(C)), got.erase(full(C));
  return differences(want, got, "the disk holds", rel, [](const node* n) -> std::string {
    if (!n) return "nothing";
    if (n->kind == node::folder) return "a folder";
    if (n->kind == node::link) return "a link to " + n->bytes;
    return shown(n->bytes);
  });
}

// The differences of what the editor received and of the log lines.
std::string received_diff(const received& want, const received& got) {
  const std::string reads = differences(
      want.reads, got.reads, "the editor got", [](const std::string& f) { return "read_file " + rel(f); },
      [](const std::vector<std::string>* texts) {
        std::string s;
        for (size_t i = 0; texts && i < texts->size(); ++i) s += (i ? ", " : "") + shown((*texts)[i]);
        return "[" + s + "]";
      });
  auto count = [](const int* n) { return std::to_string(n ? *n : 0); };
  const std::string deletions = differences(
      want.deletions, got.deletions, "the editor got",
      [](const std::string& f) { return "delete_notification " + rel(f); }, count);
  const std::string lines = differences(
      want.lines, got.lines, "the log has",
      [](const std::pair<std::string, std::string>& k) { return "lines \"" + k.first + "\" naming file " + k.second; },
      count);
  return reads + deletions + lines;
}

// The log lines of one round, by kind and by the group of the name they carry.
void count_line(received& r, const std::string& l) {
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
  const char* kind = l.rfind("Unable to save file: ", 0) == 0                  ? line::unable
                     : l.rfind("Saved file: ", 0) == 0                         ? line::saved
                     : l.find(" was changed by another program") != std::string::npos ? line::changed
                     : l.find(" was removed by another program") != std::string::npos ? line::removed
                     : l.find("' is not open; nothing changed.") != std::string::npos ? line::not_open
                                                                                      : line::other;
  ++r.lines[{kind, group}];
}

// Collects the lines of the three log streams while it lives.
struct all_lines {
  log_capture err{log_err}, warn{log_warn}, info{log_info};
};

// Sets or clears the immutable flag of a file; whether it worked.
bool set_immutable(const std::string& path, bool on) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (ok && ((flags & FS_IMMUTABLE_FL) != 0) != on) {
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return ok;
}

// One round: the sandbox, the controller with an editor on it, the model, and what the
// editor received and the log said so far.
class live_round {
 public:
  live_round() {
    sandbox = fs::canonical(env.tmp.path);
    env.put("prj/views/v.json", "A");
    env.tmp.put("loose/x.txt", "x0");
    fs::create_directories(sandbox / "out");
    fs::create_symlink(full(V), full(K));
    fs::create_symlink(full(D), full(L));
    fs::create_symlink(sandbox / "out/t", sandbox / "out/tl");  // a link to a folder not yet there
    env.start();
    env.ctl->file_poll_timer.set_interval(0);  // the test runs each poll itself
    gui = std::make_unique<files_test::gui_client>(env);
    m = std::make_unique<model>(snapshot(), (sandbox / "ws/prj/views").string(), full(C), group_of);
    editor({{"cmd", "get_backend_state"}});  // the file list as it starts
  }

  /// Does the step on both sides; the differences it leaves ("" when none).
  std::string take(const step& s) {
    act(s);
    std::string diff = tree_diff(m->disk, snapshot(), m->config_checked);
    if (s.what == op::poll) {
      take_lines();
      diff += received_diff(m->want, got) + held_diff();
    }
    if (!synced) diff += "  the editor got no answer\n";
    return diff;
  }

  /// The back end ends; the differences of the disk then.
  std::string end() {
    env.ctl.reset();
    m->end();
    return tree_diff(m->disk, snapshot(), m->config_checked);
  }

  /// Whether a change waits for the write timer.
  bool waiting() const { return m->waiting(); }

  /// Nothing is left immutable, so the sandbox can go.
  ~live_round() {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(sandbox, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
      if (it->is_regular_file(ec) && !it->is_symlink(ec)) set_immutable(it->path().string(), false);
  }

 private:
  void act(const step& s) {
    const std::string n = full(s.name), o = full(s.other), t = (sandbox / "out/t").string();
    switch (s.what) {
      case op::open:
        m->open(n);
        return editor({{"cmd", "open_file"}, {"file_name", n}});
      case op::save:
        m->save(n, s.text);
        return editor({{"cmd", "add_save_point"}, {"file_name", n}, {"content", s.text}});
      case op::undo:
      case op::redo:
        m->step(n, s.what == op::undo);
        return editor({{"cmd", s.what == op::undo ? "undo" : "redo"}, {"file_name", n}});
      case op::dump:
        m->dump(n, s.text);
        return editor({{"cmd", "save_dump_file"}, {"file_name", n}, {"file", s.text}});
      case op::del:
        m->remove(n);
        return editor({{"cmd", "delete"}, {"file_name", n}});
      case op::config:
        m->set_config(s.text);
        return editor({{"cmd", "write_prj_config"}, {"cfg", vesk::json{{"model", s.text}}}});
      case op::write:
        if (m->write(n, s.text)) {
          const std::string real = resolve(m->disk, n);
          std::ofstream(real, std::ios::binary | std::ios::trunc)
              << (s.name == C ? vesk::json{{"model", s.text}}.dump() : s.text);
          shift_write_time(real, ++shift_ * 3);
        }
        return;
      case op::touch:
        if (m->touch(n)) shift_write_time(n, ++shift_ * 3);
        return;
      case op::rm:
        if (!m->may_change(n)) return;
        fs::remove_all(n);
        return m->erase(n);
      case op::mv:
        if (m->rename(n, o)) fs::rename(n, o);
        return;
      case op::lock:
      case op::unlock:
        if (m->lock(n, s.what == op::lock)) set_immutable(resolve(m->disk, n), s.what == op::lock);
        return;
      case op::folder:
        if (!m->may_change(n)) return;
        fs::remove_all(n);
        fs::create_directory(n);
        return m->make_folder(n);
      case op::link:
        if (!m->may_change(n)) return;
        fs::remove_all(n);
        fs::create_symlink(o, n);
        return m->make_link(n, o);
      case op::mkdir:
        if (m->disk.count(t)) return;
        fs::create_directory(t);
        return m->make_folder(t);
      case op::rmdir:
        fs::remove_all(t);
        return m->erase(t);
      case op::tick:
        timer();
        return m->tick();
      case op::race: {
        const std::string target = m->first_landing();
        if (!target.empty())
          write_file_renamed_hook = [target, text = s.text, side = sandbox / "side"] {
            std::ofstream(side, std::ios::binary) << text;
            fs::rename(side, target);
          };
        timer();
        write_file_renamed_hook = nullptr;
        return m->tick_with_race(target, s.text);
      }
      case op::poll:
        env.ctl->poll_files();
        m->poll();
        return sync();
    }
  }

  /// The write timer: the changes that wait for it are written, each file's own, in the
  /// model's order.
  void timer() {
    for (const std::string& real : m->waiting_files())
      if (vesk::held_files::entry* e = env.ctl->held.find(real)) env.ctl->writes.flush(e->file.get());
    if (m->config_pending) env.ctl->writes.flush(&env.ctl->prj_cfg);
  }

  /// One command of the editor, read by the back end, then the loop's next turn.
  void editor(const vesk::json& request) {
    gui->send(request);
    sync();
    env.ctl->settles.run();
  }

  /// Reads what the back end sent up to the answer to a request that is not pushed, which
  /// comes after everything sent before it.
  void sync() {
    gui->send(vesk::json{{"cmd", "get_perspective"}, {"mdl", "sync"}});
    for (int quiet = 0; quiet < 100;) {
      vesk::io::test_client::server_frame f;
      if (!gui->c.next_frame(gui->loop, f, 20)) {
        ++quiet;
        continue;
      }
      if (f.opcode != 1) continue;
      vesk::json msg = vesk::json::parse(f.payload);
      const std::string cmd = msg["cmd"].is_string() ? msg["cmd"].get_string() : "";
      if (cmd == "get_perspective") return;
      if (cmd == "read_file") got.reads[msg["file_name"].get_string()].push_back(msg["file"].get_string());
      if (cmd == "delete_notification") ++got.deletions[msg["file_name"].get_string()];
      if (cmd == "backend_state" && msg["state"]["file_list"]["views"].is_array()) {
        listed.clear();
        for (const vesk::json& v : msg["state"]["file_list"]["views"].array_elements()) listed.push_back(v.get_string());
      }
    }
    synced = false;
  }

  /// The files held (by the back end and by the model: their histories, the current one
  /// marked) and the views the editor was last sent in the file list.
  std::string held_diff() {
    auto history = [](const std::deque<std::string>& h, size_t index) {
      std::string out;
      for (size_t i = 0; i < h.size(); ++i) out += std::string(i ? ", " : "") + (i == index ? "*" : "") + shown(h[i]);
      return "[" + out + "]";
    };
    std::map<std::string, std::string> want, real;
    std::string want_list, real_list;
    for (const auto& [path, h] : m->held) {
      want[path] = history(std::deque<std::string>(h.history.begin(), h.history.end()), h.index);
      if (under((sandbox / "ws/prj/views").string(), path)) want_list += " " + rel(path);
    }
    for (const auto& [path, e] : env.ctl->held.files)
      if (under(sandbox.string(), path.string()) && path != full(C))
        real[path.string()] = history(e.file->history, e.file->index);
    std::sort(listed.begin(), listed.end());
    for (const std::string& p : listed) real_list += " " + rel(p);
    std::string out = differences(want, real, "the back end holds", [](const std::string& p) { return "held " + rel(p); },
                                  [](const std::string* h) { return h ? *h : "nothing"; });
    if (want_list != real_list)
      out += "  file_list views: the model says [" + want_list + " ], the editor got [" + real_list + " ]\n";
    return out;
  }

  void take_lines() {
    std::vector<std::string>* all[3] = {&lines_.err.lines, &lines_.warn.lines, &lines_.info.lines};
    for (int i = 0; i < 3; ++i)
      for (; seen_[i] < all[i]->size(); ++seen_[i]) count_line(got, (*all[i])[seen_[i]]);
  }

  all_lines lines_;  // before the controller, whose end logs too
  files_test::workspace_env env;
  std::unique_ptr<files_test::gui_client> gui;
  std::unique_ptr<model> m;
  received got;
  size_t seen_[3] = {0, 0, 0};
  std::vector<std::string> listed;  // the views of the last file list sent
  bool synced = true;
  int shift_ = 0;  // seconds the next change moves a time stamp, so every change shows
};

}  // namespace

bool locks_work() {
  temp_dir t;
  const std::string probe = t.put("probe").string();
  const bool works = set_immutable(probe, true) && !std::ofstream(probe, std::ios::app).is_open();
  set_immutable(probe, false);
  return works;
}

outcome run_round(std::vector<step> steps) {
  steps.push_back({op::tick});
  steps.push_back({op::poll});
  live_round r;
  outcome result;
  using clock = std::chrono::steady_clock;
  clock::time_point armed{};
  for (size_t at = 0; at < steps.size(); ++at) {
    const clock::time_point began = clock::now();
    const bool was_waiting = r.waiting();
    const std::string diff = r.take(steps[at]);
    // The real write timer runs 200 ms after a change: a round that stood still that long
    // is no round of this model, and is run again.
    if (r.waiting() && !was_waiting) armed = began;
    if (r.waiting() && clock::now() - armed > std::chrono::milliseconds(150)) {
      result.stalled = true;
      return result;
    }
    if (diff.empty()) continue;
    result.failed = true;
    result.what = "after step " + std::to_string(at + 1) + " (" + describe(steps[at]) + "):\n" + diff;
    result.kind = diff.substr(0, diff.find(": the model says"));
    return result;
  }
  // Every way the back end ends writes what waits.
  const std::string diff = r.end();
  if (!diff.empty()) {
    result.failed = true;
    result.what = "after the back end ended:\n" + diff;
    result.kind = "end: " + diff.substr(0, diff.find(": the model says"));
  }
  return result;
}

}  // namespace files_model
