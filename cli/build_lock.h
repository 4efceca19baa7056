#pragma once
// One build of a build directory at a time. Two builds of one folder (two users of a
// shared project, the editor's build and a terminal's) would replace each other's files
// and programs halfway; a build therefore holds a lock file beside the build directory
// for its whole run, and a second build waits for it, saying once whose build it waits for.

#include <filesystem>

namespace vesk {

/// Holds the lock of one build directory while it lives.
class build_lock {
 public:
  /// Locks `lock_file` (created when missing), waiting for as long as another process
  /// holds it; the first time it has to wait it writes one "i: " line naming the pid of
  /// the holder. A lock file that cannot be opened for writing (another user's, or a
  /// folder that may not be written) is gone on without: the build's own writes then fail
  /// with their reason.
  explicit build_lock(const std::filesystem::path& lock_file);
  ~build_lock();
  build_lock(const build_lock&) = delete;
  build_lock& operator=(const build_lock&) = delete;

  /// Whether the lock is held.
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace vesk
