#include "backend/held_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <system_error>

#include "backend/main_controller.h"
#include "backend/managed_file.h"
#include "foundation/helpers.h"
#include "foundation/written_path.h"

namespace fs = std::filesystem;

namespace vesk {

held_files::held_files(vesk::main_controller& owner) : controller_(owner) {}

held_files::~held_files() = default;

fs::path held_files::normal(const fs::path& path) { return written_path(path); }

bool held_files::names_itself(const fs::path& normal) {
  struct stat st {};
  if (::lstat(normal.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // A folder on the way replaced by a link leads elsewhere too; rare, so asked last.
  return written_path(normal) == normal;
}

bool held_files::inside(const fs::path& folder, const fs::path& file) {
  auto fi = file.begin();
  for (auto di = folder.begin(); di != folder.end(); ++di, ++fi) {
    // A trailing separator of the folder is an empty last part.
    if (di->empty() && std::next(di) == folder.end()) break;
    if (fi == file.end() || *di != *fi) return false;
  }
  return fi != file.end();
}

held_files::entry* held_files::find(const fs::path& normal) {
  auto it = files.find(normal);
  return it == files.end() ? nullptr : &it->second;
}

std::shared_ptr<managed_file> held_files::get(const fs::path& normal,
                                              const std::function<std::shared_ptr<managed_file>()>& make) {
  if (entry* e = find(normal)) return e->file;
  std::shared_ptr<managed_file> made = make();
  files[normal].file = made;
  unobserved_.insert(normal);
  return made;
}

void held_files::mark_observed(const fs::path& normal, entry& e) {
  if (e.observed) return;
  e.observed = true;
  unobserved_.erase(normal);
}

void held_files::mark_opened(entry& e) {
  if (e.opened) return;
  e.opened = true;
  opened_.push_back(e.file.get());
}

bool held_files::forget(const fs::path& normal) {
  auto it = files.find(normal);
  if (it == files.end()) return false;
  std::shared_ptr<managed_file> file = std::move(it->second.file);
  files.erase(it);
  unobserved_.erase(normal);
  opened_.erase(std::remove(opened_.begin(), opened_.end(), file.get()), opened_.end());
  // The editor was told the file is gone; a name it still uses reaches nothing, so no
  // second object of the file can live on in a session.
  for (const auto& s : controller_.sessions) {
    for (auto o = s->open_files.begin(); o != s->open_files.end();) {
      if (o->second == file)
        o = s->open_files.erase(o);
      else
        ++o;
    }
  }
  return true;
}

std::vector<fs::path> held_files::forget_inside(const fs::path& folder) {
  std::vector<fs::path> gone, opened;
  // Paths ordered by their parts: the files inside a folder follow it in one run.
  for (auto it = files.upper_bound(folder); it != files.end() && inside(folder, it->first); ++it) {
    gone.push_back(it->first);
    if (it->second.opened) opened.push_back(it->first);
  }
  for (const fs::path& p : gone) forget(p);
  return opened;
}

std::vector<fs::path> held_files::poll(const std::function<void(const fs::path&)>& gone) {
  std::vector<fs::path> changed, missing;
  for (const fs::path& path : unobserved_) {
    entry* e = find(path);
    // One that fails is tried again by the next poll and keeps none of the others back.
    try {
      if (!e || !e->file->reload_if_changed()) continue;
      if (names_itself(path))
        changed.push_back(path);
      else
        missing.push_back(path);
    } catch (...) {
    }
  }
  for (const fs::path& p : missing) gone(p);
  return changed;
}

size_t held_files::opened_bytes() const {
  size_t bytes = 0;
  for (const managed_file* f : opened_)
    if (f->index < f->history.size()) bytes += f->history[f->index].size();
  return bytes;
}

}  // namespace vesk
