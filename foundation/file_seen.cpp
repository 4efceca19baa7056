/*
 * Records a file's stamp and a hash of its bytes, and later tells whether the file at a path still
 * matches that record. `of` and `set` fill the record. `compare` decides by stamp and length
 * first, and reads the file only when the stamp moved but the length did not.
 */
#include "foundation/file_seen.h"

#include <sys/stat.h>

#include <exception>
#include <functional>
#include <string_view>

#include "foundation/helpers.h"

namespace fs = std::filesystem;

size_t file_seen::hash_of(const std::string& bytes) { return std::hash<std::string_view>{}(bytes); }

file_seen file_seen::of(const fs::path& path, size_t max_bytes) {
  file_seen seen;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return seen;
  seen.stamp = file_stamp::of(st);
  std::string text;
  size_t size = 0;
  try {
    // A file longer than `max_bytes`, or one that fails to read, keeps hash 0, so only its stamp
    // is recorded.
    if (read_file_within(path.string(), max_bytes, text, size) == bounded_read::ok) seen.hash = hash_of(text);
  } catch (const std::exception&) {
    // Unreadable: the stamp alone tells a change.
  }
  return seen;
}

void file_seen::set(const file_stamp& s, const std::string& bytes) {
  stamp = s;
  hash = hash_of(bytes);
}

file_seen::now_is file_seen::compare(const fs::path& path) const {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return stamp.present ? now_is::gone : now_is::same;
  const file_stamp now = file_stamp::of(st);
  if (!stamp.present) return now_is::changed;
  if (now == stamp) return now_is::same;
  // Moved, with the length it had: a touch, or an edit of the same length; the bytes tell.
  if (now.size != stamp.size) return now_is::changed;
  std::string text;
  size_t size = 0;
  try {
    // Anything but a full read within the seen length counts as changed, as does a read that
    // throws.
    if (read_file_within(path.string(), static_cast<size_t>(stamp.size), text, size) != bounded_read::ok)
      return now_is::changed;
  } catch (const std::exception&) {
    return now_is::changed;
  }
  // When `bytes` points to the owner's text, it is compared directly and no hash is needed.
  const bool same = bytes ? text == *bytes : hash_of(text) == hash;
  return same ? now_is::same : now_is::changed;
}
