#pragma once
// One project folder: its "nodes", "models", "views" and "data" folders observed by
// polling, a managed file for every node source, model and view, and the flags that make
// the controller resend the file list and the block list.
#include <array>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "backend/held_files.h"
#include "backend/managed_file.h"
#include "foundation/fs_observer.h"

namespace vesk {

class main_controller;

class project_dir : public fs_observer {
 public:
  /// Observes the folder (canonical); throws when its name is not an identifier.
  project_dir(const std::filesystem::path& folder, vesk::main_controller& owner);
  ~project_dir() override;
  project_dir(const project_dir&) = delete;
  project_dir& operator=(const project_dir&) = delete;

  /// Holds a new node source, model or view; one that cannot be read is skipped with a
  /// warning line. A file held already (the editor created it) is looked at for an edit.
  void on_file_added(const std::filesystem::path& file) override;
  void on_file_changed(const std::filesystem::path& file) override;
  /// Forgets the file with its history, and tells the editor when it was held or listed;
  /// also where its name now leads to a folder or another file.
  void on_file_removed(const std::filesystem::path& file) override;
  /// Sets the flags a change of the held file of a normal path sets (taken in outside a poll).
  void note_changed(const std::filesystem::path& normal);
  /// The managed file of a path of this project (normalised in place), created when missing.
  virtual std::shared_ptr<managed_file> get_file(std::filesystem::path& file);
  /// Whether the normal path lies in the project folder (compared by its parts).
  bool contains(const std::filesystem::path& file) const;
  /// The held header, model of a listed path; null when the file held there is none.
  std::shared_ptr<managed_header> header(const std::filesystem::path& file) const;
  std::shared_ptr<managed_model> model(const std::filesystem::path& file) const;

  vesk::main_controller& controller;
  std::filesystem::path path;
  std::filesystem::path nodes_dir, models_dir, views_dir, data_dir;
  std::string name;
  std::array<std::shared_ptr<obs_dir>, 4> observers;
  /// The normal paths of the project's node headers, node sources, models and views, whose
  /// managed files the controller's held files hold.
  std::set<std::filesystem::path> headers, sources, models, views;
  /// Node sources, models and views that could not be read when reported; tried again
  /// when they change.
  std::set<std::filesystem::path> skipped;
  bool files_changed = false;
  bool blocks_changed = false;

 private:
  /// on_file_added without the guard: throws when the file cannot be read.
  void add(const std::filesystem::path& file);
  /// The list of the path's kind by its folder and name (null: none of the four).
  std::set<std::filesystem::path>* kind_of(const std::filesystem::path& file);
  /// Forgets the file of a normal path that is gone, and tells the editor when it was held
  /// or listed.
  void drop(const std::filesystem::path& normal);
  /// The held file of a normal path, made for its kind when none is held.
  std::shared_ptr<managed_file> hold(const std::filesystem::path& file);
};

}  // namespace vesk
