#pragma once
// The text of one C++ line as g++ reads it: string and character literals (a digit
// separator, as in 1'000, opens none), comments and attributes, and the end of a value
// with its brackets counted. Every scan stays inside the line it is given.

#include <cstddef>
#include <string>
#include <string_view>

namespace vesk::annotations {

/// Whether the "'" at `p` separates digits (`1'000`, `0xAB'CD`) rather than opening a
/// character literal (`u8'a'`, `L'a'`).
bool is_digit_separator(std::string_view s, size_t p);

/// The position after the string or character literal opening at `p`, or npos when it
/// does not close on the line. A backslash escapes the next character.
size_t literal_end(std::string_view s, size_t p);

/// The text that ends the raw string literal whose `"` stands at `p` (`)x"` for `R"x(`),
/// and where its content begins; an empty text when no raw string opens there (`R`,
/// `u8R`, `uR`, `UR` or `LR` as a word of its own, a delimiter of at most 16 characters).
struct raw_string_open {
  std::string close;
  size_t content = 0;
};
raw_string_open raw_string_at(std::string_view s, size_t p);

/// Whether a string or character literal opens at `p`.
bool opens_literal(std::string_view s, size_t p);

/// Where a value scan stopped.
struct value_end {
  size_t end = std::string::npos;  ///< the stop character, or the end of the line
  bool stopped = false;            ///< a stop character at the value's own depth ended it
  bool balanced = true;            ///< brackets and literals closed
};

/// Scans a value from `p` to ";" or "," at its own depth, and in an argument list also
/// to its ")". A template's "<" counts as a bracket where it follows a name directly.
value_end scan_value(std::string_view s, size_t p, bool in_arguments);

/// `text` without blanks at both ends, as a view.
std::string_view trimmed(std::string_view text);

/// `text` trimmed, without carriage returns.
std::string value_text(std::string_view text);

/// The line with what the grammar skips made blanks: attributes `[[...]]`, `alignas(...)`,
/// `__attribute__((...))` and comments (outside string and character literals).
std::string without_attributes(const std::string& line);

/// `text` without the blanks of the declaration grammar at both ends.
std::string trim_blanks(const std::string& text);

/// without_attributes in place, without a copy.
void blank_attributes(std::string& line);

/// Where, from `first`, something to blank or a literal may begin in `s` (its size when
/// nowhere).
size_t begins_nothing_to_blank(std::string_view s, size_t first);

/// blank_attributes, then open_parentheses of the result, in one pass for most lines.
int blank_and_count_parentheses(std::string& line);

/// How far the round brackets of `clean` (a line without attributes and comments) are
/// open at its end, outside literals; 0 when they close.
int open_parentheses(std::string_view clean);

}  // namespace vesk::annotations
