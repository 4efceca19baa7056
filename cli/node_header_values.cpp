/*
 * Number type spellings and value texts with their worth feed number and number_default, which
 * draw a type and a value until fits accepts the pair. Whether fits accepts it depends on whether
 * the initialiser is in braces. text_literal and text_type pick from fixed tables of literal and
 * type spellings. Every draw goes through pick on the caller's rng, so the same seed gives the
 * same texts.
 */
#include "cli/node_header_values.h"

#include <cmath>

namespace gxx_diff {

namespace {

/// A number type: 'b' bool, 'i' integral, 'f' floating.
struct num_type {
  const char* text;
  char kind;
  int bits;
  bool is_signed;
};

// bits and is_signed are read only for integral types, in the range test of fits; floating rows
// are told apart by kind alone.
const num_type num_types[] = {
    {"bool", 'b', 1, false},          {"char", 'i', 8, true},
    {"signed char", 'i', 8, true},    {"unsigned char", 'i', 8, false},
    {"short", 'i', 16, true},         {"unsigned short", 'i', 16, false},
    {"short int", 'i', 16, true},     {"int", 'i', 32, true},
    {"unsigned", 'i', 32, false},     {"unsigned int", 'i', 32, false},
    {"long", 'i', 64, true},          {"unsigned long", 'i', 64, false},
    {"long long", 'i', 64, true},     {"unsigned long long", 'i', 64, false},
    {"float", 'f', 32, true},         {"double", 'f', 64, true},
    {"long double", 'f', 80, true},   {"std::int8_t", 'i', 8, true},
    {"std::uint8_t", 'i', 8, false},  {"std::int16_t", 'i', 16, true},
    {"std::uint16_t", 'i', 16, false}, {"std::int32_t", 'i', 32, true},
    {"std::uint32_t", 'i', 32, false}, {"std::int64_t", 'i', 64, true},
    {"std::size_t", 'i', 64, false},
};

/// A value text and what it is worth, to keep brace initialisers free of narrowing.
struct num_value {
  const char* text;
  char kind;
  long double v;
};

// v only has to serve the range tests in fits, so "1.0/3" is held as 0.34.
const num_value num_values[] = {
    {"0", 'i', 0},          {"7", 'i', 7},        {"-3", 'i', -3},       {"0x1F", 'i', 31},
    {"1'000", 'i', 1000},   {"'a'", 'i', 97},     {"2*3", 'i', 6},       {"010", 'i', 8},
    {"0b101", 'i', 5},      {"~0u", 'i', 4294967295.0L}, {"100", 'i', 100}, {"-1", 'i', -1},
    {"(4)", 'i', 4},        {"+2", 'i', 2},       {"5L", 'i', 5},        {"3ull", 'i', 3},
    {"'\\n'", 'i', 10},     {"1e-3", 'f', 1e-3L}, {"2.5", 'f', 2.5},     {"-0.25", 'f', -0.25},
    {"1.", 'f', 1},         {".5", 'f', .5},      {"3.5f", 'f', 3.5},    {"0x1p-3", 'f', 0.125},
    {"1'000.5", 'f', 1000.5}, {"1.0/3", 'f', 0.34}, {"-0.0", 'f', 0},    {"6.02e23", 'f', 6.02e23L},
    {"2.5L", 'f', 2.5},     {"1e3", 'f', 1000},   {"true", 'b', 1},      {"false", 'b', 0},
    {"0X1F", 'i', 31},      {"0B11", 'i', 3},     {"10UL", 'i', 10},     {"10LL", 'i', 10},
    {"0xFF'FF", 'i', 65535}, {"L'a'", 'i', 97},     {"'\\x41'", 'i', 65},
    {"'\\101'", 'i', 65}, {"1E3", 'f', 1000},   {"1.5F", 'f', 1.5},    {"1e+2", 'f', 100},
    {"0x1.8p1", 'f', 3},
};

/// True when `v` may stand in braces for `t` (no narrowing), or after `=` without
/// undefined behaviour (a floating value out of an integral type's range).
bool fits(const num_type& t, const num_value& v, bool braces) {
  // After =, only a floating value of magnitude 100 or more is refused for an integral type: "2.5"
  // goes into short, but "1e3" does not.
  if (!braces) return !(t.kind == 'i' && v.kind == 'f' && std::fabs(v.v) >= 100);
  if (t.kind == 'b') return v.kind == 'b';
  // In braces, a floating type takes any floating value and other values below 16777216 in
  // magnitude, so "~0u" is refused for double.
  if (t.kind == 'f') return v.kind == 'f' || std::fabs(v.v) < 16777216;
  if (v.kind == 'f') return false;
  if (v.kind == 'b') return true;
  // For 8 signed bits, lo is -128 and hi is 127, so "100" fits and "0xFF'FF" does not; for
  // unsigned types lo is 0, so "-1" never fits them.
  const long double lo = t.is_signed ? -std::ldexp(1.0L, t.bits - 1) : 0;
  const long double hi = std::ldexp(1.0L, t.is_signed ? t.bits - 1 : t.bits) - 1;
  return v.v >= lo && v.v <= hi;
}

// In number, a form holding { counts as braces, and a form starting with = gets a leading space:
// "=%" with 7 gives " =7".
const char* const init_forms[] = {"= %", "{%}", "= {%}", "{ % }", "=%"};

const char* const plain_texts[] = {"\"abc\"", "\"a\\\"b\"", "\"tab\\tx\"", "\"back\\\\slash\"", "\"\\x41\\x42\"",
                                   "\"42\"", "\"m\"", "\"\\n\"", "\"\\101\"", "\"*\"", "\"it's\"",
                                   "\"\u00e9t\u00e9\"", "\"\\u00e9\"", "\"a\\0b\"", "\"\\?\\'\"",
                                   "u8\"u8\"", "\"\\x7f~\""};
const char* const comment_texts[] = {"\"/*x*/\"", "\"//\"", "\"a//b\"", "\"/*\""};
const char* const brace_texts[] = {"\"{\"", "\"}\"", "\"a{b}c\""};
const char* const raw_texts[] = {"R\"(r\"aw)\"", "R\"x(a)\"b)x\""};
const char* const text_types[] = {"std::string", "const char*", "char const*", "std::string_view"};

}  // namespace

/// `form` with its % replaced by `value`.
std::string init(const std::string& form, const std::string& value) {
  // Only the first % is replaced.
  const size_t at = form.find('%');
  if (at == std::string::npos) return form;
  return form.substr(0, at) + value + form.substr(at + 1);
}

/// A number type and an initialiser that fits it, " = 2.5" or "{7}".
std::pair<std::string, std::string> number(rng& r) {
  const num_type& t = pick(r, num_types);
  const std::string form = pick(r, init_forms);
  const bool braces = form.find('{') != std::string::npos;
  // The loop ends because every type fits some value in every form: "0" for integral types, "true"
  // for bool, and any floating text for floating types.
  for (;;) {
    const num_value& v = pick(r, num_values);
    if (fits(t, v, braces)) return {t.text, (form[0] == '=' ? " " : "") + init(form, v.text)};
  }
}

// Each round draws both type and value afresh and tests them as after =, returning the bare value
// text, such as {"int", "7"}.
std::pair<std::string, std::string> number_default(rng& r) {
  for (;;) {
    const num_type& t = pick(r, num_types);
    const num_value& v = pick(r, num_values);
    if (fits(t, v, false)) return {t.text, v.text};
  }
}

std::string text_literal(rng& r, literal_kind kind) {
  switch (kind) {
    case literal_kind::comment_marks: return pick(r, comment_texts);
    case literal_kind::braces: return pick(r, brace_texts);
    case literal_kind::raw: return pick(r, raw_texts);
    default: return pick(r, plain_texts);
  }
}

std::string text_type(rng& r) { return pick(r, text_types); }

}  // namespace gxx_diff
