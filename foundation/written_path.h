#pragma once
// The one name of a file: the path a write to a name reaches, as the kernel walks it at
// that moment. Every place that asks "is this the same file" (the pending writes, the held
// files, the poll) uses it, so a link, a dangling link and a folder made later all meet.

#include <filesystem>

/// The file a write to `path` replaces now: absolute, every link on the way followed
/// (a dangling one as far as it leads, so its target's name comes out), "." and ".." taken
/// as the kernel takes them; from the first entry that does not exist on, the rest is
/// joined as given, lexically normal. A link loop gives the absolute path, normal.
std::filesystem::path written_path(const std::filesystem::path& path);
