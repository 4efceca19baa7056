#pragma once
// A small model of the files service for the random test: what each path of a sandbox
// holds, which files the back end holds with their histories and pending writes, which
// dumps it keeps for later, and what the editor must have received. Each step of the
// editor, of another program, of the write timer and of the poll changes the model as
// project-files.md and gui-protocol.md say the back end changes the disk and the editor's
// view; the test does the same step on a real controller and compares the two. Test code
// only: its definitions are in files_model_steps_test.cpp, which the name keeps out of the
// back end's library.
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace files_model {

/// What a path of the sandbox holds: a file with its bytes, a folder, or a link with its
/// (absolute) target in `bytes`. A locked file (immutable) can be read, not written,
/// renamed over, removed or touched: every write to it fails.
struct node {
  enum kind_t { file, folder, link } kind = file;
  std::string bytes;
  bool locked = false;
};
/// The sandbox by absolute, lexically normal path.
using tree = std::map<std::string, node>;

/// The path a write to `path` lands on: every link on the way followed (at most 40), as
/// the kernel follows them; the last part too.
std::string resolve(const tree& t, const std::string& path);
/// The folder part of a normal absolute path ("/" for a root entry).
std::string parent_of(const std::string& path);
/// Whether `path` is `folder` or lies inside it, compared by parts.
bool under(const std::string& folder, const std::string& path);

/// A file the back end holds: its history, what it last read from or wrote to the file,
/// whether a change waits for the write timer, whether the editor opened it, whether its
/// time stamp moved since.
struct held_file {
  std::vector<std::string> history;
  size_t index = 0;
  std::string base;
  bool pending = false;
  /// The waiting write failed: it is tried again at each poll, not by the timer.
  bool failed = false;
  bool opened = false;
  /// Another program moved the file's time stamp since the back end last read or wrote it.
  bool touched = false;
  const std::string& current() const { return history[index]; }
};

/// A dump whose write failed, tried again at each poll under the name the editor gave;
/// whether its file was there then, and the bytes it held (or the back end wrote since):
/// the dump lands only on the file as it was.
struct kept_dump {
  std::string name;
  std::string text;
  bool existed = false;
  std::string base;
};

/// What the editor must have received so far, by file: the texts of "read_file" in order,
/// the count of "delete_notification", and the count of log lines by kind and by the
/// group of names the line names (see the test's name table).
struct received {
  std::map<std::string, std::vector<std::string>> reads;
  std::map<std::string, int> deletions;
  std::map<std::pair<std::string, std::string>, int> lines;
};

/// The kinds of log lines the model tells apart.
namespace line {
inline const char* const unable = "Unable to save file";     ///< a write failed
inline const char* const saved = "Saved file";               ///< a failed write landed later
inline const char* const changed = "changed by another program";  ///< the other program won
inline const char* const removed = "removed by another program";  ///< a waiting write given up
inline const char* const not_open = "is not open";          ///< a command for a file not open
inline const char* const other = "other";                    ///< any other line naming a file
}  // namespace line

/// The back end as the model sees it, over one sandbox.
class model {
 public:
  /// `disk` as it is at the start; `views` the project's views folder (its files are held
  /// and listed); `config` the project configuration, compared by its "model" key alone;
  /// `group` names the group of a path for the log lines.
  model(tree disk, std::string views, std::string config, std::string (*group)(const std::string&));

  tree disk;
  std::map<std::string, held_file> held;
  std::vector<kept_dump> kept;
  received want;
  /// The project configuration: its "model" as last read or written by the back end, the
  /// one the editor set while its write waits, and whether the file is still judged.
  std::string config_base, config_model;
  bool config_pending = false;
  bool config_checked = true;

  // The editor's commands.
  void open(const std::string& name);
  void save(const std::string& name, const std::string& text);
  void step(const std::string& name, bool back);  ///< undo (back) or redo
  void dump(const std::string& name, const std::string& text);
  void remove(const std::string& name);  ///< "delete"
  void set_config(const std::string& model_name);

  // Another program.
  /// Writes `bytes` to what `name` leads to; false when it cannot (no folder there).
  bool write(const std::string& name, const std::string& bytes);
  bool touch(const std::string& name);
  void erase(const std::string& name);
  bool rename(const std::string& from, const std::string& to);
  void make_folder(const std::string& name);
  void make_link(const std::string& name, const std::string& target);
  /// Makes the file `name` leads to immutable, or writable again; false when it is no file.
  bool lock(const std::string& name, bool on);
  /// Whether another program may remove, rename or replace the entry `name` (nothing
  /// locked there or under it).
  bool may_change(const std::string& name) const;

  // Time.
  /// The 200 ms write timer: each waiting change lands, unless its file is gone or changed.
  void tick();
  /// The managed file the timer writes first ("" when it writes none).
  std::string first_landing() const;
  /// The timer, with another program renaming `text` over `target` (see first_landing)
  /// right after the back end's write of it: a new file, which the poll reads.
  void tick_with_race(const std::string& target, const std::string& text);
  /// The 2 s poll: kept dumps tried again, the configuration and every held file looked
  /// at, new files of the views folder held.
  void poll();
  /// The back end ends: every write that waits is tried once more (lines no longer count).
  void end();

  /// Whether any write waits for the timer (the test knows when that timer was armed).
  bool waiting() const;
  /// The real paths whose changes wait for the timer (not those whose write failed).
  std::vector<std::string> waiting_files() const;

 private:
  void push(const std::string& real);
  void say(const char* kind, const std::string& path);
  void forget(const std::string& real);
  /// What the poll does with one held file: a removal forgets it, an edit becomes its next
  /// entry (and beats a change that waits), a touch changes nothing.
  void take_in(const std::string& real);
  /// The waiting change of one held file lands, or does not (gone, changed, locked).
  void land(const std::string& real);
  /// Tries the kept dumps again (of the file `only` alone, when given).
  void retry_dumps(const std::string& only = "");
  void hold_views();
  /// The real path of the held and opened file a command's name reaches, after taking in
  /// what the poll would; "", with the "not open" line, when none.
  std::string reach(const std::string& name);
  bool is_file(const std::string& real) const;
  /// A newer dump or change of the editor replaces the kept dumps of the file, whatever
  /// name either gave.
  void drop_kept(const std::string& real);
  /// The real paths held now (a copy: the steps forget files as they go).
  std::vector<std::string> keys() const;
  bool is_folder(const std::string& real) const;
  /// Whether links lead in a circle at `real`: what resolve ends on is still a link.
  bool is_loop(const std::string& real) const;

  std::string views_, config_;
  std::string (*group_)(const std::string&);
};

}  // namespace files_model
