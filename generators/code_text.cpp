#include "generators/code_text.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <sstream>
#include <string_view>

#include "annotations/text_scan.h"
#include "foundation/helpers.h"

namespace vesk {

std::string stream_text(const vesk::json& value, const std::ostream& format) {
  std::ostringstream os;
  os.flags(format.flags());
  os.precision(format.precision());
  os << value;
  return os.str();
}

std::string escape_cpp_string(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\\') {
      // A backslash before a printable character is an escape the user meant;
      // at the end, or before a control character, it stands for itself.
      if (i + 1 < text.size()) {
        unsigned char next = static_cast<unsigned char>(text[i + 1]);
        if (next >= 0x20 && next != 0x7f) {
          out += '\\';
          out += static_cast<char>(next);
          ++i;
          continue;
        }
      }
      out += "\\\\";
    } else if (c == '"') {
      out += "\\\"";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7f) {
      // Always three digits, so that a following digit is not taken in.
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", static_cast<unsigned>(c));
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string comment_text(const std::string& text) {
  std::string out = text;
  for (char& ch : out) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7f) ch = ' ';
  }
  // A backslash at the end of a line comment (even followed by blanks)
  // splices the next line into the comment.
  for (;;) {
    size_t last = out.find_last_not_of(' ');
    if (last == std::string::npos || out[last] != '\\') break;
    out.erase(last);
  }
  return out;
}

namespace {

// Whether `s` is, from its first to its last character, one finite number.
bool is_whole_number(const std::string& s, double& d) {
  // strtod would skip leading white space, which is not part of a number.
  if (s.empty() || std::isspace(static_cast<unsigned char>(s[0]))) return false;
  const char* begin = s.c_str();
  char* end = nullptr;
  d = std::strtod(begin, &end);
  return end == begin + s.size() && std::isfinite(d);
}

}  // namespace

bool checkbox_value(vesk::json& value) {
  switch (value.type()) {
    case vesk::json::bool_t:
      return value.get_bool();
    case vesk::json::number_t:
      return value.get_double() != 0;
    case vesk::json::string_t: {
      std::string s = value.get_string();
      double d = 0;
      bool b = false;
      if (s == "true")
        b = true;
      else if (s == "false")
        b = false;
      else if (is_whole_number(s, d))
        b = d != 0;
      value = vesk::json(b);
      return b;
    }
    default:
      return false;
  }
}

bool checkbox_means_what_written(const vesk::json& value) {
  if (!value.is_string()) return !value.is_object() && !value.is_array();
  const std::string& s = value.get_string_ref();
  double d = 0;
  return s == "true" || s == "false" || is_whole_number(s, d);
}

std::string parameter_value_text(vesk::annotations::parameter& p, vesk::json& value,
                                 const std::ostream& format) {
  if (p.is_string()) return "\"" + escape_cpp_string(stream_text(value, format)) + "\"";
  if (p.form == "checkbox") return checkbox_value(value) ? "true" : "false";
  return stream_text(value, format);
}

namespace {

/// Whether `value` is the default text `def` of a parameter: the same text, or the same
/// number (a number may come as JSON), or for a checkbox the same truth.
bool is_default(vesk::annotations::parameter& p, const vesk::json& value, const std::string& def) {
  if (p.form == "checkbox") {
    vesk::json v = value, d(def);
    return checkbox_value(v) == checkbox_value(d);
  }
  if (value.is_null()) return trim(def).empty();
  if (value.is_string()) return p.is_string() ? value.get_string_ref() == def : trim(value.get_string()) == trim(def);
  double d = 0;
  if (value.is_number()) return is_whole_number(trim(def), d) && d == value.get_double();
  return false;
}

/// End of the literal that starts at `p` of `s` (a string, character or raw string
/// literal, its prefix already passed), or `p` when none starts there.
size_t literal_end(const std::string& s, size_t p, bool raw) {
  if (p >= s.size() || (s[p] != '"' && s[p] != '\'')) return p;
  if (raw && s[p] == '"') {
    const size_t open = s.find('(', p);
    if (open == std::string::npos) return s.size();
    const std::string close = ")" + s.substr(p + 1, open - p - 1) + "\"";
    const size_t end = s.find(close, open);
    return end == std::string::npos ? s.size() : end + close.size();
  }
  const char quote = s[p];
  for (size_t i = p + 1; i < s.size(); ++i) {
    if (s[i] == '\\') ++i;
    else if (s[i] == quote) return i + 1;
  }
  return s.size();
}

}  // namespace

const vesk::json* member_value(const vesk::json& cfg, const std::string& key) {
  if (!cfg.is_object()) return nullptr;
  for (const auto& [k, v] : cfg.object_members())
    if (k == key) return &v;
  return nullptr;
}

