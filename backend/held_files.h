#pragma once
// Every managed file the back end holds, in one map from the file's normal path: the
// projects, the workspace and the sessions all reach a file through it, so whatever way
// reaches a file (a folder's poll, the editor's name, another project's) it is one managed
// file with one history. Files no folder observer follows are polled here.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace vesk {

class main_controller;
class managed_file;

class held_files {
 public:
  struct entry {
    std::shared_ptr<managed_file> file;
    /// Opened by a session: counted against the sessions' bounds.
    bool opened = false;
    /// A folder observer reported the file, so that poll follows it; until then (a file
    /// the editor created, a file outside the observed folders) the poll here does.
    bool observed = false;
  };

  explicit held_files(vesk::main_controller& owner);
  held_files(const held_files&) = delete;
  held_files& operator=(const held_files&) = delete;
  ~held_files();

  /// The one name of a file: the one a write to `path` reaches now (written_path):
  /// absolute, links resolved (dangling ones too), lexically normal.
  static std::filesystem::path normal(const std::filesystem::path& path);
  /// Whether the normal path of a held file still names it: a regular file is there, and
  /// the name leads to no other (a link put in its place). Otherwise the file is gone, as
  /// a fresh start would find it.
  static bool names_itself(const std::filesystem::path& normal);
  /// Whether `file` lies strictly inside `folder`, both normal, compared by their parts
  /// (so "/a/b2/x" is not inside "/a/b").
  static bool inside(const std::filesystem::path& folder, const std::filesystem::path& file);

  /// The entry of a normal path; null when none is held.
  entry* find(const std::filesystem::path& normal);
  /// The file of a normal path, made by `make` when none is held (stored only once made,
  /// so a file that cannot be read is not held).
  std::shared_ptr<managed_file> get(const std::filesystem::path& normal,
                                    const std::function<std::shared_ptr<managed_file>()>& make);
  /// Marks a held file opened by a session.
  void mark_opened(entry& e);
  /// Marks a held file that a folder observer reported: the poll here leaves it to that one.
  void mark_observed(const std::filesystem::path& normal, entry& e);
  /// Forgets a file with its history, in the sessions that have it open too: a file that
  /// comes back at the path is a new file. Whether one was held.
  bool forget(const std::filesystem::path& normal);
  /// Forgets every file inside `folder` (a project folder that vanished); the paths of
  /// those a session had opened, whose editor is to be told.
  std::vector<std::filesystem::path> forget_inside(const std::filesystem::path& folder);
  /// Polls the files no folder observer follows: an outside edit becomes a history entry,
  /// a file gone is removed through `gone` (which forgets it). Returns the normal paths of
  /// the files that changed.
  std::vector<std::filesystem::path> poll(const std::function<void(const std::filesystem::path&)>& gone);

  /// The files opened by sessions, and the bytes of their current contents.
  size_t opened_count() const { return opened_.size(); }
  size_t opened_bytes() const;

  std::map<std::filesystem::path, entry> files;

 private:
  vesk::main_controller& controller_;
  /// The files of `files` that sessions opened, for their bounds.
  std::vector<const managed_file*> opened_;
  /// The paths of `files` no observer follows, which the poll here looks at: a poll need
  /// not walk every file held.
  std::set<std::filesystem::path> unobserved_;
};

}  // namespace vesk
