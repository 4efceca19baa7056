#pragma once
// Line continuations as g++ joins them before it reads anything else: a backslash at
// the end of a line (blanks after it allowed) joins the next line to it.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::annotations {

/// A line that a `//` comment ending in a backslash takes into the comment.
struct commented_line {
  uint64_t line = 0;     ///< the line taken into the comment
  uint64_t comment = 0;  ///< the line of the comment
};

/// Whether `text` holds a line continuation at all (most sources do not).
bool has_continuation(std::string_view text);

/// `text` with every continuation joined. The line feeds taken out are put back at the
/// end of the joined line, so that every later line keeps its number and the joined one
/// that of its first line. Each line with text that a `//` comment swallows this way
/// goes to `commented`.
std::string join_continuations(std::string_view text, std::vector<commented_line>& commented);

}  // namespace vesk::annotations
