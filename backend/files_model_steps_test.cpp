// The definitions of the files-service model (files_model.h): each step as the docs of the
// project files and of the GUI protocol say it goes.
#include <filesystem>

#include "backend/files_model.h"
#include "backend/gui_guards.h"

namespace files_model {

namespace fs = std::filesystem;

std::string resolve(const tree& t, const std::string& path) {
  std::vector<std::string> parts;
  for (const fs::path& p : fs::path(path).lexically_normal().relative_path()) parts.push_back(p.string());
  fs::path out = "/";
  int hops = 0;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (parts[i].empty() || parts[i] == ".") continue;
    if (parts[i] == "..") {
      out = out.parent_path();
      continue;
    }
    const fs::path next = out / parts[i];
    auto it = t.find(next.string());
    if (it != t.end() && it->second.kind == node::link && hops++ < 40) {
      // The target takes the place of this part, and is walked from the root.
      std::vector<std::string> rest(parts.begin() + static_cast<long>(i) + 1, parts.end());
      parts.clear();
      for (const fs::path& p : fs::path(it->second.bytes).relative_path()) parts.push_back(p.string());
      parts.insert(parts.end(), rest.begin(), rest.end());
      out = "/";
      i = static_cast<size_t>(-1);
      continue;
    }
    out = next;
  }
  return out.lexically_normal().string();
}

std::string parent_of(const std::string& path) { return fs::path(path).parent_path().string(); }

bool under(const std::string& folder, const std::string& path) {
  return path == folder || path.rfind(folder + "/", 0) == 0;
}

model::model(tree start, std::string views, std::string config, std::string (*group)(const std::string&))
    : disk(std::move(start)), views_(std::move(views)), config_(std::move(config)), group_(group) {
  if (is_file(config_)) config_base = disk.at(config_).bytes;
  hold_views();
}

bool model::is_file(const std::string& real) const {
  auto it = disk.find(real);
  return it != disk.end() && it->second.kind == node::file;
}

bool model::is_loop(const std::string& real) const {
  auto it = disk.find(real);
  return it != disk.end() && it->second.kind == node::link;
}

bool model::is_folder(const std::string& real) const {
  auto it = disk.find(real);
  return it != disk.end() && it->second.kind == node::folder;
}

void model::push(const std::string& real) {
  const held_file& h = held.at(real);
  // A text that is no UTF-8 cannot go to the editor, and is never altered to fit.
  if (h.opened && vesk::is_valid_utf8(h.current())) want.reads[real].push_back(h.current());
}

void model::say(const char* kind, const std::string& path) {
  const std::string g = group_(path);
  if (!g.empty()) ++want.lines[{kind, g}];
}

void model::forget(const std::string& real) {
  // A removed file is not written again by a change that waited: said once.
  if (held.at(real).pending) say(line::removed, real);
  ++want.deletions[real];
  held.erase(real);
}

void model::take_in(const std::string& real) {
  held_file& h = held.at(real);
  if (!is_file(real)) {
    forget(real);
    return;
  }
  const std::string& bytes = disk.at(real).bytes;
  if (bytes == h.base) {
    // Only the time stamp moved: no edit. A change that waits is written as soon as the
    // moved stamp is seen, rather than at its timer.
    if (h.touched && h.pending) land(real);
    h.touched = false;
    return;
  }
  h.touched = false;
  if (h.pending) {
    say(line::changed, real);
    h.pending = h.failed = false;
  }
  h.base = bytes;
  if (bytes == h.current()) return;
  h.history.resize(h.index + 1);
  h.history.push_back(bytes);
  h.index = h.history.size() - 1;
  push(real);
}

void model::land(const std::string& real) {
  held_file& h = held.at(real);
  if (!h.pending) return;
  if (!is_file(real)) {
    forget(real);
    return;
  }
  if (disk.at(real).bytes != h.base) {
    say(line::changed, real);
    h.pending = h.failed = false;
    return;
  }
  if (disk.at(real).locked) {
    if (!h.failed) say(line::unable, real);  // said once, tried again at each poll
    h.failed = true;
    return;
  }
  disk[real].bytes = h.current();
  h.base = h.current();
  for (kept_dump& k : kept)  // the back end's own write is no other program's change
    if (resolve(disk, k.name) == real) k.base = h.current();
  if (h.failed) say(line::saved, real);
  h.pending = h.failed = h.touched = false;
}

