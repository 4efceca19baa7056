#pragma once
// Files the back end writes on the editor's command, written once for a burst of changes:
// a change marks its file, and a short timer (or an explicit flush, before something reads
// that file or the back end ends) writes each marked file once, with what it holds then.
// A write that fails (a full disk, a folder gone) stays pending: it is tried again at each
// poll and at every flush, until it is written or a newer change of its file replaces it.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <utility>
#include <vector>

#include "io/event_list.h"
#include "io/timer.h"

namespace vesk {

/// The pending writes, one per owner of a file, in the order first marked (a failed one
/// goes behind the others at each try).
class deferred_writes {
 public:
  /// How long a change waits for the changes that follow it before it is written.
  static constexpr unsigned long delay_ms = 200;

  /// How one write ended: the bytes written; left unwritten for good (the file changed or
  /// went meanwhile, or nothing was left to write); failed, to be tried again.
  enum class outcome { written, left, failed };
  /// One write; its lines (failure, or why it was left) are its own.
  using write_fn = std::function<outcome()>;

  explicit deferred_writes(vesk::io::event_list& events);
  /// Drops what is still pending: its owners, gone before it, wrote their files as they went.
  ~deferred_writes();
  deferred_writes(const deferred_writes&) = delete;
  deferred_writes& operator=(const deferred_writes&) = delete;

  /// Marks `file` of `owner` changed; `write` stores it when the time comes. A mark for an
  /// owner already pending keeps its place and wait, with the newer `write` (which knows
  /// what the owner read since); a failed one waits for the timer again. A failed write of that file kept
  /// without an owner (see `write`) is replaced: this change is the newer.
  void mark(const void* owner, const std::filesystem::path& file, write_fn write);
  /// The most bytes the failed writes kept without an owner (dumps, files let go) hold
  /// together: past it the oldest is dropped, with a line naming its file.
  static constexpr size_t max_kept_bytes = size_t{64} << 20;

  /// Writes `file` now with `write` (a dump of `bytes`): the pending writes of that file
  /// first, so that none lands over it later; when it fails it stays pending without an
  /// owner, in place of an older one of that file. `own_write_landed` is called when, while
  /// it waits, an older write of the same file (a held file's failed one) lands before it:
  /// the file then holds the back end's own bytes, no other program's.
  void write(const std::filesystem::path& file, write_fn write, size_t bytes,
             std::function<void()> own_write_landed = {});
  /// Writes the pending file of `owner` now, if it has one: before the file is read back.
  void flush(const void* owner);
  /// For an owner that goes after its write failed again: `instead` (a write that holds its
  /// own copy of the text) stays pending in its place, without an owner; none: dropped.
  void hand_over(const void* owner, write_fn instead, size_t bytes = 0);
  /// Writes the pending writes of `file` now (named as the write names it), and no other: before that
  /// file is read, replaced or removed, so that the other files keep their one write.
  void flush_file(const std::filesystem::path& file);
  /// Writes every pending file now but those of the `kept` owners, which wait for their
  /// timer: before a build, which reads the project's files and none of the user's.
  void flush_except(const std::vector<const void*>& kept);
  /// Writes every pending file now, failed ones included; a failure is said again: the
  /// back end is about to end.
  void flush();
  /// Tries the failed writes again (each poll): a failure said once is not said again, a
  /// success is, with one line.
  void retry();
  /// Whether a write is pending for `owner`.
  bool pending(const void* owner) const;

 private:
  /// One pending write: whose (none for a kept dump), of which file (absolute, as given:
  /// compared by the name a write reaches at the time of each comparison, so a link or
  /// folder made meanwhile is followed as the write follows it), how, and whether it
  /// failed before.
  struct entry {
    const void* owner;
    std::filesystem::path file;
    write_fn write;
    bool failed = false;
    size_t bytes = 0;  ///< what a kept write holds
    std::function<void()> own_write_landed = {};  ///< see `write`
  };
  /// Keeps `e`, failed and without an owner, within max_kept_bytes.
  void keep(entry e);
  /// Runs one write (a throw counts as a failure, logged); how it ended. "Saved" is said
  /// for a failed write only when its bytes were written.
  static outcome run(entry& e, bool say_again);
  /// Writes the pending writes that `now` picks, in the order marked; the others stay, and
  /// so do those that fail.
  void flush_where(const std::function<bool(const entry&)>& now, bool say_again = false);
  /// Arms the timer when a write not yet tried waits, else disarms it.
  void arm();
  std::vector<entry> pending_;
  vesk::io::timer timer_;
};

}  // namespace vesk