bool gives_value(vesk::annotations::parameter& p, const vesk::json& value) {
  const bool blank = value.is_null() || (value.is_string() && trim(value.get_string()).empty());
  // A text field's blank value is the empty text, a checkbox's is false, unless the
  // declaration's value was not taken; any other blank value would make no code at all.
  if (blank && (p.value_unread || (!p.is_string() && p.form != "checkbox"))) return false;
  if (p.value_unread) return true;
  return !is_default(p, value, p.default_val);
}

bool names_anything(const std::string& text) {
  static const std::set<std::string, std::less<>> keywords = {
      "true",     "false",  "nullptr", "sizeof",   "alignof",  "static_cast", "bool",  "char",
      "char8_t",  "char16_t", "char32_t", "wchar_t", "short",  "int",         "long",  "signed",
      "unsigned", "float",  "double",  "const",    "volatile"};
  for (size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (std::isdigit(static_cast<unsigned char>(c)) ||
        (c == '.' && i + 1 < text.size() && std::isdigit(static_cast<unsigned char>(text[i + 1])))) {
      // A number with its suffix and exponent sign (1e-3f, 0x1Fu, 1'000) names nothing.
      for (++i; i < text.size(); ++i) {
        const char n = text[i];
        if ((n == '+' || n == '-') && std::strchr("eEpP", text[i - 1]) != nullptr) continue;
        if (!annotations::is_ident_char(n) && n != '.' && n != '\'') break;
      }
    } else if (annotations::is_ident_start(c)) {
      const size_t end = annotations::identifier_end(text, i);
      const std::string_view word(text.data() + i, end - i);
      // A literal's prefix (u8, L, R, ...) belongs to its literal.
      static const std::set<std::string, std::less<>> prefixes = {"L", "u", "U", "u8", "R", "LR", "uR", "UR", "u8R"};
      const bool prefix = end < text.size() && (text[end] == '"' || text[end] == '\'') && prefixes.count(word) != 0;
      if (prefix) {
        i = literal_end(text, end, word.back() == 'R');
      } else {
        if (keywords.find(word) == keywords.end()) return true;
        i = end;
      }
    } else if (c == '"' || c == '\'') {
      i = literal_end(text, i, false);
    } else {
      ++i;
    }
  }
  return false;
}

std::string default_as_written(vesk::annotations::parameter& p, const std::string& declared,
                               const std::ostream& format) {
  const std::string written = trim(declared);
  if (!written.empty()) return names_anything(written) ? std::string() : written;
  if (p.value_unread) return {};
  // A text field and a checkbox show a value even when empty: "" and false.
  const bool shown = p.is_string() || p.form == "checkbox";
  if (!shown && (p.default_val.empty() || names_anything(p.default_val))) return {};
  vesk::json def(p.default_val);
  return parameter_value_text(p, def, format);
}

size_t passed_arguments(const vesk::annotations::block_base& node, const vesk::annotations::call& c,
                        const vesk::json& cfg, const std::optional<std::set<std::string>>& fed) {
  size_t n = c.args.size();
  for (; n > 0; --n) {
    const vesk::annotations::call_arg& arg = c.args[n - 1];
    if (arg.default_val.empty()) break;
    argument_ref ref = find_argument(node, arg.name);
    if (ref.constant == nullptr && ref.parameter == nullptr) {
      const bool input = find_item(node.inputs, &vesk::annotations::input::name, arg.name) != nullptr;
      if (input && fed && fed->count(arg.name) == 0) continue;  // an input nothing feeds
      break;
    }
    if (ref.constant != nullptr) break;
    vesk::annotations::parameter p = *ref.parameter;
    const vesk::json* value = member_value(cfg, p.name);
    if (gives_value(p, value != nullptr ? *value : vesk::json())) break;
  }
  return n;
}

std::vector<std::string> configured_header(vesk::json& cfg) {
  for (const char* key : {"type_header", "container_header"}) {
    if (!cfg.contains(key)) continue;
    vesk::json& value = cfg[key];
    value.trim();
    if (value.is_string() && value != "") return {value.get_string()};
  }
  return {};
}

argument_ref find_argument(const vesk::annotations::block_base& node, const std::string& arg) {
  using vesk::annotations::constant;
  using vesk::annotations::parameter;
  if (const auto* c = find_item(node.constants, &constant::var_name, arg)) return {c, nullptr};
  if (const auto* p = find_item(node.parameters, &parameter::var_name, arg)) return {nullptr, p};
  if (const auto* c = find_item(node.constants, &constant::name, arg)) return {c, nullptr};
  if (const auto* p = find_item(node.parameters, &parameter::name, arg)) return {nullptr, p};
  return {};
}

}  // namespace vesk
