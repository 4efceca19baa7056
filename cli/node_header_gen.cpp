/*
 * Builds random C++ headers, one node each (a class or a function under an @node comment), and
 * records in each node_case the header's text and the absolute line numbers at which its members,
 * pins and call counters stand. generate_nodes picks a node's kind, namespace and name, then hands
 * it to auto_class, annotated_class or function. Each of these fills a header struct whose lines
 * are indexed from the start of the node's own lines. finish then writes the includes, file-scope
 * lines and namespace around them and turns each index into a 1-based line number. Tabs, CRLF, a
 * byte order mark, or appending to the previous node's file come after that, and each shift their
 * line numbers to match. Each variant a node uses is looked up with decl_ctx::on and recorded by
 * name in node_case::forms.
 */
#include "cli/node_header_gen.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <utility>

#include "cli/node_header_decls.h"

namespace gxx_diff {

// The names in this table are the form strings the generators pass to decl_ctx::on and push into
// node_case::forms; each row pairs a name with a flag.
const std::vector<form_row>& forms() {
  // A function-local static, so the table is built once on first call and every later call returns
  // the same vector.
  static const std::vector<form_row> rows = {
      // members (automatic and annotated classes)
      {"number", true}, {"number-no-init", true}, {"alias-number", true}, {"text", true}, {"text-empty", true},
      {"text-comment-chars", true}, {"text-braces", true}, {"text-alias", true}, {"text-alias-empty", true},
      {"raw-string", true}, {"concat-literal", true}, {"char-brace", true}, {"method-brace-literal", true},
      {"enum-ns", true}, {"enum-class-scope", true}, {"array", true}, {"vector", true}, {"vector-ctor", true},
      {"class-constant", true}, {"class-constant-file-decoy", true}, {"ns-constant", true},
      {"ns-constant-qualified", true}, {"other-member", true}, {"std-max", true}, {"macro-default", true},
      {"ctor-init", true}, {"ctor-body", true}, {"continuation-decl", true}, {"continuation-in-value", true},
      {"attribute-comment", true}, {"value-next-line", true}, {"type-own-line", true}, {"if0-else", true},
      {"multi-declarator", true}, {"outer-ns-constant", true}, {"two-decls-one-line", true},
      {"text-constructed", true}, {"text-null", true}, {"raw-string-multiline", true}, {"macro-brace", true},
      {"if1-else", true}, {"method-assigns", true}, {"class-alias", true}, {"lambda-default", true}, {"macro-continued", true}, {"operator-methods", true}, {"misc-lines", true},
      {"type-names-constant", true}, {"pragma-lines", true},
      {"u8-char-literal", true}, {"unicode-char-literal", true}, {"static-function-default", true}, {"expression-default", true}, {"ctor-text", true}, {"annotation-in-literal", true},
      // declarations that declare no member the block may set
      {"if0", true}, {"ifdef-never", true}, {"comment-continuation", true}, {"static-constexpr", true},
      {"static-const-int", true},
      {"const-member", true}, {"c-array", true}, {"macro-member", true}, {"private-section", true},
      {"nested-struct", true}, {"comment-block-member", true}, {"method-local", true}, {"method-with-pin-name", true},
      {"bitfield", true},
      // where a @node: class annotation stands
      {"above", true}, {"block-comment-above", true}, {"two-over-one-line", true}, {"over-other-decl", true},
      {"method-between", true}, {"constant-between", true}, {"in-node-comment", true},
      {"annotation-default-differs", true}, {"far-below", true}, {"in-if0-else", true},
      {"blank-and-comment-between", true}, {"after-member", true}, {"block-comment-multiline", true},
      {"nested-struct-between", true}, {"similar-name-between", true}, {"annotation-spacing", true},
      {"private-member", true},
      // function arguments
      {"fn-number", true}, {"fn-text", true}, {"fn-text-empty", true}, {"fn-enum-ns", true},
      {"fn-ns-constant", true}, {"fn-std-max", true}, {"fn-no-default", true}, {"fn-input", true},
      {"fn-multiword", true}, {"fn-const-ref-input", true}, {"fn-ref-output", true},
      {"fn-trailing-const", true},
      {"fn-return-type", true}, {"afn-annotation-default", true}, {"fn-outer-ns-constant", true},
      {"fn-constructed-default", true}, {"fn-arg-comments", true}, {"fn-line-comments", true}, {"fn-attribute", true}, {"afn-annotation-order", true},
      {"fn-braced-default", true}, {"fn-punct-default", true}, {"fn-specifiers", true},
      // An input with a default after the parameters, so that the call must pass them; with
      // fn-input-default its own value is compared too.
      {"fn-input-after-params", true}, {"fn-input-default", true}, {"fn-trailing-return", true},
      // how a class starts
      {"tick-spelling", true}, {"tick-overload", true}, {"tick-out-of-class", true},
      {"init-call", true}, {"construct-param", true}, {"construct-constant", true}, {"tab-indent", true},
      {"anonymous-namespace", true}, {"nested-node-class", true}, {"crlf", true}, {"bom", true},
      {"two-nodes-in-file", true}, {"alignas-head", true},
      {"brace-next-line", true}, {"struct-head", true}, {"final-head", true}, {"base-class-head", true},
      // A base class's member of an automatic class is a pin, or named at the class line.
      {"auto-base-class-pins", true},
  };
  return rows;
}

namespace {

/// A header being written: the lines before the node, the node's own lines, and the
/// members whose lines are counted from the start of the node's lines.
struct header {
  // file_lines follow the includes at file scope, ns_lines open the node's namespace before the
  // class, and node_lines hold the @node comment and the class or function itself.
  std::vector<std::string> file_lines, ns_lines, node_lines;
  // These indices stay relative to node_lines until finish adds the line number of node_lines[0].
  // annotated_class shifts them earlier when it puts its body under the @node comment.
  std::vector<std::pair<member_case, std::vector<int>>> members;  // lines relative to node_lines
  std::vector<std::pair<member_case, std::vector<int>>> pins;     // the same for pins
  std::vector<std::pair<member_case, std::vector<int>>> counters; // the members counting calls