void model::retry_dumps(const std::string& only) {
  std::vector<kept_dump> left;
  for (const kept_dump& k : kept) {
    const std::string real = resolve(disk, k.name);
    if (!only.empty() && real != only) {
      left.push_back(k);
    } else if (k.existed && !is_file(real)) {
      say(line::removed, k.name);  // not made again
    } else if (k.existed && disk.at(real).bytes != k.base) {
      say(line::changed, k.name);
    } else if (!is_folder(parent_of(real)) || is_folder(real) || is_loop(real) || !may_change(real)) {
      left.push_back(k);
    } else if (!k.existed && disk.count(real)) {
      // Another program made the file since the dump was first tried: its text is newer.
      say(line::changed, k.name);
    } else {
      disk[real] = node{node::file, k.text};
      say(line::saved, k.name);
    }
  }
  kept = left;
}

void model::hold_views() {
  for (const auto& [path, n] : disk) {
    if (!under(views_, path) || path == views_) continue;
    const std::string real = resolve(disk, path);
    if (is_file(real) && !held.count(real)) held[real] = held_file{{disk.at(real).bytes}, 0, disk.at(real).bytes};
  }
}

std::string model::reach(const std::string& name) {
  const std::string real = resolve(disk, name);
  if (held.count(real) && held.at(real).opened) take_in(real);
  if (held.count(real) && held.at(real).opened) return real;
  say(line::not_open, name);
  return "";
}

void model::open(const std::string& name) {
  if (!name.empty() && name.back() == '/') {  // no file's name: refused, nothing made
    say(line::other, name);
    return;
  }
  const std::string real = resolve(disk, name);
  size_t pushed = want.reads[real].size();
  if (held.count(real)) take_in(real);
  // The answer carries the file as it is now, once.
  want.reads[real].resize(pushed);
  if (!held.count(real)) {
    if (is_folder(real) || is_loop(real) || !is_folder(parent_of(real))) {
      say(line::other, name);
      return;
    }
    if (!disk.count(real)) disk[real] = node{node::file, ""};
    held[real] = held_file{{disk.at(real).bytes}, 0, disk.at(real).bytes};
  }
  held[real].opened = true;
  push(real);
}

void model::save(const std::string& name, const std::string& text) {
  // What is taken in first is not sent to the editor whose save point follows: its text
  // is the newer, and what it shows already.
  const std::string target = resolve(disk, name);
  const size_t pushed = want.reads[target].size();
  const std::string real = reach(name);
  want.reads[target].resize(pushed);
  if (real.empty()) return;
  held_file& h = held.at(real);
  h.history.resize(h.index + 1);
  h.history.push_back(text);
  h.index = h.history.size() - 1;
  h.pending = true;  // the editor's own save point is not sent back to it
  h.failed = false;  // a newer change waits for the timer again, and a failure is said again
  drop_kept(real);
}

void model::step(const std::string& name, bool back) {
  const std::string real = reach(name);
  if (real.empty()) return;
  held_file& h = held.at(real);
  if (back ? h.index == 0 : h.index + 1 >= h.history.size()) return;
  h.index = back ? h.index - 1 : h.index + 1;
  h.pending = true;
  h.failed = false;
  drop_kept(real);
  push(real);
}

void model::dump(const std::string& name, const std::string& text) {
  const std::string real = resolve(disk, name);
  drop_kept(real);
  if (held.count(real)) land(real);
  if (is_folder(parent_of(real)) && !is_folder(real) && !is_loop(real) && may_change(real)) {
    disk[real] = node{node::file, text};
  } else {
    say(line::unable, name);
    kept.push_back(kept_dump{name, text, is_file(real), is_file(real) ? disk.at(real).bytes : ""});
  }
}

