#include "compiler/narrowing.h"

#include <gtest/gtest.h>

namespace {

TEST(Narrowing, AReaderThatCannotHoldEveryValueOfTheWriterNarrows) {
  struct row {
    const char* from;
    const char* to;
    bool narrows;
  };
  const row rows[] = {
      // Floating to integer or to a narrower floating type.
      {"double", "int", true},
      {"double", "float", true},
      {"long double", "double", true},
      {"float", "int64_t", true},
      {"float", "double", false},
      {"double", "long double", false},
      {"double", "double", false},
      // Integers: width and sign.
      {"long", "int", true},
      {"int64_t", "int32_t", true},
      {"unsigned", "unsigned short", true},
      {"int", "unsigned", true},
      {"int8_t", "uint64_t", true},
      {"char", "unsigned char", true},
      {"unsigned", "int", true},
      {"uint32_t", "int", true},
      {"size_t", "long", true},
      {"int", "long", false},
      {"unsigned", "long", false},
      {"uint16_t", "int", false},
      {"unsigned char", "short", false},
      {"short", "int", false},
      {"int", "int32_t", false},
      {"unsigned long", "size_t", false},
      {"signed char", "char", false},
      {"unsigned long long", "std::uint64_t", false},
      // Integers to floating types: more value bits than the mantissa has.
      {"int", "float", true},
      {"int64_t", "double", true},
      {"size_t", "double", true},
      {"int", "double", false},
      {"uint32_t", "double", false},
      {"short", "float", false},
      {"long", "long double", false},
      {"uint64_t", "long double", false},
      // bool: every number narrows to it, it widens to every number.
      {"int", "bool", true},
      {"double", "bool", true},
      {"uint8_t", "bool", true},
      {"bool", "bool", false},
      {"bool", "int", false},
      {"bool", "float", false},
      {"bool", "uint8_t", false},
      // Spellings: qualifiers, references, namespaces and the words of a type.
      {"const double&", "int", true},
      {"double", "const int &", true},
      {"std::int64_t", "::std::int32_t", true},
      {"long long int", "signed   int", true},
      {"unsigned long int", "unsigned int", true},
      {" double ", "double", false},
      {"signed short int", "short", false},
      // Types the rule does not know narrow nothing.
      {"std::vector<double>", "int", false},
      {"double", "std::vector<int>", false},
      {"real_t", "int", false},
      {"double", "my_int", false},
      {"decltype(e__out)", "int", false},
      {"auto", "int", false},
      {"", "int", false},
      {"long unsigned", "int", false},
  };
  for (const row& r : rows)
    EXPECT_EQ(r.narrows, vesk::narrows(r.from, r.to)) << "'" << r.from << "' -> '" << r.to << "'";
}

}  // namespace
