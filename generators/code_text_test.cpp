#include "generators/code_text.h"

#include <gtest/gtest.h>

#include <tuple>

TEST(CodeText, LiteralAndCommentTexts) {
  const std::pair<std::string, std::string> literal_cases[] = {
      {"plain text", "plain text"}, {"a\"b", "a\\\"b"}, {"l1\nl2\r\tx", "l1\\nl2\\r\\tx"},
      // Octal escapes take three digits, so a following digit stays apart.
      {std::string("\x01" "7\x7f", 3), "\\0017\\177"}, {std::string("a\0b", 3), "a\\000b"},
      {"\xc3\xa4", "\xc3\xa4"},
      // Deliberate escapes are kept.
      {"a\\nb", "a\\nb"}, {"say \\\"hi\\\"", "say \\\"hi\\\""}, {"c:\\\\dir", "c:\\\\dir"},
      // A backslash at the end, or before a control character, stands for itself.
      {"dir\\", "dir\\\\"}, {"\\", "\\\\"}, {"a\\\nb", "a\\\\\\nb"},
  };
  for (const auto& c : literal_cases) EXPECT_EQ(vesk::escape_cpp_string(c.first), c.second) << c.first;
  // Line ends become blanks; trailing backslashes would splice the next line.
  const std::pair<std::string, std::string> comment_cases[] = {
      {"on", "on"}, {"a\nb\r\nc", "a b  c"}, {"name\\", "name"}, {"name\\ \\  ", "name"},
      {"a\\b ", "a\\b "}};
  for (const auto& c : comment_cases) EXPECT_EQ(vesk::comment_text(c.first), c.second) << c.first;
}

TEST(CodeText, CheckboxValueOfTextsNumbersAndOthers) {
  using vesk::json;
  std::tuple<json, bool, std::string> cases[] = {
      {json("true"), true, "true"},   {json("false"), false, "false"}, {json("1"), true, "true"},
      {json("-0.5"), true, "true"},   {json("0"), false, "false"},     {json("1e3"), true, "true"},
      {json("1 x"), false, "false"},  {json("nan"), false, "false"},   {json(" 1"), false, "false"},
      {json("1 "), false, "false"},   {json(""), false, "false"},      {json("TRUE"), false, "false"},
      {json(2.0), true, "2.000000"},  {json(0.0), false, "0.000000"},  {json(true), true, "true"},
      {json(), false, "null"},        {json::make_object(), false, "{}"},
  };
  for (auto& [in, result, stored] : cases) {
    std::string before = in.dump();
    EXPECT_EQ(vesk::checkbox_value(in), result) << before;
    EXPECT_EQ(in.dump(), stored) << before;  // a text is replaced by its bool
  }
}


// A default that names anything is not written outside the header's scope; literals,
// numbers with their suffixes and keywords name nothing.
TEST(CodeText, DefaultsThatNameSomething) {
  const std::pair<const char*, bool> rows[] = {
      {"1.5", false},         {"1e-3f", false},       {"0x1Fu", false},        {"1'000", false},
      {"-.5e+2L", false},     {"'a'", false},         {"\"k\"", false},        {"u8\"k x\"", false},
      {"R\"(a \" b)\"", false}, {"true", false},      {"nullptr", false},      {"2 * (3 + 1)", false},
      {"static_cast<unsigned long>(3)", false},       {"{}", false},           {"~0u", false},
      {"k", true},            {"ns::kGain", true},    {"mode::on", true},      {"std::max(1.0, 2.0)", true},
      {"1.0 + k", true},      {"\"a\" + s", true},    {"M_PI", true},          {"e", true},
      {"abc\"x\"", true},     {"\"x\"s", true},
  };
  for (const auto& [text, names] : rows) EXPECT_EQ(vesk::names_anything(text), names) << text;
}

// Which values of a block's cfg are a value of its own: not null or blank (a text's and a
// checkbox's blank count where the declaration's value was read), not the form's default.
TEST(CodeText, ValuesTheBlockGives) {
  using vesk::json;
  struct row {
    const char* type;
    const char* form;
    const char* def;
    bool unread;
    json value;
    bool gives;
  } rows[] = {
      {"double", "text", "2.5", false, json("3"), true},      {"double", "text", "2.5", false, json("2.5"), false},
      {"double", "text", "2.5", false, json(" 2.5 "), false}, {"double", "text", "2.5", false, json(2.5), false},
      {"double", "text", "2.5", false, json(2.0), true},      {"double", "text", "", false, json(""), false},
      {"double", "text", "", false, json(), false},           {"double", "text", "k", false, json("k"), false},
      {"double", "text", "", true, json("0"), true},          {"std::string", "text", "ab", false, json(""), true},
      {"std::string", "text", "ab", false, json("ab"), false}, {"std::string", "text", "", false, json(""), false},
      {"std::string", "text", "", true, json(""), false},     {"std::string", "text", "", false, json(" "), true},
      {"bool", "checkbox", "true", false, json(true), false}, {"bool", "checkbox", "true", false, json("0"), true},
      {"bool", "checkbox", "false", false, json(), false},    {"bool", "checkbox", "", true, json(false), true},
  };
  for (const row& r : rows) {
    vesk::annotations::parameter p;
    p.type = r.type;
    p.form = r.form;
    p.default_val = r.def;
    p.value_unread = r.unread;
    EXPECT_EQ(vesk::gives_value(p, r.value), r.gives) << r.type << " " << r.def << " " << r.value.dump();
  }
}
