#pragma once
// What this process last read or wrote of a file, to tell before a write whether the file
// is still that one: another program may have changed it, removed it or renamed it away
// since. Its bytes decide where only its stamp moved, so a touch is no change.

#include <cstddef>
#include <filesystem>
#include <string>

#include "foundation/file_stamp.h"

/// A file's stamp and a hash of its bytes when last read or written here.
struct file_seen {
  /// How the file at the path compares with what was seen.
  enum class now_is { same, changed, gone };

  file_stamp stamp;
  size_t hash = 0;
  /// The bytes themselves, where the owner still holds them (a history entry): compared
  /// instead of the hash, which then needs no computing at each write.
  const std::string* bytes = nullptr;

  /// The hash of a file's bytes, as `hash` keeps it.
  static size_t hash_of(const std::string& bytes);
  /// What `path` is now (its stamp, and its bytes when it is a regular file of at most
  /// `max_bytes`; longer, any later change of it counts); not present when it is no
  /// regular file.
  static file_seen of(const std::filesystem::path& path, size_t max_bytes);
  /// Takes `bytes` as what the file of stamp `s` holds (read or just written).
  void set(const file_stamp& s, const std::string& bytes);
  /// The file at `path` now: `same` when its stamp is the one seen, or only its times moved
  /// and its bytes are the ones seen (also when it was not there then and is not now);
  /// `gone` when it was a file then and no regular file is there now (removed, renamed
  /// away, a folder in its place); `changed` otherwise (also a file made where none was).
  now_is compare(const std::filesystem::path& path) const;
};