void model::remove(const std::string& name) {
  const std::string real = resolve(disk, name);
  // Its waiting writes first, so that none brings it back later.
  if (held.count(real)) land(real);
  retry_dumps(real);
  const std::string entry = fs::path(name).lexically_normal().string();
  auto it = disk.find(entry);
  if (it == disk.end() || it->second.kind == node::folder || it->second.locked) {
    say(line::other, name);  // refused, naming the file and why
    return;
  }
  erase(entry);
  poll();
}

void model::set_config(const std::string& model_name) {
  // Made again after another program removed it, or not: either is the editor's command.
  if (!is_file(config_)) config_checked = false;
  config_pending = true;
  config_model = model_name;
}

bool model::write(const std::string& name, const std::string& bytes) {
  const std::string real = resolve(disk, name);
  if (!is_folder(parent_of(real)) || is_folder(real) || is_loop(real) || !may_change(real)) return false;
  disk[real] = node{node::file, bytes};
  if (held.count(real)) held[real].touched = true;
  return true;
}

bool model::touch(const std::string& name) {
  const std::string real = resolve(disk, name);
  if (!is_file(real) || !may_change(real)) return false;
  if (held.count(real)) held[real].touched = true;
  return true;
}

void model::erase(const std::string& name) {
  for (auto it = disk.begin(); it != disk.end();) it = under(name, it->first) ? disk.erase(it) : std::next(it);
}

bool model::rename(const std::string& from, const std::string& to) {
  auto it = disk.find(from);
  if (it == disk.end() || it->second.kind == node::folder || is_folder(to) || !may_change(from) || !may_change(to))
    return false;
  const node moved = it->second;
  disk.erase(it);
  disk[to] = moved;
  return true;
}

void model::make_folder(const std::string& name) {
  erase(name);
  disk[name] = node{node::folder, ""};
}

void model::make_link(const std::string& name, const std::string& target) {
  erase(name);
  disk[name] = node{node::link, target};
}

std::vector<std::string> model::waiting_files() const {
  std::vector<std::string> out;
  for (const auto& [real, h] : held)
    if (h.pending && !h.failed) out.push_back(real);
  return out;
}

bool model::waiting() const { return config_pending || !waiting_files().empty(); }

void model::tick() {
  for (const std::string& real : waiting_files()) land(real);
  if (!config_pending) return;
  config_pending = false;
  // Removed, or changed by another program: not written.
  if (!is_file(config_) || disk.at(config_).bytes != config_base) return;
  disk[config_].bytes = config_model;
  config_base = config_model;
}

std::string model::first_landing() const {
  for (const std::string& real : waiting_files())
    if (is_file(real) && !disk.at(real).locked && disk.at(real).bytes == held.at(real).base) return real;
  return "";
}

void model::tick_with_race(const std::string& target, const std::string& text) {
  tick();
  if (target.empty()) return;
  disk[target] = node{node::file, text};
  if (held.count(target)) held[target].touched = true;
}

void model::poll() {
  // The failed writes in the order they were first made: a held file's before a dump of
  // that file kept after it.
  for (const std::string& real : keys())
    if (held.count(real) && held.at(real).failed) land(real);
  retry_dumps();
  if (is_file(config_) && disk.at(config_).bytes != config_base) {
    config_base = disk.at(config_).bytes;
    config_pending = false;
  }
  if (!is_file(config_)) config_pending = false;
  for (const std::string& real : keys())
    if (held.count(real)) take_in(real);
  hold_views();
}

void model::end() {
  for (const std::string& real : keys())
    if (held.count(real)) land(real);
  tick();
  retry_dumps();
}

void model::drop_kept(const std::string& real) {
  std::vector<kept_dump> left;
  for (const kept_dump& k : kept)
    if (resolve(disk, k.name) != real) left.push_back(k);
  kept = left;
}

std::vector<std::string> model::keys() const {
  std::vector<std::string> out;
  for (const auto& entry : held) out.push_back(entry.first);
  return out;
}

bool model::lock(const std::string& name, bool on) {
  const std::string real = resolve(disk, name);
  if (!is_file(real)) return false;
  disk[real].locked = on;
  if (held.count(real)) held[real].touched = true;  // its change time moved
  return true;
}

bool model::may_change(const std::string& name) const {
  for (const auto& [path, n] : disk)
    if (n.locked && under(name, path)) return false;
  return true;
}

}  // namespace files_model
