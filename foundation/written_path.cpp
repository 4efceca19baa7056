#include "foundation/written_path.h"

#include <sys/stat.h>

#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

/// The most links followed in one walk, as the kernel allows.
constexpr int max_hops = 40;

/// Puts the parts of `p` in front of those left to walk (kept last first).
void push_parts(std::vector<fs::path>& left, const fs::path& p) {
  std::vector<fs::path> parts;
  for (const fs::path& part : p.relative_path()) parts.push_back(part);
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) left.push_back(*it);
}

}  // namespace

fs::path written_path(const fs::path& path) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(path, ec);
  if (ec) return path.lexically_normal();
  std::vector<fs::path> left;
  push_parts(left, absolute);
  fs::path done = absolute.root_path();
  bool missing = false;  // past the first entry that is not there: joined as given
  int hops = 0;
  while (!left.empty()) {
    const fs::path part = std::move(left.back());
    left.pop_back();
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // What is walked so far holds no link: its parent is the real one.
      done = done.parent_path();
      continue;
    }
    fs::path next = done / part;
    struct stat st {};
    if (!missing && ::lstat(next.c_str(), &st) != 0) missing = true;
    if (!missing && S_ISLNK(st.st_mode)) {
      if (++hops > max_hops) return absolute.lexically_normal();
      const fs::path to = fs::read_symlink(next, ec);
      if (ec) return absolute.lexically_normal();
      if (to.is_absolute()) done = to.root_path();
      push_parts(left, to);
      continue;
    }
    done = std::move(next);
  }
  return done.lexically_normal();
}
