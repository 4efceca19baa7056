#pragma once
// The preprocessor conditionals of a node source as far as the reader follows them: it
// evaluates `#if 0`, `#if 1`, include guards, `__cplusplus` (C++17), `__GNUC__` and the
// macros the file defines itself. What stands in a branch that is not taken, or under a condition it
// cannot evaluate, is not read at all, so that no member g++ never sees becomes a pin.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace vesk::annotations {

/// The open `#if` groups of a scan and the macros defined so far.
class conditionals {
 public:
  /// Reads the directive `line` (from its "#", comments and all) of source line `line_nr`;
  /// `after` is the source text after that line, for an include guard's `#define`.
  void directive(std::string_view line, uint64_t line_nr, std::string_view after);

  /// Whether the directive whose "#" stands at `p` of `text` may open, switch or close a
  /// group or define a macro; most (#include, #pragma) do not, and are told at once.
  static bool may_change(std::string_view text, size_t p) {
    while (++p < text.size() && (text[p] == ' ' || text[p] == '\t')) {
    }
    if (p + 1 >= text.size()) return false;
    const char c = text[p];
    return (c == 'i' && text[p + 1] == 'f') || c == 'e' || c == 'd' || c == 'u';
  }

  /// Whether the current line stands where g++ reads nothing or the reader cannot tell.
  bool off() const { return !groups_.empty() && groups_.back().off; }

  /// The `#if` line of the group that hides the current line for want of an evaluation,
  /// the first time it is asked for that group; 0 otherwise (taken lines, `#if 0`).
  uint64_t unevaluated_once();

  /// The `#if` line of the innermost group that hides the current line for want of an
  /// evaluation; 0 when none does.
  uint64_t unevaluated_line() const;

  /// The text of the `#if` line that unevaluated_once last named.
  const std::string& unevaluated_text() const { return unevaluated_text_; }

  /// Whether `name` is a macro this file defines (and has not undefined).
  bool is_macro(std::string_view name) const { return macros_.count(std::string(name)) != 0; }

 private:
  /// The value of a condition: 1 true, 0 false, -1 not evaluated.
  int evaluate(std::string_view keyword, std::string_view condition, std::string_view after) const;

  struct group {
    bool off = false;         ///< the current branch is not read (an enclosing one included)
    bool outer_off = false;   ///< an enclosing group is off
    bool taken = false;       ///< a branch of the group was read or known true
    bool unknown = false;     ///< the current branch is off for want of an evaluation
    bool named = false;       ///< unevaluated_once named the group
    uint64_t if_line = 0;
    std::string if_text;
  };
  std::vector<group> groups_;
  std::unordered_set<std::string> macros_;
  std::string unevaluated_text_;
};

}  // namespace vesk::annotations
