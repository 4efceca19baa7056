#include "compiler/narrowing.h"

#include <sstream>
#include <unordered_map>

#include "foundation/helpers.h"

namespace vesk {

namespace {

/// What a type can hold: bool, an integer of `bits` bits (with sign or without), or a
/// floating type whose mantissa has `bits` binary digits.
struct number_type {
  enum kind_t { boolean, integer, floating } kind;
  int bits;
  bool is_signed;
};

/// The arithmetic types by their spellings, sized as g++ on x86-64 Linux sizes them
/// (char signed, long 64 bits, long double of 64 mantissa digits).
const std::unordered_map<std::string, number_type>& number_types() {
  using t = number_type;
  static const t s8{t::integer, 8, true}, u8{t::integer, 8, false}, s16{t::integer, 16, true},
      u16{t::integer, 16, false}, s32{t::integer, 32, true}, u32{t::integer, 32, false}, s64{t::integer, 64, true},
      u64{t::integer, 64, false};
  static const std::unordered_map<std::string, number_type> types = {
      {"bool", {t::boolean, 1, false}},
      {"char", s8}, {"signed char", s8}, {"unsigned char", u8},
      {"short", s16}, {"short int", s16}, {"signed short", s16}, {"signed short int", s16},
      {"unsigned short", u16}, {"unsigned short int", u16},
      {"int", s32}, {"signed", s32}, {"signed int", s32}, {"unsigned", u32}, {"unsigned int", u32},
      {"long", s64}, {"long int", s64}, {"signed long", s64}, {"signed long int", s64},
      {"unsigned long", u64}, {"unsigned long int", u64},
      {"long long", s64}, {"long long int", s64}, {"signed long long", s64}, {"signed long long int", s64},
      {"unsigned long long", u64}, {"unsigned long long int", u64},
      {"int8_t", s8}, {"int16_t", s16}, {"int32_t", s32}, {"int64_t", s64},
      {"uint8_t", u8}, {"uint16_t", u16}, {"uint32_t", u32}, {"uint64_t", u64}, {"size_t", u64},
      {"float", {t::floating, 24, true}}, {"double", {t::floating, 53, true}},
      {"long double", {t::floating, 64, true}},
  };
  return types;
}

/// The entry of a type text; null for a type the table does not know. Qualifiers and a
/// reference do not change what the type holds, nor does the namespace of an alias.
const number_type* number_type_of(const std::string& text) {
  std::istringstream words(replace_all(text, "&", " "));
  std::string key;
  for (std::string word; words >> word;) {
    if (word == "const" || word == "volatile") continue;
    if (starts_with(word, "::")) word.erase(0, 2);
    if (starts_with(word, "std::")) word.erase(0, 5);
    key += (key.empty() ? "" : " ") + word;
  }
  const auto& types = number_types();
  auto it = types.find(key);
  return it == types.end() ? nullptr : &it->second;
}

/// The binary digits of an integer's magnitude: its bits less the sign bit.
int value_bits(const number_type& t) { return t.is_signed ? t.bits - 1 : t.bits; }

}  // namespace

bool narrows(const std::string& from, const std::string& to) {
  const number_type* f = number_type_of(from);
  const number_type* t = number_type_of(to);
  if (f == nullptr || t == nullptr) return false;
  if (f->kind == number_type::boolean) return false;  // 0 and 1 fit everywhere
  if (t->kind == number_type::boolean) return true;
  if (f->kind == number_type::floating) return t->kind != number_type::floating || t->bits < f->bits;
  // From an integer.
  if (t->kind == number_type::floating) return value_bits(*f) > t->bits;
  if (f->is_signed && !t->is_signed) return true;
  return value_bits(*f) > value_bits(*t);
}

}  // namespace vesk
