/*
 * Turns compiler output into places the user edits. read_diagnostic splits a "path:line[:col]:
 * kind: " line, traced_line appends the place of the block that wrote a generated model line, and
 * node_source_of maps a mirrored "ws/<project>/nodes/..." path back into the workspace.
 * build_line_tracer applies them line by line. It holds include-chain and "In function" heads in
 * held_ until their message arrives. It keeps every passed error and warning in said_, so a
 * repeated one and the lines after it are dropped while dropping_ is set.
 */
#include "cli/build_trace.h"

#include <algorithm>
#include <utility>

#include "foundation/helpers.h"

namespace vesk {

namespace fs = std::filesystem;

// Only the file's name; the code that writes or reads the file places it beside the build
// directory's "model" folder.
const char* const block_lines_file = "block_lines.json";

namespace {

/// Takes the number after the last ':' of `head` off it; false when there is none.
bool take_number(std::string& head, uint64_t& number) {
  // At most 18 digits are taken (size - colon - 1 <= 18), so the value cannot overflow uint64_t,
  // since 18 nines stay below 2^64. A colon that ends the text, or any non-digit after it, gives
  // false and leaves head untouched.
  const size_t colon = head.rfind(':');
  if (colon == std::string::npos || colon + 1 == head.size() || head.size() - colon > 19) return false;
  uint64_t value = 0;
  for (size_t i = colon + 1; i < head.size(); ++i) {
    if (head[i] < '0' || head[i] > '9') return false;
    value = value * 10 + static_cast<uint64_t>(head[i] - '0');
  }
  number = value;
  // Erasing from the colon readies head for the next call: "a.cpp:12:9" gives 9, then 12, then
  // leaves "a.cpp".
  head.erase(colon);
  return true;
}

}  // namespace

bool read_diagnostic(const std::string& text, diagnostic_place& place) {
  size_t at = std::string::npos;
  // The earliest of the four separators wins, so a message whose own text later contains ": error:
  // " does not move the split. ": fatal error: " is its own case because ": error: " is not inside
  // it ("fatal " stands before "error").
  for (const char* kind : {"error", "warning", "note", "fatal error"}) {
    const size_t found = text.find(": " + std::string(kind) + ": ");
    if (found < at) {
      at = found;
      place.kind = kind;
    }
  }
  if (at == std::string::npos) return false;
  std::string head = text.substr(0, at);
  uint64_t first = 0, second = 0;
  // The number just before the kind is the column when two numbers stand there, else the line:
  // "f.h:12:9" takes 9, then 12, and the line is 12; "f.h:12" takes 12, the second take fails on
  // "f.h", and the line is 12.
  if (!take_number(head, second)) return false;
  // With a column, the line stands before it.
  place.line = take_number(head, first) ? first : second;
  place.path = head;
  return !head.empty() && place.line > 0;
}

std::string traced_line(const std::string& text, const block_line_map& map, const fs::path& build_dir) {
  diagnostic_place at;
  // An empty map means no block wrote any line, so nothing can be traced.
  if (map.empty() || !read_diagnostic(text, at)) return text;
  fs::path path = fs::path(at.path).lexically_normal();  // "model/./r10ms.h" as included
  // An absolute path is made relative to the normalized build directory, so "/b/model/r10ms.h" and
  // "model/./r10ms.h" reach the same map key. Only files directly in "model" are looked up, by
  // file name alone.
  if (path.is_absolute()) path = path.lexically_relative(build_dir.lexically_normal());
  if (path.parent_path() != "model") return text;
  const auto file = map.find(path.filename().string());
  if (file == map.end()) return text;
  // The ranges stand in line order: the last one starting at or before the line.
  const std::vector<line_range>& ranges = file->second;
  auto it = std::upper_bound(ranges.begin(), ranges.end(), at.line,
                             [](uint64_t line, const line_range& r) { return line < r.first; });
  if (it == ranges.begin() || (--it)->last < at.line) return text;
  return text + " in " + it->place;
}

fs::path node_source_of(const std::string& path, const fs::path& build_dir, const fs::path& workspace_dir) {
  fs::path p = fs::path(path).lexically_normal();  // "model/./../ws/..." as included
  if (p.is_absolute()) p = p.lexically_relative(build_dir.lexically_normal());
  auto part = p.begin();
  // next yields an empty string past the end, so a path shorter than three parts fails the checks
  // below instead of reading past the end.
  const auto next = [&]() -> std::string { return part == p.end() ? std::string() : (part++)->string(); };
  const std::string ws = next(), project = next(), nodes = next();
  // part == p.end() here means the path stops at "nodes" itself with no file below it, which is
  // refused like a project of "..".
  if (ws != "ws" || project.empty() || project == ".." || nodes != "nodes" || part == p.end()) return fs::path();
  fs::path source = workspace_dir / project / "nodes";
  // Everything after "nodes" is appended part by part: "ws/plant/nodes/sub/pid.h" gives
  // workspace_dir/plant/nodes/sub/pid.h.
  for (; part != p.end(); ++part) source /= *part;
  return source;
}

build_line_tracer::build_line_tracer(const block_line_map& map, fs::path build_dir, fs::path workspace_dir)
    : map_(&map), build_dir_(std::move(build_dir)), workspace_dir_(std::move(workspace_dir)) {}

std::string build_line_tracer::mapped(const std::string& line, size_t skip) const {
  // The path runs from `skip` to the next colon, which covers "path:line..." heads. A line without
  // a colon, or whose path is no mirrored node file, comes back unchanged; otherwise only the path
  // part is replaced and the text from the colon on is kept.
  const size_t colon = line.find(':', skip);
  if (colon == std::string::npos) return line;
  const fs::path source = node_source_of(line.substr(skip, colon - skip), build_dir_, workspace_dir_);
  return source.empty() ? line : line.substr(0, skip) + source.string() + line.substr(colon);
}

std::string build_line_tracer::with_held(const std::string& line) {
  std::string text;
  // Swapping empties held_ before the lines are joined, so held lines go out only once, ahead of
  // the line that completes them.
  text.swap(held_);
  return text + line;
}

std::optional<std::string> build_line_tracer::operator()(const std::string& line) {
  // The include chain before a message: "In file included from <path>:1:" and
  // "                 from <path>:2," lines, and "<path>: In function ...:".
  static const std::string included = "In file included from ";
  const size_t from = line.find_first_not_of(' ');
  // A continuation of the include chain is indented and then says "from ". from > 0 excludes an
  // unindented line that merely starts with "from ". The path then begins after "from " or after
  // the "In file included from " prefix.
  const bool continued = from != std::string::npos && from > 0 && line.compare(from, 5, "from ") == 0;
  if (starts_with(line, included) || continued) {
    held_ += mapped(line, continued ? from + 5 : included.size()) + "\n";
    return std::nullopt;
  }
  const size_t colon = line.find(':');
  // "path: In function ...:" and "path: At global scope:" introduce the next message, so they are
  // held like the include chain and share its fate.
  if (colon != std::string::npos && (line.compare(colon, 5, ": In ") == 0 || line.compare(colon, 3, ": At") == 0)) {
    held_ += mapped(line, 0) + "\n";
    return std::nullopt;
  }
  diagnostic_place at;
  if (read_diagnostic(line, at)) {
    // The set keeps the rewritten text, so two messages that differ only in how the mirrored path
    // was spelt count as one.
    const std::string text = traced_line(mapped(line, 0), *map_, build_dir_);
    // A note belongs to the message before it.
    if (at.kind != "note") dropping_ = !said_.insert(text).second;
    if (!dropping_) return with_held(text);
    // A dropped message also throws away the include chain held for it.
    held_.clear();
    return std::nullopt;
  }
  // The message's source excerpt ("    2 | ...", "      |   ^") and a fatal error's end.
  const bool belongs = (from != std::string::npos && from > 0) || line == "compilation terminated.";
  if (belongs && dropping_) return std::nullopt;
  if (!belongs) dropping_ = false;
  return with_held(line);
}

}  // namespace vesk
