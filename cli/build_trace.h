#pragma once
// Tracing the C++ compiler's messages back to what the user edits: a line
// "model/r10ms.cpp:12:9: error: ..." of the runtime's build gets the place of the block
// that wrote line 12 of model/r10ms.cpp appended, as every compile message has it; a line
// about the build directory's copy of a node source ("ws/plant/nodes/pid.cpp:11:30: ...",
// however spelt) names the project's own file instead, and says a message only once where
// several compiler runs reach the same header.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "compiler/block_lines.h"

namespace vesk {

/// The map's file in the build directory, beside the "model" folder: what that folder
/// holds stays the same for a project copied elsewhere, the map names the model file.
extern const char* const block_lines_file;

/// The file and line a compiler diagnostic is about: a line "path:line:col: kind: ..."
/// or "path:line: kind: ..." whose kind is "error", "warning", "note" or "fatal error".
struct diagnostic_place {
  std::string path;
  uint64_t line = 0;
  /// "error", "warning", "note" or "fatal error".
  std::string kind;
};

/// Reads `text` as a diagnostic; false for any other line.
bool read_diagnostic(const std::string& text, diagnostic_place& place);

/// `text` with " in <block place>" appended when it is a diagnostic about a line that a
/// block wrote into a generated file of `build_dir` ("model/" + a file name of `map`,
/// named relative to the build directory or absolute); else `text` unchanged.
std::string traced_line(const std::string& text, const block_line_map& map, const std::filesystem::path& build_dir);

/// The project's file that `path` is a copy of when it names a file below a node folder
/// the build directory mirrors ("ws/<project>/nodes/...", relative to `build_dir` however
/// spelt, or absolute): `workspace_dir`/<project>/nodes/...; else an empty path.
std::filesystem::path node_source_of(const std::string& path, const std::filesystem::path& build_dir,
                                     const std::filesystem::path& workspace_dir);

/// Rewrites the runtime build's output line by line, as vesk-cli passes it on: traced_line,
/// and every path at a line's head that node_source_of maps is replaced by the project's
/// file. An error or warning said before (one header compiled in several translation
/// units) is dropped with the lines that belong to it: the include chain before it, its
/// source excerpt, notes and "compilation terminated." after it.
class build_line_tracer {
 public:
  build_line_tracer(const block_line_map& map, std::filesystem::path build_dir, std::filesystem::path workspace_dir);
  /// What `line` is passed on as: nothing while it waits for the message it leads to or
  /// repeats one said before, else one or more lines (those held back before it first).
  std::optional<std::string> operator()(const std::string& line);

 private:
  /// `line` with the path at its head, after `skip` characters, mapped by node_source_of.
  std::string mapped(const std::string& line, size_t skip) const;
  /// The lines held back and `line` after them.
  std::string with_held(const std::string& line);

  const block_line_map* map_;
  std::filesystem::path build_dir_;
  std::filesystem::path workspace_dir_;
  std::set<std::string> said_;  ///< errors and warnings passed on, as passed on
  std::string held_;            ///< an include chain waiting for its message
  bool dropping_ = false;       ///< the last message repeated one: its lines go too
};

}  // namespace vesk
