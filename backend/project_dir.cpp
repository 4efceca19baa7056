#include "backend/project_dir.h"

#include <sys/stat.h>

#include "backend/main_controller.h"
#include "foundation/bt_exception.h"
#include "foundation/helpers.h"
#include "foundation/log_stream.h"

namespace fs = std::filesystem;

namespace vesk {

namespace {

// The observers name a file by its folder's canonical path and its own name: only a link
// as that name leads elsewhere, so one lstat mostly settles the file's normal path.
fs::path normal_of_reported(const fs::path& file) {
  struct stat st {};
  if (::lstat(file.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) return file;
  return held_files::normal(file);
}

}  // namespace

project_dir::project_dir(const fs::path& folder, vesk::main_controller& owner)
    : controller(owner), path(fs::canonical(folder).lexically_normal()) {
  name = path.filename().string();
  if (!is_identifier(name))
    throw_bt_exception("Project name '" + name +
                       "' is invalid. A project name must follow the pattern '[a-zA-Z][a-zA-Z0-9_]*'.");
  nodes_dir = path / "nodes";
  models_dir = path / "models";
  views_dir = path / "views";
  data_dir = path / "data";
  // Each observer reports the files already there, so the project starts loaded.
  observers[0] = std::make_shared<obs_dir>(nodes_dir, this);
  observers[1] = std::make_shared<obs_dir>(models_dir, this);
  observers[2] = std::make_shared<obs_dir>(views_dir, this);
  observers[3] = std::make_shared<obs_dir>(data_dir, this);
}

project_dir::~project_dir() = default;

std::set<fs::path>* project_dir::kind_of(const fs::path& file) {
  if (held_files::inside(nodes_dir, file)) {
    if (is_header_file(file)) return &headers;
    if (is_source_file(file)) return &sources;
    return nullptr;
  }
  if (held_files::inside(models_dir, file)) return &models;
  if (held_files::inside(views_dir, file)) return &views;
  return nullptr;
}

std::shared_ptr<managed_file> project_dir::hold(const fs::path& file) {
  return controller.held.get(file, [&]() -> std::shared_ptr<managed_file> {
    if (held_files::inside(nodes_dir, file) && is_header_file(file))
      return std::make_shared<managed_header>(file, controller, name);
    if (held_files::inside(models_dir, file)) return std::make_shared<managed_model>(file, controller, name);
    return std::make_shared<managed_file>(file, controller);
  });
}

void project_dir::on_file_added(const fs::path& file) {
  // One unreadable file (a dangling or looping link, no permission) must neither end the
  // start-up nor stop the poll that reports the others.
  try {
    add(file);
    skipped.erase(file);
  } catch (const std::exception& e) {
    skipped.insert(file);
    log_warn << e.what() << "; the file is skipped until it changes." << std::endl;
  }
}

void project_dir::add(const fs::path& file) {
  // The kind follows the name in the project; the file is held under its one name.
  std::set<fs::path>* kind = kind_of(file);
  if (!kind) {
    // Held only once the editor opens it; one it opened already is followed from now on
    // by this poll (one behind a link stays with the held files' own poll).
    if (held_files::entry* held = controller.held.find(file)) {
      held->file->reload_if_changed();
      controller.held.mark_observed(file, *held);
    }
    return;
  }
  const fs::path normal = normal_of_reported(file);
  // A dangling link is named as the user sees it, not by the file it would lead to.
  if (normal != file && !path_exists(normal)) throw_bt_exception("Unable to open file: " + file.string());
  held_files::entry* held = controller.held.find(normal);
  // Held before this poll saw it (the editor created it), and no file now (a link looping
  // back to itself in its place): gone, and what is there is taken as a fresh start would.
  if (held && !held_files::names_itself(normal)) {
    drop(normal);
    held = nullptr;
  }
  if (held) {
    // Held before this poll saw it (the editor created it): an edit since is taken in.
    held->file->reload_if_changed();
  } else {
    hold(normal);
    held = controller.held.find(normal);
  }
  controller.held.mark_observed(normal, *held);
  kind->insert(normal);
  files_changed = true;
  if (kind == &headers) blocks_changed = true;
}

void project_dir::on_file_changed(const fs::path& file) {
  if (skipped.count(file)) {
    on_file_added(file);
    return;
  }
  const fs::path normal = normal_of_reported(file);
  // A held file whose name is now a link to another file is gone, as a fresh start finds
  // it: the file the link leads to is the one listed.
  if (normal != file && controller.held.find(file)) {
    drop(file);
    if (kind_of(file)) on_file_added(file);
    return;
  }
  // A file of the four kinds not held (a command found it gone and it came back before
  // this poll) is taken in as new, as a fresh start would; other files are not held.
  held_files::entry* held = controller.held.find(normal);
  if (!held) {
    if (kind_of(file)) on_file_added(file);
    return;
  }
  controller.held.mark_observed(normal, *held);
  if (!held->file->reload_if_changed()) return;
  if (!held_files::names_itself(normal)) {
    drop(normal);
    return;
  }
  note_changed(normal);
}

void project_dir::note_changed(const fs::path& normal) {
  if (headers.count(normal))
    files_changed = blocks_changed = true;
  else if (sources.count(normal) || models.count(normal) || views.count(normal))
    files_changed = true;
}

void project_dir::on_file_removed(const fs::path& file) {
  skipped.erase(file);
  // The file held under the name reported, and the one the name leads to now. A link
  // that went while the file it led to stays: that file is still here. A folder or a link
  // (dangling or not) in its place is no such file.
  if (!held_files::names_itself(file)) drop(file);
  const fs::path normal = held_files::normal(file);
  if (normal != file && !held_files::names_itself(normal)) drop(normal);
}

void project_dir::drop(const fs::path& normal) {
  bool known = controller.held.forget(normal);
  if (headers.erase(normal)) known = files_changed = blocks_changed = true;
  for (auto* kind : {&sources, &models, &views})
    if (kind->erase(normal)) known = files_changed = true;
  // Said once: a file the editor never had, or was told of already, is not announced.
  if (known) controller.send_to_gui(vesk::json{{"cmd", "delete_notification"}, {"file_name", normal.string()}});
}

std::shared_ptr<managed_file> project_dir::get_file(fs::path& file) {
  file = held_files::normal(file);
  std::shared_ptr<managed_file> made = hold(file);
  if (std::set<fs::path>* kind = kind_of(file)) kind->insert(file);
  return made;
}

bool project_dir::contains(const fs::path& file) const { return held_files::inside(path, file); }

std::shared_ptr<managed_header> project_dir::header(const fs::path& file) const {
  held_files::entry* e = controller.held.find(file);
  return e ? std::dynamic_pointer_cast<managed_header>(e->file) : nullptr;
}

std::shared_ptr<managed_model> project_dir::model(const fs::path& file) const {
  held_files::entry* e = controller.held.find(file);
  return e ? std::dynamic_pointer_cast<managed_model>(e->file) : nullptr;
}

}  // namespace vesk
