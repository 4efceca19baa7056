// The g++ probe of one batch: the generated model sources compiled into one program that
// prints, for each block, what the model made next to what g++ makes alone.

#include <sstream>

#include "cli/node_gxx_diff.h"

namespace gxx_diff {

namespace {

/// Prints values exactly: floating values as %La, texts as their size and bytes in hex,
/// enumerators as their numbers, arrays and containers element by element.
const char* const prelude = R"(#include "model/model.cpp"
#include "model/r10ms.cpp"

#include <cstdio>
#include <string>
#include <string_view>
#include <type_traits>

namespace vesk_probe {
FILE* out = nullptr;
const char* phase = "G";
template <typename T>
void value(std::string& o, const T& v) {
  if constexpr (std::is_array_v<T>) {
    o += "[";
    for (const auto& e : v) value(o, e), o += ",";
    o += "]";
  } else if constexpr (std::is_same_v<T, bool>) {
    o += v ? "true" : "false";
  } else if constexpr (std::is_floating_point_v<T>) {
    char b[64];
    std::snprintf(b, sizeof b, "%La", static_cast<long double>(v));
    o += b;
  } else if constexpr (std::is_enum_v<T>) {
    o += "enum:";
    value(o, static_cast<std::underlying_type_t<T>>(v));
  } else if constexpr (std::is_integral_v<T>) {
    o += std::is_signed_v<T> ? std::to_string(static_cast<long long>(v))
                             : std::to_string(static_cast<unsigned long long>(v));
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    if constexpr (std::is_pointer_v<T>) {
      if (v == nullptr) {
        o += "null";
        return;
      }
    }
    const std::string_view s(v);
    o += "text" + std::to_string(s.size()) + ":";
    for (unsigned char c : s) {
      char b[4];
      std::snprintf(b, sizeof b, "%02x", c);
      o += b;
    }
  } else {
    o += "[";
    for (const auto& e : v) value(o, e), o += ",";
    o += "]";
  }
}
template <typename T>
void put(const char* phase, const char* block, const char* member, const T& v) {
  std::string o;
  value(o, v);
  std::fprintf(out, "%s %s %s %s\n", phase, block, member, o.c_str());
}
template <typename T>
using plain = std::remove_cv_t<std::remove_reference_t<T>>;
}  // namespace vesk_probe
)";

/// Opens and closes the node's namespace around `text`.
std::string in_ns(const node_case& n, const std::string& text) {
  // An anonymous namespace is tested first, so when `anonymous_ns` is set the node's `nspace` is
  // not used here. An empty `nspace` leaves the text at file scope.
  if (n.anonymous_ns) return "namespace {\n" + text + "}\n";
  return n.nspace.empty() ? text : "namespace " + n.nspace + " {\n" + text + "}\n";
}

// Both function kinds take the same path: a printing definition plus a reference call. Every other
// kind is compared as an object member by member.
bool is_function(const node_case& n) {
  return n.kind == node_kind::auto_function || n.kind == node_kind::annotated_function;
}

}  // namespace

