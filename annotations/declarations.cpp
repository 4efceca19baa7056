// The declaration actions: what a recognised line of C++ completes or builds in the
// parser state (announced pins and calls, class names, namespaces, automatic nodes).

#include "annotations/declarations.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string_view>
#include <ostream>
#include <type_traits>

#include "annotations/declared_value.h"
#include "annotations/member_binding.h"
#include "annotations/scopes.h"
#include "annotations/unread_lines.h"
#include "annotations/text_scan.h"
#include "foundation/helpers.h"
#include "foundation/log_stream.h"

namespace vesk::annotations {

namespace {

constexpr size_t npos = std::string::npos;

/// Pin role by the variable name of an automatic node.
enum class pin_kind { input, output, parameter, other };

/// The role and pin name of a member or argument: in_x, out_y, param_n, in, out.
/// Names of no role keep themselves as pin name (arguments are inputs then).
pin_kind classify(const std::string& n, std::string& pin_name) {
  const std::string_view name = n;
  if ((name.size() > 2 && name.substr(0, 3) == "in_") || name == "in") {
    pin_name.assign(name == "in" ? name : name.substr(3));
    return pin_kind::input;
  }
  if ((name.size() > 3 && name.substr(0, 4) == "out_") || name == "out") {
    pin_name.assign(name == "out" ? name : name.substr(4));
    return pin_kind::output;
  }
  if (name.substr(0, 6) == "param_") {
    pin_name.assign(name.substr(6));
    return pin_kind::parameter;
  }
  pin_name = n;
  return pin_kind::other;
}

/// A method declared in the body of an automatic class: tick, init, final or poll.
void add_auto_method(const declaration& decl, unsigned long line_nr, parser_state& state,
                     const std::string& file_name) {
  const decl_part& d = decl.parts[0];
  const bool is_call = d.name == "tick" || starts_with(d.name, "tick_") || d.name == "init" ||
                       d.name == "final" || d.name == "poll";
  if (!is_call) return;
  // The model calls these without arguments: an overload that takes some is not one of them.
  if (decl.parts.size() > 1) {
    log_warn << location(file_name, line_nr) << "Method '" << d.name
             << "' with arguments is not called by the model: it calls " << d.name << "() without arguments"
             << std::endl;
    return;
  }
  for (const std::vector<call>* calls : {&state.ccb->tick_calls, &state.ccb->init_calls, &state.ccb->final_calls})
    for (const call& c : *calls)
      if (c.method_name == d.name) return;  // declared twice (a declaration and a definition)
  if (!take(state, file_name, line_nr, 0, 1, d.name.size() + d.type.size())) return;
  block_class& node = *state.ccb;
  call c;
  c.method_name = d.name;
  c.return_type = d.type;
  c.src_line = line_nr;
  if (d.name == "tick" || starts_with(d.name, "tick_")) {
    if (d.name.size() > 5)
      log_err << "Ticks of different type/rasters for auto_blocks are not supported yet" << std::endl;
    node.tick_calls.push_back(std::move(c));
  } else if (d.name == "init") {
    node.init_calls.push_back(std::move(c));
  } else if (d.name == "final") {
    node.final_calls.push_back(std::move(c));
  } else if (d.name == "poll") {
    if (d.type == "vesk::time") {
      node.poll_calls.push_back(std::move(c));
      return;
    }
    log_err << location(file_name, line_nr)
            << "Nodeverification failed: The return type of the poll function must be vesk::time."
            << std::endl;
    if (d.type == "bool") {
      log_err << "    NOTE: Before vesk v17 the return type was bool. Update examples / remote "
                 "sources may help."
              << std::endl;
      log_err << "    WARNING: Do NOT use raster_sources that return vesk::time with runtimes made "
                 "for vesk v16 and earlier!!!"
              << std::endl;
    }
  }
}

/// A pin or parameter named `pin_name` for the declarator `d`, appended to `pins` (made
/// in its place: a pin is large to move).
template <class Pin>
Pin& new_pin(std::vector<Pin>& pins, const std::string& pin_name, const decl_part& d, unsigned long line_nr) {
  Pin& pin = pins.emplace_back();
  pin.name = pin_name;
  pin.var_name = d.name;
  pin.type = d.type;
  pin.src_line = line_nr;
  return pin;
}

/// Appends to `node` the pin, parameter or input that the declarator `d` makes in the
/// role `kind` (anything but an output or parameter is an input).
void add_pin(block_base& node, pin_kind kind, const std::string& pin_name, const decl_part& d,
             unsigned long line_nr, bool is_member, const std::string& file_name) {
  bool unread = false;
  std::string def = kind == pin_kind::output ? std::string() : usable_default(d, d.type, unread);
  if (unread) report_unread(d.name, file_name, line_nr);
  if (kind == pin_kind::output) {
    new_pin(node.outputs, pin_name, d, line_nr).is_member = is_member;
  } else if (kind == pin_kind::parameter) {
    parameter& par = new_pin(node.parameters, pin_name, d, line_nr);
    par.default_val = std::move(def);
    par.value_unread = unread;
  } else {
    input& in = new_pin(node.inputs, pin_name, d, line_nr);
    in.default_val = std::move(def);
    in.is_member = is_member;
  }
}

/// A member declared in the body of an automatic class becomes a pin by its name.
void add_auto_member(const decl_part& d, unsigned long line_nr, parser_state& state,
                     const std::string& file_name) {
  std::string pin_name;
  const pin_kind kind = classify(d.name, pin_name);
  if (kind != pin_kind::other) {
    const std::string reason = unsettable_reason(d, kind == pin_kind::output);
    if (!reason.empty()) {
      report_no_pin(d, reason, file_name, line_nr);
      return;
    }
  }
  if (kind != pin_kind::other &&
      !take(state, file_name, line_nr, 0, 1, 2 * d.name.size() + d.type.size() + d.default_val.size()))
    return;
  block_class& node = *state.ccb;
  if (kind != pin_kind::other) {
    add_pin(node, kind, pin_name, d, line_nr, true, file_name);
    if (log_debug.enabled) {
      log_debug << (kind == pin_kind::input    ? "found input !!!"
                    : kind == pin_kind::output ? "found output !!!"
                                               : "found parameter !!!")
                << d.name << std::endl;
    }
  } else if (d.name == "raster_interval") {
    node.has_raster_interval_var = true;
    if (log_debug.enabled) log_debug << "raster interval found" << std::endl;
  } else if (d.name == "node_name") {
    node.has_node_name_var = true;
    if (log_debug.enabled) log_debug << "node_name found" << std::endl;
  }
}

/// The call that a pending @node: function, @init, @tick or @final waits for; null when
/// that node or call no longer exists (a later @node replaced it).
call* pending_call(parser_state& state) {
  if (state.expect == expect_function)
    return state.current_function ? &state.current_function->function : nullptr;
  if (!state.ccb) return nullptr;
  std::vector<call>* calls = state.expect == expect_init    ? &state.ccb->init_calls
                             : state.expect == expect_tick  ? &state.ccb->tick_calls
                             : state.expect == expect_final ? &state.ccb->final_calls
                                                            : nullptr;
  return calls && !calls->empty() ? &calls->back() : nullptr;
}

/// "@node: auto" before a function: the whole function node comes from the signature.
void build_auto_function(const declaration& d, const std::string& line, unsigned long line_nr,
                         parser_state& state, const std::string& file_name) {
  // Each argument is a pin and a call argument; the node copies the class node's texts.
  const block_class& was = *state.ccb;
  const size_t copied = was.name.size() + was.nspace.size() + was.info.size() + was.raster.size();
  if (!take(state, file_name, line_nr, 0, 2 * d.parts.size(), 3 * line.size() + copied)) return;
  const decl_part& fn = d.parts[0];
  auto f = std::make_shared<block_function>();
  f->name = state.ccb->name;
  f->src_line = state.ccb->src_line;
  f->nspace = state.ccb->nspace;
  f->info = state.ccb->info;
  f->raster = state.ccb->raster;
  f->raster_line = state.ccb->raster_line;
  f->refused = state.ccb->refused;
  f->file_name = file_name;
  f->line_nr = to_line_field(line_nr);
  state.current_function = f;
  state.current_block = f;
  state.ccb.reset();

  f->function.method_name = fn.name;
  f->function.return_type = fn.type;
  if (f->name.empty()) f->name = fn.name;
  if (fn.type != "void") {
    add_pin(*f, pin_kind::output, "", decl_part{value_type(fn.type), "out", ""}, line_nr, false, file_name);
    f->function.return_to = "out";
  }
  for (size_t i = 1; i < d.parts.size(); ++i) {
    const decl_part& a = d.parts[i];
    std::string pin_name;
    const pin_kind kind = classify(a.name, pin_name);
    // A pin holds a value: a reference or const argument is bound to one of its type.
    std::string held;
    const bool reference = !is_value_type(a.type) && (held = value_type(a.type)) != a.type;
    decl_part referred;
    if (reference) {
      referred = a;
      referred.type = held;
    }
    const decl_part& pin = reference ? referred : a;
    if (kind == pin_kind::output && pin.type.find('*') != npos) {
      log_err << location(file_name, line_nr) << "Nodeverification failed: Output '" << pin_name
              << "' is the pointer argument '" << a.type << " " << a.name
              << "': an output of a function is a reference (" << value_type(a.type.substr(0, a.type.find('*')))
              << "& " << a.name << ")" << std::endl;
      f->refused = true;
    }
    add_pin(*f, kind, pin_name, pin, line_nr, false, file_name);
    // The call passes the pin by its name, which verification gives an unnamed pin
    // from its variable.
    f->function.args.emplace_back(pin_name.empty() ? a.name : pin_name, a.type, a.default_val);
  }
}

void on_function_line(const declaration& d, const std::string& line, unsigned long line_nr,
                      parser_state& state, const std::string& file_name) {
  const decl_part& fn = d.parts[0];
  if (log_debug.enabled) {
    log_debug << location(file_name, line_nr) << "found function: " << fn.name
              << " with return type: " << fn.type << std::endl;
    for (size_t i = 1; i < d.parts.size(); ++i) {
      const decl_part& a = d.parts[i];
      log_debug << "     " << "  arg: '" << a.name << "' type: '" << a.type << "'";
      if (!a.default_val.empty()) log_debug << " default: '" << a.default_val << "'";
      log_debug << std::endl;
    }
  }
  call* target = pending_call(state);
  if (target && !take(state, file_name, line_nr, 0, d.parts.size() - 1, line.size())) return;
  // The model passes every argument by its name: one without a name cannot be passed.
  if (target || state.expect == expect_auto) {
    for (size_t i = 1; i < d.parts.size(); ++i) {
      if (!d.parts[i].name.empty()) continue;
      log_err << location(file_name, line_nr) << "Nodeverification failed: Argument " << i << " ('"
              << d.parts[i].type << "') of '" << fn.name
              << "' has no name (or is not read): the node's call passes each argument by its name" << std::endl;
      if (state.current_block && state.expect != expect_auto) state.current_block->refused = true;
      if (state.expect == expect_auto && state.ccb) state.ccb->refused = true;
    }
  }
  if (target) {
    target->method_name = fn.name;
    target->return_type = fn.type;
    for (size_t i = 1; i < d.parts.size(); ++i)
      if (!d.parts[i].name.empty()) target->args.emplace_back(d.parts[i].name, d.parts[i].type, d.parts[i].default_val);
  }
  if (state.expect == expect_auto) {
    if (!state.ccb) {
      log_err << "state.ccb not set! this should not happen!!! reset parser" << std::endl;
      state.expect = expect_nothing;
      return;
    }
    build_auto_function(d, line, line_nr, state, file_name);
  }
  if (state.expect != expect_auto_body) state.expect = expect_nothing;
}

/// Completes the announced pins with the declarators of one line: several pins without a
/// variable take several declarators in order; a pin that names its variable takes the
/// declarator of that name, if the line has one (else the class body binds it); else
/// the last pin takes the first, and further names of the line are named as not taken.
template <class Pin>
void complete_pin(std::vector<Pin>& pins, const declaration& decl, parser_state& state,
                  const std::string& file_name, unsigned long line_nr) {
  if (pins.empty()) return;
  const size_t names = 1 + decl.more.size();
  auto nth = [&decl](size_t i) -> const decl_part& { return i == 0 ? decl.parts[0] : decl.more[i - 1]; };
  // A class node sets its inputs and parameters on the object: a member it cannot set
  // refuses the node.
  auto settable = [&](const Pin& pin, const decl_part& d) {
    const std::string reason = unsettable_reason(d, std::is_same<Pin, output>::value);
    if (reason.empty() || !state.ccb) return true;
    refuse_binding(*state.ccb, kind_name(pin), pin, pin.name, d.name,
                   "declared at " + source_place(file_name, line_nr) + ", which is no pin: " + reason, file_name);
    return false;
  };
  if (!pins.back().var_name.empty() && state.ccb) {
    for (size_t i = 0; i < names; ++i) {
      if (nth(i).name != pins.back().var_name) continue;
      const bool ok = settable(pins.back(), nth(i));
      if (ok) complete_one(pins.back(), nth(i), file_name, line_nr);
      note_line_bound(state, pins, pins.size() - 1, line_nr, !ok);
    }
    return;
  }
  size_t open = 0;
  while (open < pins.size() && open < names && pins[pins.size() - 1 - open].var_name.empty()) ++open;
  for (size_t i = 0; i < std::max<size_t>(open, 1) && i < names; ++i)
    if (!settable(pins[pins.size() - 1 - (open < 2 ? 0 : open - 1 - i)], nth(i))) return;
  for (size_t i = 0; i < std::max<size_t>(open, 1); ++i) note_line_bound(state, pins, pins.size() - 1 - i, line_nr);
  if (open < 2) {
    complete_one(pins.back(), nth(0), file_name, line_nr);
    if (names > 1) {
      log_warn << location(file_name, line_nr) << "The declaration declares " << names
               << " names; the annotation takes '" << nth(0).name << "', the others are no pins" << std::endl;
    }
    return;
  }
  for (size_t i = 0; i < open; ++i) complete_one(pins[pins.size() - open + i], nth(i), file_name, line_nr);
}

void on_member_line(const declaration& decl, unsigned long line_nr, parser_state& state,
                    const std::string& file_name) {
  const decl_part& d = decl.parts[0];
  if (log_debug.enabled) {
    log_debug << location(file_name, line_nr) << "found attribute: " << d.name
              << " with type: " << d.type;
    if (!d.default_val.empty()) log_debug << " default: " << d.default_val;
    log_debug << std::endl;
  }
  const bool completes = state.expect == expect_input || state.expect == expect_output ||
                         state.expect == expect_parameter;
  if (completes && state.current_block &&
      !take(state, file_name, line_nr, 0, 0, d.name.size() + d.type.size() + d.default_val.size()))
    return;
  if (block_base* node = state.current_block.get()) {
    if (state.expect == expect_input) complete_pin(node->inputs, decl, state, file_name, line_nr);
    if (state.expect == expect_output) complete_pin(node->outputs, decl, state, file_name, line_nr);
    if (state.expect == expect_parameter) complete_pin(node->parameters, decl, state, file_name, line_nr);
  }
  if (state.expect != expect_auto_body) state.expect = expect_nothing;
}

/// A class line: names the class of a pending class node, starts the body of an automatic
/// one, and opens the class's scope for classes nested in it.
void class_line(const std::string& clean, size_t end, const std::string& name, bool is_class,
                unsigned long line_nr, parser_state& state, const std::string& file_name) {
  if (log_debug.enabled) log_debug << location(file_name, line_nr) << "found class: " << name << std::endl;
  if (state.ccb && (state.expect == expect_class || state.expect == expect_auto) &&
      !take(state, file_name, line_nr, 0, 0, name.size()))
    return;
  const std::string head = clean.substr(end);
  // An automatic class's body is not read while it is collected: no scope is needed for it.
  if (state.expect != expect_auto_reparse && state.expect != expect_auto && state.bracket_on_line &&
      count_char(head, '{') > count_char(head, '}'))
    push_scope(state, name);
  // Where the base classes begin (after the class's ":"), or npos.
  size_t bases = npos;
  bool forward = false;
  for (size_t i = 0; i < head.size() && head[i] != '{'; ++i) {
    if (head[i] == ':' && i + 1 < head.size() && head[i + 1] == ':') ++i;
    else if (head[i] == ':' && bases == npos) bases = i + 1;
    else if (head[i] == ';') forward = true;
  }
  if (state.ccb && state.expect == expect_class) {
    state.ccb->class_name = name;
    state.expect = expect_nothing;
    // A base class may declare what the annotations name; a body elsewhere is unseen.
    const bool base = bases != npos || forward;
    // The body is read for the members the annotations name; a forward declaration has none.
    const size_t brace = head.find('{');
    if (head.substr(0, brace).find(';') == npos) {
      state.class_head = state.ccb;
      state.class_head_whole = !base && brace != npos;
      state.class_head_private = is_class;
    }
  } else if (state.ccb && state.expect == expect_auto) {
    // Only the class's own body is read: what its base classes declare makes no pin.
    if (bases != npos)
      log_warn << location(file_name, line_nr) << "The members of the base classes of '" << name << "' ("
               << trimmed(std::string_view(head).substr(bases, head.find('{', bases) - bases))
               << ") are no pins: the reader reads the class's own body only" << std::endl;
    state.ccb->class_name = name;
    state.expect = expect_auto_body;
    state.auto_depth = state.bracket_on_line ? 1 : 0;
    // A `class` body begins private: what comes before its first label is no pin.
    state.auto_hidden = is_class;
  }
}

/// Whether the pending annotation waits for a function declaration.
bool waits_for_function(const parser_state& state) {
  return state.expect == expect_function || state.expect == expect_init || state.expect == expect_tick ||
         state.expect == expect_final || state.expect == expect_auto || state.expect == expect_auto_reparse;
}

/// An access label at the start of the line: in an automatic class, what follows
/// `private:` or `protected:` is no pin. Returns where the rest of the line begins.
size_t access_label(const std::string& clean, size_t p, parser_state& state) {
  if (p >= clean.size() || clean[p] != 'p') return p;  // every label begins so
  for (const char* label : {"public", "private", "protected"}) {
    if (!literal_at(clean, p, label)) continue;
    size_t q = skip_decl_blanks(clean, p + std::char_traits<char>::length(label));
    if (q >= clean.size() || clean[q] != ':' || literal_at(clean, q, "::")) return p;
    if (state.expect == expect_auto_reparse) state.auto_hidden = label[1] != 'u';
    return skip_decl_blanks(clean, q + 1);
  }
  return p;
}

}  // namespace

void finish_cpp_lines(parser_state& state, const std::string& file_name) {
  if (!state.pending_decl.empty() && state.pending_type_only) {
    report_lone_type(state.pending_decl, file_name, state.pending_line);
  } else if (!state.pending_decl.empty()) {
    log_err << location(file_name, state.pending_line)
            << "The declaration starting here does not end: its argument list never closes; it is not read"
            << std::endl;
    if (state.current_block && state.expect != expect_auto_reparse) state.current_block->refused = true;
    if (state.ccb && state.expect == expect_auto_reparse) state.ccb->refused = true;
  }
  state.pending_decl.clear();
  state.pending_lines = 0;
  state.pending_type_only = false;
  state.pending_namespace.clear();
}

void finish_auto_class(parser_state& state, const std::string& file_name, unsigned long line_nr) {
  finish_cpp_lines(state, file_name);
  state.auto_hidden = false;
  if (!state.ccb) return;
  const block_class& c = *state.ccb;
  // A class with a poll() sets its outputs there, as a raster source does.
  if (!c.outputs.empty() && c.tick_calls.empty() && c.poll_calls.empty() && c.raster != "source")
    log_warn << location(file_name, line_nr) << "Class '" << c.class_name
             << "' has outputs and no tick() the model could call: its outputs keep their first values"
             << std::endl;
}

void parse_cpp_line(std::string line, unsigned long line_nr, parser_state& state,
                    const std::string& file_name) {
  if (state.taken.spent) return;
  // A declaration continued from earlier lines is read from its first line; a type alone
  // on its line only when the next line does not declare without it.
  if (!state.pending_decl.empty()) {
    if (state.pending_type_only && !continues_a_type(line)) {
      report_lone_type(state.pending_decl, file_name, state.pending_line);
    } else {
      line = state.pending_decl + " " + line;
      line_nr = state.pending_line;
    }
    state.pending_decl.clear();
    state.pending_type_only = false;
  }
  if (line.empty()) return;
  // A line comment alone (an annotation the scanner has read already) declares nothing.
  if (literal_at(line, skip_decl_blanks(line, 0), "//")) return;
  const int open_brackets = blank_and_count_parentheses(line);
  const std::string& clean = line;
  size_t p = skip_decl_blanks(clean, 0);

  // A namespace whose "{" stands on this line.
  if (!state.pending_namespace.empty()) {
    std::string name = std::move(state.pending_namespace);
    state.pending_namespace.clear();
    if (p < clean.size() && clean[p] == '{') {
      if (count_char(clean, '{') > count_char(clean, '}')) push_scope(state, name);
      return;
    }
  }
  p = access_label(clean, p, state);
  if (p >= clean.size()) {
    state.pending_lines = 0;
    return;
  }

  // Class line: "class Name" or "struct Name".
  size_t keyword = literal_at(clean, p, "class") ? p + 5 : literal_at(clean, p, "struct") ? p + 6 : npos;
  if (keyword != npos) {
    size_t begin = skip_decl_blanks(clean, keyword);
    size_t end = identifier_end(clean, begin);
    if (end > begin && clean.compare(begin, end - begin, "final") != 0) {
      class_line(clean, end, clean.substr(begin, end - begin), clean[p] == 'c', line_nr, state, file_name);
      return;
    }
  }
  if (namespace_line(clean, p, state)) return;

  // A declaration whose argument list, or whose return type alone, goes on to the next line.
  const bool waits = state.expect != expect_nothing && state.expect != expect_auto_body;
  const bool open = waits && open_brackets > 0;
  if (open) {
    if (++state.pending_lines < kMaxDeclarationLines) {
      state.pending_decl = clean;
      state.pending_line = line_nr;
      return;
    }
    state.pending_decl = clean;
    state.pending_line = line_nr;
    finish_cpp_lines(state, file_name);
    state.expect = state.expect == expect_auto_reparse || state.expect == expect_auto_body ? state.expect
                                                                                            : expect_nothing;
    return;
  }

  declaration d = read_declaration(std::string_view(clean).substr(p));
  // A type alone on its line (a return type, a member's type) is read with the next line.
  const bool member_waits =
      state.expect == expect_input || state.expect == expect_output || state.expect == expect_parameter;
  if (d.parts.empty() && (waits_for_function(state) || member_waits) && only_a_type(clean, p) &&
      !(state.expect == expect_auto_reparse && state.auto_hidden)) {
    if (++state.pending_lines < kMaxDeclarationLines) {
      state.pending_decl = clean;
      state.pending_line = line_nr;
      state.pending_type_only = true;
    } else {
      state.pending_lines = 0;
      report_lone_type(clean, file_name, line_nr);
    }
    return;
  }
  state.pending_lines = 0;
  if (state.expect == expect_auto_reparse && state.ccb && !state.auto_hidden) {
    if (d.parts.empty()) {
      report_macro_line(clean, p, state, state.ccb->class_name, file_name, line_nr);
      return;
    }
    if (!d.rest.empty()) report_second_declaration(d.rest, file_name, line_nr);
  }
  if (d.parts.empty()) return;
  if (state.expect == expect_auto_reparse) {
    if (!state.ccb || state.auto_hidden) return;  // replaced while collected, or no pin
    if (d.is_function) {
      add_auto_method(d, line_nr, state, file_name);
    } else {
      add_auto_member(d.parts[0], line_nr, state, file_name);
      for (const decl_part& more : d.more) add_auto_member(more, line_nr, state, file_name);
    }
    return;
  }
  if (d.is_function)
    on_function_line(d, line, line_nr, state, file_name);
  else
    on_member_line(d, line_nr, state, file_name);
}

}  // namespace vesk::annotations
