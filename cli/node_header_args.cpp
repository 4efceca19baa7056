// The arguments of function nodes: parameters with defaults of many kinds, and inputs of
// the types a signature may give them.

#include "cli/node_header_decls.h"

namespace gxx_diff {

// Draws one of eight buckets and redraws until `c.on` accepts the chosen form. Buckets 0–2 (3 in
// 8) give numbers, 3 gives texts, 4 enums, 5 a namespace constant, 6 mixed forms, and 7 the rare
// cases.
arg_decl make_param_arg(decl_ctx& c) {
  for (;;) {
    arg_decl a;
    switch (c.r.below(8)) {
      case 0: case 1: case 2: {
        // `number_default` returns the type and the default text as a pair.
        const auto [t, v] = number_default(c.r);
        a = {"fn-number", t, v, {}, {}};
        break;
      }
      case 3: {
        // Only within bucket 3: 30% give punctuation-heavy defaults, split evenly between the
        // braced and the punctuation tables.
        if (c.r.chance(30)) {
          // Defaults holding commas, parentheses and braces of their own.
          const char* const braced[][2] = {{"std::array<int, 2>", "{1, 2}"}, {"std::vector<double>", "{1.5, 2}"},
                                           {"std::string", "std::string(2, ',')"}, {"std::array<double, 2>", "{}"}};
          const char* const punct[][2] = {{"char", "','"}, {"char", "')'"}, {"const char*", "\")\""},
                                          {"const char*", "\"a, b\""}, {"char", "'('"}};
          if (c.r.chance(50)) {
            const auto& f = pick(c.r, braced);
            a = {"fn-braced-default", f[0], f[1], {}, {}};
          } else {
            const auto& f = pick(c.r, punct);
            a = {"fn-punct-default", f[0], f[1], {}, {}};
          }
          break;
        }
        // An empty default is written as the two-character literal `""`, not as a missing default.
        const bool empty = c.r.chance(40);
        const char* const types[] = {"std::string", "const char*", "std::string_view", "const std::string&"};
        a = {empty ? "fn-text-empty" : "fn-text", pick(c.r, types), empty ? "\"\"" : text_literal(c.r, literal_kind::plain), {}, {}};
        break;
      }
      case 4: {
        // The enum's name carries the node's tag, so enums of several nodes in one header do not
        // clash.
        const std::string e = "fmode_" + c.tag;
        a = {"fn-enum-ns", e, e + "::on", {}, {"enum class " + e + " { off, on };"}};
        break;
      }
      case 5: {
        const std::string k = "fGain_" + c.tag;
        a = {"fn-ns-constant", "double", k, {}, {"constexpr double " + k + " = 0.75;"}};
        break;
      }
      case 6:
        switch (c.r.below(3)) {
          case 0: a = {"fn-std-max", "double", "std::max(1.0, 2.0)", {}, {}}; break;
          case 1: {
            // A constant of the namespace around the node's own.
            const std::string k = "fOuter_" + c.tag;
            // `rfind` finds the innermost level. For example, for `nspace` "a::b" the constant
            // goes into "namespace a { … }" at file scope. With no "::" there is no enclosing
            // named namespace, so the constant goes with the node's namespace lines.
            const size_t inner = c.nspace.rfind("::");
            a = {"fn-outer-ns-constant", "double", k, {}, {}};
            if (inner == std::string::npos) a.ns_lines.push_back("constexpr double " + k + " = 1.75;");
            else a.file_lines.push_back("namespace " + c.nspace.substr(0, inner) + " { constexpr double " + k + " = 1.75; }");
            break;
          }
          default: {
            const char* const forms[][2] = {{"std::string", "std::string(2, 'x')"}, {"double", "double(3)"},
                                            {"std::string", "{}"}, {"const char*", "nullptr"}};
            const auto& f = pick(c.r, forms);
            a = {"fn-constructed-default", f[0], f[1], {}, {}};
            break;
          }
        }
        break;
      default:
        // Rare: each one costs a round of the run (vesk-cli refuses the block).
        if (c.r.chance(30)) a = {"fn-no-default", "double", "", {}, {}};
        else a = {"fn-number", "double", "0.5", {}, {}};
        break;
    }
    // A form switched off by `c.on` is not returned; the loop draws again.
    if (c.on(a.form.c_str())) return a;
  }
}

// `form` is set before the `c.on` check, so it always names the type that is returned. Case 0 is
// never filtered, so each round has at least a 1 in 4 chance to end with "double".
std::string input_arg_type(decl_ctx& c, std::string& form) {
  // Type names of several words, which a signature reader must keep whole.
  const char* const multi[] = {"long long", "long double", "signed char", "unsigned", "unsigned long", "short int"};
  for (;;) {
    switch (c.r.below(4)) {
      case 0: form = "fn-input"; return "double";
      case 1: form = "fn-multiword"; if (c.on("fn-multiword")) return pick(c.r, multi); break;
      case 2: form = "fn-trailing-const"; if (c.on("fn-trailing-const")) return "double const"; break;
      default: form = "fn-const-ref-input"; if (c.on("fn-const-ref-input")) return "const double&"; break;
    }
  }
}

}  // namespace gxx_diff