// Builds the probe line by line in a fixed order. The prelude comes first, then each function's
// definition and reference wrapper. Then `main` prints object members and pin types, runs one
// tick, prints counters, switches the phase to "R" and makes the reference calls. Output is
// printed as "phase block member value", so the run can pair each G line with its R line.
std::string probe_source(const std::vector<const node_case*>& nodes, const std::vector<size_t>& blocks,
                         std::map<size_t, std::pair<int, int>>& block_lines) {
  // Keeping the text as separate lines makes `lines.size()` the number of lines written so far.
  // `mark` uses that count as a line number.
  std::vector<std::string> lines;
  // `getline` drops each newline and does not produce an empty piece after a trailing one. For
  // example, "a\nb\n" adds exactly two lines.
  auto add = [&](const std::string& text) {
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
  };
  auto mark = [&](size_t b, size_t from) {
    auto [it, fresh] = block_lines.emplace(b, std::pair<int, int>(int(from) + 1, int(lines.size())));
    if (!fresh) it->second.second = static_cast<int>(lines.size());
  };
  // The prelude is added first, so its lines count toward every block's line numbers.
  add(prelude);
  // Each function node's definition prints what the call passed; its reference call
  // leaves every argument with a default out, so that g++ supplies it.
  for (size_t b : blocks) {
    const node_case& n = *nodes[b];
    if (!is_function(n)) continue;
    const size_t from = lines.size();
    const std::string bn = "b" + std::to_string(b);
    std::string def = n.return_type + " " + n.name + "(";
    std::string body, ref, call;
    // `needed` is one past the last argument without a default, so every argument from there on
    // has one and is left out of the call. For example, with (a, b = 1, c = 2), needed = 1 and the
    // call is f(v0). With (a = 1, b), needed = 2, so `a` must be passed because C++ cannot skip
    // it.
    size_t needed = 0;
    for (size_t i = 0; i < n.args.size(); ++i) {
      if (!n.args[i].has_default) needed = i + 1;
    }
    for (size_t i = 0; i < n.args.size(); ++i) {
      const arg_case& a = n.args[i];
      def += (i ? ", " : "") + a.type + " " + a.name;
      // A pinned argument without a default gets a value-initialised `v<i>` in the reference call
      // rather than a value g++ chose. Such an argument is therefore not printed.
      if (a.pin.empty() || a.has_default) body += "  vesk_probe::put(vesk_probe::phase, \"" + bn + "\", \"" + a.name + "\", " + a.name + ");\n";
      if (i < needed) {
        // `plain` strips const and the reference, so `const double&` declares a plain double. The
        // `{}` value-initialises it: zero for numbers, empty for texts.
        ref += "  vesk_probe::plain<" + a.type + "> v" + std::to_string(i) + "{};\n";
        call += (i ? ", v" : "v") + std::to_string(i);
      }
    }
    // A non-void function returns 0 so that its body compiles. The `vesk_ref_` wrapper sits in the
    // same namespace as the function, so it can be called unqualified there.
    add(in_ns(n, def + ")" + n.suffix + " {\n" + body + (n.return_type == "void" ? "" : "  return 0;\n") + "}\nvoid vesk_ref_" + n.name +
                     "() {\n" + ref + "  " + n.name + "(" + call + ");\n}\n"));
    mark(b, from);
  }
  // `init_tick` runs before any member is read, so every G value below is the one the model's
  // object holds after it.
  add("int main() {\n  vesk_probe::out = std::fopen(\"probe.out\", \"w\");\n"
      "  auto& r = static_cast<::model*>(vesk::rt::get_model())->instance_r10ms;\n  r.init_tick();");
  for (size_t b : blocks) {
    const node_case& n = *nodes[b];
    const size_t from = lines.size();
    const std::string bn = "b" + std::to_string(b);
    if (is_function(n)) {
      // A pin's variable holds the argument's type without its const and &.
      for (const arg_case& a : n.args) {
        if (a.pin.empty()) continue;
        // The G line prints whether the model's pin variable has the argument's type with const
        // and & removed. The R line is always true, so the pair matches only when the types agree.
        add("  vesk_probe::put(\"G\", \"" + bn + "\", \"pin:" + a.pin + "\", std::is_same_v<decltype(r10ms::" + bn + "__" +
            a.pin + "), vesk_probe::plain<" + a.type + ">>);");
        add("  vesk_probe::put(\"R\", \"" + bn + "\", \"pin:" + a.pin + "\", true);");
      }
      if (n.return_type != "void") {
        // The output pin must have the return type exactly, with nothing stripped.
        add("  vesk_probe::put(\"G\", \"" + bn + "\", \"pin:out\", std::is_same_v<decltype(r10ms::" + bn + "__out), " +
            n.return_type + ">);");
        add("  vesk_probe::put(\"R\", \"" + bn + "\", \"pin:out\", true);");
      }
    } else {
      // `ref` is an object of the model's own type built by g++ from the node's construct text
      // alone. Each member is printed from both objects under the same block and member name. The
      // inner braces scope `ref`, so the blocks do not clash.
      add("  {\n    decltype(r." + bn + "__obj) ref = {" + n.construct + "};");
      for (const member_case& m : n.members) {
        add("    vesk_probe::put(\"G\", \"" + bn + "\", \"" + m.name + "\", r." + bn + "__obj." + m.name + ");");
        add("    vesk_probe::put(\"R\", \"" + bn + "\", \"" + m.name + "\", ref." + m.name + ");");
      }
      add("  }");
    }
    mark(b, from);
  }
  // Exactly one tick runs between the member pass and the counter pass. Each counter's expected
  // value is the literal 1 printed below.
  add("  r.tick();");
  for (size_t b : blocks) {
    const node_case& n = *nodes[b];
    // Functions and classes with no counters add nothing to this pass and are not marked again.
    if (is_function(n) || n.counters.empty()) continue;
    const size_t from = lines.size();
    const std::string bn = "b" + std::to_string(b);
    for (const member_case& m : n.counters) {
      add("  vesk_probe::put(\"G\", \"" + bn + "\", \"" + m.name + "\", r." + bn + "__obj." + m.name + ");");
      add("  vesk_probe::put(\"R\", \"" + bn + "\", \"" + m.name + "\", 1);");
    }
    mark(b, from);
  }
  // Up to here, any call the model made into a function node printed under "G". From here, the
  // `vesk_ref_` calls print the same arguments under "R".
  add("  vesk_probe::phase = \"R\";");
  for (size_t b : blocks) {
    const node_case& n = *nodes[b];
    if (!is_function(n)) continue;
    const size_t from = lines.size();
    // The call is qualified only by `nspace` and names the wrapper defined beside the function.
    add("  " + (n.nspace.empty() ? std::string() : n.nspace + "::") + "vesk_ref_" + n.name + "();");
    mark(b, from);
  }
  // "end" is written last, so it appears only when `main` ran to completion.
  add("  std::fputs(\"end\\n\", vesk_probe::out);\n  std::fclose(vesk_probe::out);\n}");
  std::string text;
  // Each line is followed by a newline, so line k of the text is `lines[k-1]`, which matches the
  // numbers `mark` recorded.
  for (const std::string& l : lines) text += l + "\n";
  return text;
}

}  // namespace gxx_diff