  // Only a decl's file-scope and namespace lines are taken here; its class-body lines go through
  // add, so that their indices are known.
  void take(const decl& d) {
    file_lines.insert(file_lines.end(), d.file_lines.begin(), d.file_lines.end());
    ns_lines.insert(ns_lines.end(), d.ns_lines.begin(), d.ns_lines.end());
  }
  /// Adds `lines` to the node; returns their indices.
  std::vector<int> add(const std::vector<std::string>& lines, const std::string& indent = "  ") {
    std::vector<int> at;
    for (const std::string& l : lines) {
      // The index is taken before the push, so it is the position the new line will have.
      at.push_back(static_cast<int>(node_lines.size()));
      // A line after a continuation goes on the same logical line: no indent there.
      const bool continued = !node_lines.empty() && !node_lines.back().empty() && node_lines.back().back() == '\\';
      // Empty lines and preprocessor lines stay at column 0: "#if 0" is written unindented,
      // "double k0 = 1;" becomes "  double k0 = 1;".
      node_lines.push_back(l.empty() || l[0] == '#' || continued ? l : indent + l);
    }
    return at;
  }
  // The line list may be empty, as for spare_ and similar-name members, which get no line of their
  // own.
  void member(const std::string& name, const std::string& form, std::vector<int> lines) {
    members.push_back({member_case{name, form, {}}, std::move(lines)});
  }
  void pin(const std::string& name, const std::string& form, std::vector<int> lines) {
    pins.push_back({member_case{name, form, {}}, std::move(lines)});
  }
};

const char* const includes[] = {"#pragma once",        "#include <algorithm>", "#include <array>",
                                "#include <cstddef>",  "#include <cstdint>",   "#include <string>",
                                "#include <string_view>", "#include <vector>"};

/// Writes the header's text and fills the node's lines and members.
void finish(header& h, node_case& n, int node_at) {
  // The order is: includes, file-scope lines, namespace opening, namespace lines, the outer class,
  // the node's lines, then the closings in reverse.
  std::vector<std::string> all(std::begin(includes), std::end(includes));
  all.insert(all.end(), h.file_lines.begin(), h.file_lines.end());
  // An anonymous namespace has an empty nspace, so this writes "namespace {". A named one writes,
  // for example, "namespace ns7 {".
  if (!n.nspace.empty() || n.anonymous_ns) all.push_back("namespace " + n.nspace + (n.anonymous_ns ? "{" : " {"));
  all.insert(all.end(), h.ns_lines.begin(), h.ns_lines.end());
  if (!n.outer.empty()) all.insert(all.end(), {"class " + n.outer + " {", " public:"});
  const int base = static_cast<int>(all.size()) + 1;  // line number of node_lines[0]
  all.insert(all.end(), h.node_lines.begin(), h.node_lines.end());
  if (!n.outer.empty()) all.push_back("};");
  if (!n.nspace.empty() || n.anonymous_ns) all.push_back("}  // namespace " + n.nspace);
  // Every line ends in "\n", the last one too. Counting newlines therefore gives the line count,
  // which two-nodes-in-file relies on.
  for (const std::string& l : all) n.text += l + "\n";
  n.last_line = static_cast<int>(all.size());
  // node_at is the index of the comment line holding @node, so node_line is that line's absolute
  // number.
  n.node_line = base + node_at;
  for (auto& [m, rel] : h.members) {
    for (int r : rel) m.lines.push_back(base + r);
    n.members.push_back(m);
  }
  for (auto& [m, rel] : h.pins) {
    for (int r : rel) m.lines.push_back(base + r);
    n.pins.push_back(m);
  }
  for (auto& [m, rel] : h.counters) {
    for (int r : rel) m.lines.push_back(base + r);
    n.counters.push_back(m);
  }
}

/// The pin an automatic class member gives ("in_u" gives "u"), "" for none.
std::string auto_pin(const std::string& member) {
  for (const char* prefix : {"in_", "out_"}) {
    const std::string p = prefix;
    if (member.compare(0, p.size(), p) == 0) return member.substr(p.size());
  }
  return "";
}

const char* const node_comments[][3] = {{"/* @node: %s */", "", ""},
                                        {"//@node: %s", "", ""},
                                        {"/** @node: %s */", "", ""},
                                        {"/**", " * @node: %s", " */"}};

/// The @node comment's lines; returns the index of the line holding @node.
int node_comment(header& h, rng& r, const std::string& kind, const std::vector<std::string>& extra) {
  // With extra lines to hold, the multi-line style is always chosen; otherwise any of the four is
  // picked at random.
  const auto& c = node_comments[extra.empty() ? r.below(std::size(node_comments)) : std::size(node_comments) - 1];
  int at = -1;
  for (const char* line : c) {
    if (!*line) continue;
    std::string l = line;
    const size_t p = l.find("%s");
    // The %s is replaced by the node kind, e.g. "//@node: auto" or " * @node: class".
    if (p != std::string::npos) l.replace(p, 2, kind);
    // The comment lines carry their own leading space, so add gets no indent here.
    const int i = h.add({l}, "")[0];
    if (p != std::string::npos) at = i;
    if (l == " */") h.node_lines.insert(h.node_lines.end() - 1, extra.begin(), extra.end());
  }
  return at;
}

/// The class's constructor, when a declaration needs one (taking the object's argument
/// with `construct`), and its closing lines.
void close_class(header& h, node_case& n, decl_ctx& c, const std::vector<decl>& decls, const std::string& tick,
                 bool construct) {
  // The constructor's mem-initialisers and body are gathered from every declaration, in
  // declaration order.
  const std::string& cls = n.name;
  std::vector<std::string> inits, body;
  for (const decl& d : decls) {
    inits.insert(inits.end(), d.ctor_init.begin(), d.ctor_init.end());
    body.insert(body.end(), d.ctor_body.begin(), d.ctor_body.end());
  }
  // made_with(v) stores the constructor's argument, for a class whose object is built from the
  // @construct value.
  if (construct) inits.push_back("made_with(v)");
  if (!inits.empty() || !body.empty()) {
    // Once any constructor is written, members without an initialiser get a value-initialising
    // "name()" after the others.
    for (const decl& d : decls)
      for (const std::string& n : d.no_init) inits.push_back(n + "()");
    std::string ctor = cls + (construct ? "(double v)" : "()");
    // The first initialiser is joined with " : " and later ones with ", ". For example, inits
    // {"a(1)", "m2()"} give "c3() : a(1), m2() {".
    for (size_t i = 0; i < inits.size(); ++i) ctor += (i ? ", " : " : ") + inits[i];
    ctor += " {";
    for (const std::string& s : body) ctor += " " + s;
    // The whole constructor is written on one line.
    h.add({ctor + " }"});
  }
  // The tick (and the init) count their calls: a class the reader lost is never ticked.
  const std::string method = tick == "tick()" ? "tick" : "step";
  std::vector<std::string> lines = {"int vesk_ticks = 0;"};
  if (tick != "tick()") lines.push_back("//@tick: " + tick);
  std::string after;  // a definition after the class
  // "plain" fills three of the nine entries, so the other spellings are drawn less often.
  const char* const spellings[] = {"plain", "plain", "plain", "noexcept", "void", "inline", "lines", "out-of-class",
                                   "overload"};
  std::string spelling = pick(c.r, spellings);
  // overload is gated by tick-overload and the other spellings by tick-spelling; a spelling whose
  // form is off falls back to plain.
  if (spelling != "plain" && !c.on(spelling == "overload" ? "tick-overload" : "tick-spelling")) spelling = "plain";
  // Inside an outer class, the out-of-class definition written after "};" would still stand within
  // the outer class's body, so plain is used there.
  if (spelling == "out-of-class" && (!c.on("tick-out-of-class") || !n.outer.empty())) spelling = "plain";
  const std::string count = "++vesk_ticks;";
  if (spelling == "plain") lines.push_back("void " + method + "() { " + count + " }");
  if (spelling == "noexcept") lines.push_back("void " + method + "() noexcept { " + count + " }");
  if (spelling == "void") lines.push_back("void " + method + "(void) { " + count + " }");
  if (spelling == "inline") lines.push_back("inline void " + method + "() { " + count + " }");
  if (spelling == "lines") lines.insert(lines.end(), {"void " + method + "()", "{", "  " + count, "}"});
  // The overload taking a double has an empty body, so only the no-argument method counts calls.
  if (spelling == "overload") lines.insert(lines.end(), {"void " + method + "(double) {}", "void " + method + "() { " + count + " }"});
  if (spelling == "out-of-class") {
    lines.push_back("void " + method + "();");
    // The definition is kept for after the class's closing brace and added at the end of
    // close_class.
    after = "inline void " + cls + "::" + method + "() { " + count + " }";
  }
  // Records, for example, "tick-noexcept" or "tick-out-of-class"; plain records nothing.
  if (spelling != "plain") n.forms.push_back(spelling == "out-of-class" ? "tick-out-of-class" : "tick-" + spelling);
  auto at = h.add(lines);
  // The counter's lines also include the class's head line when it starts with "class c3 " or
  // "struct c3 ". "class c3 final {" and "class c3 : public base_3 {" match, but "struct
  // alignas(16) c3 {" and the bare "class c3" of brace-next-line do not.
  for (size_t i = 0; i < h.node_lines.size(); ++i) {
    const std::string& l = h.node_lines[i];
    if (l.rfind("class " + cls + " ", 0) == 0 || l.rfind("struct " + cls + " ", 0) == 0) at.push_back(static_cast<int>(i));
  }
  // The form carries the spelling, e.g. "tick-called/lines", so expected counts can be told apart
  // by how the method was written.
  h.counters.push_back({member_case{"vesk_ticks", "tick-called/" + spelling, {}}, at});
  // The init counter is added in about 30 of 100 classes: init() for automatic classes, or a
  // start() named with //@init: for annotated ones.
  if (c.r.chance(30) && c.on("init-call")) {
    const auto init_at = h.add(tick == "tick()" ? std::vector<std::string>{"int vesk_inits = 0;", "void init() { ++vesk_inits; }"}
                                                : std::vector<std::string>{"int vesk_inits = 0;", "//@init: start()",
                                                                           "void start() { ++vesk_inits; }"});
    h.counters.push_back({member_case{"vesk_inits", "init-call", {}}, init_at});
    n.forms.push_back("init-call");
  }
  // The closing brace is unindented; the out-of-class tick definition, if any, follows it.
  h.add({"};"}, "");
  if (!after.empty()) h.add({after}, "");
}

/// The class's first lines, in one of the ways a class starts.
void class_head(header& h, node_case& n, decl_ctx& c, size_t index) {
  // Plain "class" fills two of the seven entries, so it is drawn more often than each other head.
  const char* const heads[] = {"class", "class", "struct-head", "final-head", "base-class-head", "alignas-head",
                               "brace-next-line"};
  std::string head;
  // Draws again until the drawn head's form is on.
  do head = heads[c.r.below(std::size(heads))]; while (!c.on(head.c_str()));
  n.forms.push_back(head);
  if (head == "struct-head") {
    h.add({"struct " + n.name + " {"}, "");
  } else if (head == "final-head") {
    h.add({"class " + n.name + " final {", " public:"}, "");
  } else if (head == "base-class-head") {
    // The base struct goes in the namespace lines, before the class, under a name unique to this
    // header (base_7 for header 7).
    const std::string base = "base_" + std::to_string(index);
    h.ns_lines.push_back("struct " + base + " {");
    h.ns_lines.push_back("  double in_base = 3;");
    h.ns_lines.push_back("};");
    const auto lines = h.add({"class " + n.name + " : public " + base + " {", " public:"}, "");
    // in_base is recorded as a member at the class line(s), since that is where the class takes it
    // in.
    h.member("in_base", head, lines);
    // An automatic class's base gives pins, or is named at the class.
    if (n.kind == node_kind::auto_class && c.on("auto-base-class-pins")) h.pin("base", "auto-base-class-pins", lines);
    else n.any_pins.push_back("base");
  } else if (head == "alignas-head") {
    h.add({"struct alignas(16) " + n.name + " {"}, "");
  } else if (head == "brace-next-line") {
    // The brace stands on the next line, so the head line is just "class c3".
    h.add({"class " + n.name, "{", " public:"}, "");
  } else {
    h.add({"class " + n.name + " {", " public:"}, "");
  }
}

// An automatic class: an @node: auto comment, a head, three to seven members, and a tick.
void auto_class(node_case& n, decl_ctx& c, size_t index) {
  header h;
  const int at = node_comment(h, c.r, "auto", {});
  class_head(h, n, c, index);
  std::vector<decl> decls;
  // With r.below(5) used as an index below 5, count is 3 to 7.
  const size_t count = 3 + c.r.below(5);
  for (size_t i = 0; i < count; ++i) {
    // The tag keeps each declaration's helper names unique in the header: header 7, declaration 3
    // gives "7_3".
    c.tag = std::to_string(index) + "_" + std::to_string(i);
    const char* const prefixes[] = {"param_", "param_", "param_", "param_", "param_", "in_", "out_", ""};
    // Names come out as param_m0, in_m1, out_m2 or m3, and five of the eight prefixes are param_.
    const std::string name = prefixes[c.r.below(8)] + std::string("m") + std::to_string(i);
    decl d = make_decl(c, {name}, false);
    n.forms.push_back(d.form);
    h.take(d);
    const auto lines = h.add(d.lines);
    for (const std::string& m : d.names) {
      h.member(m, d.form, lines);
      // Only in_ or out_ members of a non-ghost declaration give pins: in_m1 gives the pin "m1" at
      // that declaration's lines.
      if (!d.ghost && !auto_pin(m).empty()) h.pin(auto_pin(m), d.form, lines);
    }
    // A ghost declaration with an in_ or out_ name is listed by its pin name in any_pins, not in
    // pins.
    if (d.ghost && !auto_pin(name).empty()) n.any_pins.push_back(auto_pin(name));
    decls.push_back(d);
  }
  close_class(h, n, c, decls, "tick()", false);
  finish(h, n, at);
}

/// The annotation of `name`: `@parameter: k`, sometimes with its type.
std::string annotation(decl_ctx& c, const decl& d, const std::string& name, bool parameter) {
  // Only the number and multi-declarator forms, and only when not forced to parameter, may turn
  // into @input or @output (20 in 100, then half each).
  std::string kind = "parameter";
  if (!parameter && (d.form == "number" || d.form == "multi-declarator") && c.r.chance(20)) kind = c.r.chance(50) ? "input" : "output";
  // Mostly as the documentation writes them; now and then spaced otherwise.
  const bool spaced = c.r.chance(25) && c.on("annotation-spacing");
  const char* const colons[] = {":", ":  ", ":\t"};
  // For example "@parameter: k0"; spaced, it may be "@parameter:\tk0" or "@parameter:  k0".
  std::string a = "@" + kind + (spaced ? pick(c.r, colons) : ": ") + name;
  // For example "@parameter: k0; type: double", or spaced, "@parameter:\tk0 ; type:double".
  if (c.r.chance(40) && !d.type.empty()) a += spaced ? " ; type:" + d.type : "; type: " + d.type;
  if (spaced && c.r.chance(50)) a += "  ";
  return a;
}

// Where an annotation stands relative to its member; each name is also a row of the forms table.
const char* const placements[] = {"above", "block-comment-above", "two-over-one-line", "over-other-decl",
                                  "method-between", "constant-between", "in-node-comment",
                                  "annotation-default-differs", "far-below", "in-if0-else",
                                  "blank-and-comment-between", "after-member", "block-comment-multiline",
                                  "nested-struct-between", "similar-name-between", "private-member"};

// An annotated class: members with @parameter, @input or @output annotations placed in various
// ways, an optional @construct, and a step method.
void annotated_class(node_case& n, decl_ctx& c, size_t index) {
  // The body is built first because the @node comment's length depends on the annotation lines
  // collected along the way. Its indices are shifted once the comment and head are written.
  header body;  // the class body, placed after the @node comment once that is known
  std::vector<std::string> in_comment, bottom;
  std::vector<std::pair<std::string, std::string>> bottom_members;  // name, form
  std::vector<decl> decls;
  // With r.below(4) used as an index, count is 2 to 5.
  const size_t count = 2 + c.r.below(4);
  for (size_t i = 0; i < count; ++i) {
    c.tag = std::to_string(index) + "_" + std::to_string(i);
    std::string where;
    do where = placements[c.r.below(std::size(placements))]; while (!c.on(where.c_str()));
    const std::string name = "k" + std::to_string(i);
    std::vector<std::string> names = {name};
    // two-over-one-line declares two names, e.g. k1 and k1b, each with its own annotation line.
    if (where == "two-over-one-line") names.push_back(name + "b");
    decl d = make_decl(c, names, true);
    if (d.names.empty()) continue;  // the pair form is off
    // These two placements replace the drawn declaration with a fixed double.
    // annotation-default-differs writes 1 in C++ and 5 in the annotation.
    if (where == "constant-between") {
      d = decl{};
      d.form = "number", d.type = "double", d.names = {name};
      d.lines = {"static constexpr double " + name + "_default = 1.5;", "double " + name + " = " + name + "_default + 1;"};
    } else if (where == "annotation-default-differs") {
      d = decl{};
      d.form = "number", d.type = "double", d.names = {name};
      d.lines = {"double " + name + " = 1;"};
    }
    body.take(d);
    decls.push_back(d);
    const std::string form = d.form + "/" + where;
    n.forms.push_back(form);
    std::vector<std::string> anns;
    // For annotation-default-differs the annotation is forced to @parameter, so the "; default: 5"
    // added below belongs to a parameter.
    for (const std::string& nm : names) anns.push_back(annotation(c, d, nm, where == "annotation-default-differs"));
    std::vector<int> lines;
    // Gathers every line added for this member, so the member and its pins are found at each of
    // them.
    auto add = [&](const std::vector<std::string>& l) {
      const auto at = body.add(l);
      lines.insert(lines.end(), at.begin(), at.end());
    };
    // The annotation goes into the @node comment; its comment lines are added to the member's
    // lines after the shift.
    if (where == "in-node-comment") {
      in_comment.push_back(" * " + anns[0]);
      add(d.lines);
    } else if (where == "far-below") {
      // Only the annotation line goes here; the declaration is deferred to the bottom, so the
      // pin's lines are just this line.
      add({"//" + anns[0]});
      bottom.insert(bottom.end(), d.lines.begin(), d.lines.end());
      for (const std::string& m : d.names) bottom_members.push_back({m, form});
      if (anns[0].compare(0, 7, "@input:") == 0 || anns[0].compare(0, 8, "@output:") == 0) body.pin(name, form, lines);
      // Skips the member recording below, since bottom members get their lines where bottom is
      // added.
      continue;
    } else if (where == "after-member") {
      add(d.lines);
      add({"//" + anns[0]});
    } else {
      std::vector<std::string> l;
      for (const std::string& a : anns) l.push_back(where == "block-comment-above" ? "/* " + a + " */" : "//" + a);
      if (where == "annotation-default-differs") l.back() += "; default: 5";
      // A different member stands between the annotation and the annotated one, and it is recorded
      // with no lines.
      if (where == "over-other-decl") l.push_back("int spare_" + c.tag + " = 9;"), body.member("spare_" + c.tag, form, {});
      if (where == "method-between") l.push_back("void helper_" + c.tag + "() {}");
      if (where == "blank-and-comment-between") l.insert(l.end(), {"", "// the gain"});
      // Replaces the annotation lines with one three-line block comment, its annotation indented
      // by one or three spaces.
      if (where == "block-comment-multiline") l = {"/**", c.r.chance(50) ? " * " + anns[0] : " *   " + anns[0], " */"};
      // The nested struct has a member of the same name, which must not be taken for the annotated
      // one.
      if (where == "nested-struct-between") l.push_back("struct inner_" + c.tag + " { double " + name + " = 1; };");
      if (where == "similar-name-between") l.push_back("double " + name + "x = 7;"), body.member(name + "x", form, {});
      // The #if 0 branch declares the same name, and the live declaration sits in the #else
      // branch.
      if (where == "in-if0-else") l.insert(l.end(), {"#if 0", "double " + name + " = 1;", "#else"});
      if (where == "private-member") l.push_back("private:");
      add(l);
      add(d.lines);
      if (where == "in-if0-else") add({"#endif"});
      // A private member: no pin and no assignment may reach it, and the probe cannot read it.
      if (where == "private-member") {
        add({"public:"});
        continue;
      }
    }
    // Each declared name gets all lines of its placement, annotation lines included.
    for (const std::string& m : d.names) body.member(m, form, lines);
    // names and anns line up by index, so each @input or @output annotation makes its own name a
    // pin.
    for (size_t k = 0; k < names.size(); ++k) {
      if (anns[k].compare(0, 7, "@input:") == 0 || anns[k].compare(0, 8, "@output:") == 0) body.pin(names[k], form, lines);
    }
  }
  // An object made with a constructor argument: a constant's value, or a parameter's
  // default (refused where the default names something); `made_with` keeps what came.
  if (c.r.chance(20)) {
    // The tag "7_c" keeps this block's helper names apart from the numbered declarations.
    c.tag = std::to_string(index) + "_c";
    const bool param = c.r.chance(60);
    const char* const form = param ? "construct-param" : "construct-constant";
    if (c.on(form)) {
      const char* const literals[] = {"2.5", "-1", "0x10", "1e-3", "3"};
      n.construct = pick(c.r, literals);
      n.forms.push_back(form);
      if (param) {
        const bool named = c.r.chance(20);
        // The parameter kc is both annotated as a member and named as the constructor argument.
        // named makes its default a constant, kc_default.
        in_comment.push_back(" * @construct: (kc)");
        std::vector<std::string> l = {"//@parameter: kc"};
        if (named) l.push_back("static constexpr double kc_default = " + n.construct + ";");
        l.push_back("double kc = " + (named ? std::string("kc_default") : n.construct) + ";");
        body.member("kc", form, body.add(l));
      } else {
        // A @constant with its value stands only in the @node comment; the class has no kk member.
        in_comment.insert(in_comment.end(), {" * @construct: (kk)", " * @constant: kk; value: " + n.construct});
      }
      // made_with is set by the made_with(v) initialiser that close_class writes when n.construct
      // is non-empty. If the form is off, construct stays empty and no such constructor is
      // written.
      body.member("made_with", form, body.add({"double made_with;"}));
    }
  }
  // The members annotated at the top: after a method and a plain member.
  if (!bottom.empty()) {
    // A method and a plain member come between the far-below annotations and their deferred
    // declarations.
    body.add({"void reset() {}", "double plain = 0.5;"});
    const auto at = body.add(bottom);
    for (const auto& [m, form] : bottom_members) body.member(m, form, at);
  }
  header h;
  const int at = node_comment(h, c.r, "class", in_comment);
  class_head(h, n, c, index);
  // shift is the number of comment and head lines before the body, e.g. 3 for a one-line comment
  // and a two-line head.
  const int shift = static_cast<int>(h.node_lines.size());
  h.node_lines.insert(h.node_lines.end(), body.node_lines.begin(), body.node_lines.end());
  // h has no file-scope lines of its own yet, so the body's are taken whole. Its namespace lines
  // may already hold a base struct, so the body's are appended.
  h.file_lines = body.file_lines;
  h.ns_lines.insert(h.ns_lines.end(), body.ns_lines.begin(), body.ns_lines.end());
  for (auto* list : {&body.members, &body.pins}) {
    for (auto& [m, rel] : *list) {
      for (int& r : rel) r += shift;
      // An annotation in the @node comment has the comment's lines as its own.
      if (m.form.size() > 16 && m.form.compare(m.form.size() - 16, 16, "/in-node-comment") == 0) {
        for (int r = 0; r < shift; ++r) rel.push_back(r);
      }
      (list == &body.members ? h.members : h.pins).push_back({m, rel});
    }
  }
  // The constructor takes the object's argument only when a @construct value was chosen.
  close_class(h, n, c, decls, "step()", !n.construct.empty());
  finish(h, n, at);
}

// A function node: one or two inputs, an optional reference output, one to four parameters, and
// perhaps a defaulted input. In the annotated kind the @node comment lists these as annotations;
// in the automatic kind they are told apart by in_, out_ and param_ prefixes.
void function(node_case& n, decl_ctx& c, size_t index, bool annotated) {
  header h;
  std::vector<std::string> ann;
  std::string sig;
  std::vector<std::string> forms;
  c.tag = std::to_string(index);
  for (size_t i = 0, count = 1 + c.r.below(2); i < count; ++i) {
    std::string form;
    const std::string type = input_arg_type(c, form);
    n.forms.push_back(form);
    const std::string name = annotated ? "a" + std::to_string(i) : "in_a" + std::to_string(i);
    // An empty third field marks a parameter, while inputs and outputs carry their pin name: in_a0
    // has pin a0 in the automatic kind.
    n.args.push_back({type, name, annotated ? name : "a" + std::to_string(i), false});
    if (annotated) ann.push_back(" * @input: " + name);
  }
  if (c.r.chance(30) && c.on("fn-ref-output")) {
    n.forms.push_back("fn-ref-output");
    n.args.push_back({"double&", annotated ? "y" : "out_y", "y", false});
    if (annotated) ann.push_back(" * @output: y; type: double");
  }
  std::vector<arg_decl> params;
  // With r.below(4) as an index, there are 1 to 4 parameters.
  for (size_t i = 0, count = 1 + c.r.below(4); i < count; ++i) {
    c.tag = std::to_string(index) + "_" + std::to_string(i);
    params.push_back(make_param_arg(c));
  }
  // Parameters without a default are moved to the front, keeping their order, since C++ allows
  // defaults only on trailing arguments.
  std::stable_partition(params.begin(), params.end(), [](const arg_decl& a) { return a.value.empty(); });
  for (size_t i = 0; i < params.size(); ++i) {
    const std::string name = (annotated ? "p" : "param_p") + std::to_string(i);
    // A parameter's has_default follows from its drawn default; the loop below hands out params in
    // this same order.
    n.args.push_back({params[i].type, name, "", !params[i].value.empty()});
    if (annotated) {
      // The annotation's default is the editor's; the call leaves the argument to g++.
      const bool other_default = params[i].form == "fn-number" && c.r.chance(25) && c.on("afn-annotation-default");
      ann.push_back(" * @parameter: " + name + (other_default ? "; default: 5" : ""));
      if (other_default) params[i].form = "afn-annotation-default";
    }
    h.file_lines.insert(h.file_lines.end(), params[i].file_lines.begin(), params[i].file_lines.end());
    h.ns_lines.insert(h.ns_lines.end(), params[i].ns_lines.begin(), params[i].ns_lines.end());
  }
  // An input with a default, last, where every argument before it has one.
  bool all_default = true;
  // Holds only when every parameter has a default; with no parameters it stays true.
  for (const arg_decl& p : params) all_default = all_default && !p.value.empty();
  bool has_output = false;
  for (const arg_case& a : n.args) has_output = has_output || a.type == "double&";
  if (all_default && !has_output && c.r.chance(25) && c.on("fn-input-after-params")) {
    n.args.push_back({"double", annotated ? "z" : "in_z", "z", true});
    if (annotated) ann.push_back(" * @input: z");
    n.forms.push_back("fn-input-after-params");
  }
  // double fills three of eight entries, and the other types besides void need fn-return-type.
  const char* const returns[] = {"double", "double", "double", "void", "void", "float", "int", "long long"};
  n.return_type = returns[c.r.below(std::size(returns))];
  if (n.return_type != "double" && n.return_type != "void" && !c.on("fn-return-type")) n.return_type = "double";
  if (annotated && n.return_type != "void") {
    // A non-void result is annotated as an output named out, and the tick line binds it with "->
    // out".
    ann.insert(ann.end(), {" * @output: out; type: " + n.return_type, " * @tick: -> out"});
  }
  // The annotations need not follow the arguments' order: each binds the argument of its name.
  if (annotated && ann.size() > 1 && c.r.chance(30) && c.on("afn-annotation-order")) {
    // Shuffles the annotation lines in place, so any order can come out.
    for (size_t k = ann.size() - 1; k > 0; --k) std::swap(ann[k], ann[c.r.below(k + 1)]);
    n.forms.push_back("afn-annotation-order");
  }
  // An annotated function's annotations always need the multi-line comment; the automatic kind
  // gets a plain @node: auto.
  const int at = annotated ? node_comment(h, c.r, "function", ann) : node_comment(h, c.r, "auto", {});
  std::string head = n.return_type + " " + n.name + "(";
  const bool trailing = c.r.chance(15) && c.on("fn-trailing-return");
  if (trailing) {
    // With a trailing return, the head starts with auto and the real type follows "->" after the
    // closing parenthesis.
    head = "auto " + n.name + "(";
    n.forms.push_back("fn-trailing-return");
  }
  if (c.r.chance(15) && c.on("fn-specifiers")) {
    const size_t which = c.r.below(4);
    n.suffix = which == 0 ? " noexcept" : "";
    // [[nodiscard]] on void draws a warning, so a void function gets inline in its place.
    if (which == 1) head = (n.return_type != "void" ? "[[nodiscard]] " : "inline ") + head;
    if (which == 2) head = "extern \"C\" " + head;
    if (which == 3) head = "static " + head;
    n.forms.push_back("fn-specifiers");
  }
  std::vector<std::string> lines = {head};
  size_t param_i = 0;
  // Arguments with an empty pin are parameters, and they take params in turn through param_i.
  for (size_t i = 0; i < n.args.size(); ++i) {
    const arg_case& a = n.args[i];
    std::string text = a.type + " " + a.name;
    if (c.r.chance(5) && c.on("fn-attribute")) text = "[[maybe_unused]] " + text, n.forms.push_back("fn-attribute");
    if (a.pin.empty()) {
      const arg_decl& p = params[param_i++];
      if (!p.value.empty()) text += " = " + p.value;
      forms.push_back(p.form);
      n.forms.push_back(p.form);
    } else if (a.has_default) {
      // The input after the parameters always defaults to 2, and it is recorded under
      // fn-input-default.
      text += " = 2";
      forms.push_back("fn-input-default");
    }
    if (c.r.chance(10) && c.on("fn-arg-comments")) {
      // These comments hold commas, parentheses or a whole fake argument inside an argument list.
      const char* const comments[] = {" /* note, (a) */", " /* , double in_fake = 1 */", " /* ) */"};
      text += pick(c.r, comments);
      n.forms.push_back("fn-arg-comments");
    }
    // The last argument closes the list with ")", any noexcept and trailing return, and ";".
    // Others end in ",".
    text += i + 1 < n.args.size() ? "," : ")" + n.suffix + (trailing ? " -> " + n.return_type : "") + ";";
    // A line comment at the end of a line of the declaration, holding what ends arguments.
    const bool line_comment = i + 1 < n.args.size() && c.r.chance(10) && c.on("fn-line-comments");
    if (line_comment) n.forms.push_back("fn-line-comments");
    // Each argument takes a new line in about 30 of 100 cases. If a line comment is coming while
    // the head line already holds an argument, the argument also moves to a line of its own.
    if (c.r.chance(30) || (line_comment && lines.size() == 1 && lines.back().back() != '(')) lines.push_back("    " + text);
    else lines.back() += text + (i + 1 < n.args.size() ? " " : "");
    // The comment ends its line, and the following "   " line receives the next argument, so that
    // argument is not swallowed by the comment.
    if (line_comment) lines.back() += "  // gain (x), y);", lines.push_back("   ");
  }
  if (n.args.empty()) lines.back() += ")" + n.suffix + (trailing ? " -> " + n.return_type : "") + ";";
  // The lines carry their own indent of four spaces for wrapped arguments.
  const auto rel = h.add(lines, "");
  param_i = 0;
  for (const arg_case& a : n.args) {
    // forms holds one entry for each parameter and for the defaulted input, in argument order. The
    // input's entry is skipped when fn-input-default is off, and the input is then not recorded as
    // a member.
    if (!a.pin.empty() && a.has_default && !c.on("fn-input-default")) ++param_i;
    else if (a.pin.empty() || a.has_default) h.member(a.name, forms[param_i++], rel);
  }
  finish(h, n, at);
}

/// The file of header `i`.
std::string file_name(size_t i) {
  // For example, header 7 is "h0007.h". Numbers past four digits just get wider, which 32 bytes
  // still holds.
  char file[32];
  std::snprintf(file, sizeof file, "h%04zu.h", i);
  return file;
}

}  // namespace

// One random source serves every header, so the output depends on the seed and on first and count
// together. Headers are numbered first to first+count-1.
std::vector<node_case> generate_nodes(uint32_t seed, size_t count, size_t first, bool all_forms) {
  rng r(seed);
  std::vector<node_case> nodes;
  for (size_t i = first; i < first + count; ++i) {
    node_case n;
    n.file = file_name(i);
    decl_ctx c{r, "", all_forms, ""};
    // With k below 20: 0–10 automatic class, 11–13 automatic function, 14–17 annotated class,
    // 18–19 annotated function.
    const size_t k = r.below(20);
    n.kind = k < 11 ? node_kind::auto_class
             : k < 14 ? node_kind::auto_function
             : k < 18 ? node_kind::annotated_class
                      : node_kind::annotated_function;
    // About 40 of 100 nodes get ns<i>, and 30 of 100 of those get ns<i>::inner. An anonymous
    // namespace is possible only without a named one.
    if (r.chance(40)) n.nspace = "ns" + std::to_string(i) + (r.chance(30) ? "::inner" : "");
    else if (r.chance(8) && c.on("anonymous-namespace")) n.anonymous_ns = true, n.forms.push_back("anonymous-namespace");
    c.nspace = n.nspace;
    const bool is_class = n.kind == node_kind::auto_class || n.kind == node_kind::annotated_class;
    n.name = (is_class ? "c" : "f") + std::to_string(i);
    // A class node may stand inside another class.
    if (is_class && r.chance(8) && c.on("nested-node-class")) {
      n.outer = "outer_" + std::to_string(i);
      n.forms.push_back("nested-node-class");
    }
    if (n.kind == node_kind::auto_class) auto_class(n, c, i);
    if (n.kind == node_kind::annotated_class) annotated_class(n, c, i);
    if (n.kind == node_kind::auto_function) function(n, c, i, false);
    if (n.kind == node_kind::annotated_function) function(n, c, i, true);
    // Tabs, line ends and a byte order mark change no line number and no value.
    if (r.chance(10) && c.on("tab-indent")) {
      std::string tabbed;
      bool start = true;
      for (size_t k = 0; k < n.text.size(); ++k) {
        if (start && n.text.compare(k, 2, "  ") == 0) {
          tabbed += '\t';
          ++k;
          continue;
        }
        start = n.text[k] == '\n';
        tabbed += n.text[k];
      }
      n.text = tabbed;
      n.forms.push_back("tab-indent");
    }
    if (r.chance(10) && c.on("crlf")) {
      std::string crlf;
      // Every "\n" becomes "\r\n", so a newline count still gives the line count.
      for (char ch : n.text) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
      n.text = crlf;
      n.forms.push_back("crlf");
    }
    if (r.chance(5) && c.on("bom")) n.text = "\xEF\xBB\xBF" + n.text, n.forms.push_back("bom");
    // Now and then a node follows another in its file.
    if (!nodes.empty() && nodes.back().file == file_name(i - 1) && n.text.compare(0, 3, "\xEF\xBB\xBF") != 0 &&
        r.chance(10) && c.on("two-nodes-in-file")) {
      node_case& prev = nodes.back();
      // Every line of the previous text ends in "\n", so this is its line count, and each of the
      // new node's line numbers moves down by it.
      const int shift = static_cast<int>(std::count(prev.text.begin(), prev.text.end(), '\n'));
      n.file = prev.file;
      n.node_line += shift;
      n.first_line += shift;
      n.last_line += shift;
      for (auto* list : {&n.members, &n.pins, &n.counters}) {
        for (member_case& m : *list) {
          for (int& l : m.lines) l += shift;
        }
      }
      prev.text += n.text;
      // Both nodes now hold the same combined text, the file they share.
      n.text = prev.text;
      n.forms.push_back("two-nodes-in-file");
    }
    nodes.push_back(std::move(n));
  }
  return nodes;
}

}  // namespace gxx_diff
