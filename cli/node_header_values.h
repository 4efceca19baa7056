#pragma once
// The values the node header generator writes: number types with value texts that fit
// them, and text literals of every kind.

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <utility>

namespace gxx_diff {

/// The generator's random source; mt19937's outputs are the same everywhere, so a seed
/// gives the same headers on every machine (the standard's distributions would not).
struct rng {
  std::mt19937 engine;
  explicit rng(uint32_t seed) : engine(seed) {}
  /// A number in [0, n).
  size_t below(size_t n) { return n ? engine() % n : 0; }
  /// True in `percent` of the calls.
  bool chance(int percent) { return below(100) < static_cast<size_t>(percent); }
};

/// One of `items`.
template <typename T, size_t N>
const T& pick(rng& r, const T (&items)[N]) {
  return items[r.below(N)];
}

/// `form` with its % replaced by `value` (a form without % as it is).
std::string init(const std::string& form, const std::string& value);

/// A number type of 25 spellings and an initialiser that fits it (no narrowing in
/// braces), " = 2.5" or "{7}".
std::pair<std::string, std::string> number(rng& r);

/// A number type and a value text for its `=`, as a function argument's default.
std::pair<std::string, std::string> number_default(rng& r);

/// What a text literal holds besides plain characters.
enum class literal_kind { plain, comment_marks, braces, raw };

/// A text literal: plain ones with escapes and UTF-8, ones holding `/*` or `//`, ones
/// holding braces, raw strings.
std::string text_literal(rng& r, literal_kind kind);

/// A spelling of a text type: std::string, const char*, char const*, std::string_view.
std::string text_type(rng& r);

}  // namespace gxx_diff
