// Reading a class body for the members its annotations name: each line is read as a
// declaration once, and only the declarators of wanted names are kept.

#include "annotations/member_binding.h"

#include <algorithm>
#include <ostream>
#include <string_view>
#include <unordered_map>

#include "annotations/cpp_text.h"
#include "annotations/declaration_grammar.h"
#include "annotations/declared_value.h"
#include "annotations/text_scan.h"
#include "annotations/unread_lines.h"
#include "foundation/log_stream.h"

namespace vesk::annotations {

namespace {

constexpr size_t npos = std::string::npos;
const char kPrefix[] = "Nodeverification failed: ";

/// A declarator of a wanted member and its line.
struct found_member {
  decl_part decl;
  uint64_t line = 0;
};

/// The declarations found of each wanted name.
using found_map = std::unordered_map<std::string, std::vector<found_member>>;

/// Whether `name` is one identifier (a pin may be bound to `state.x[2]`).
bool is_identifier(const std::string& name) { return !name.empty() && identifier_end(name, 0) == name.size(); }

/// Whether the pin `index` of `pins` took its declaration on its own line.
template <class Pin>
bool bound_on_line(const std::vector<Pin>& pins, size_t index, const parser_state& state) {
  const std::pair<const void*, size_t> key(&pins, index);
  return std::find(state.line_bound.begin(), state.line_bound.end(), key) != state.line_bound.end();
}

/// The wanted names of `pins`: named by their annotation, not completed on their line.
template <class Pin>
void add_wanted(const std::vector<Pin>& pins, const parser_state& state, found_map& wanted) {
  for (size_t i = 0; i < pins.size(); ++i)
    if (is_identifier(pins[i].var_name) && !bound_on_line(pins, i, state)) wanted[pins[i].var_name];
}

/// Where the declaration of the line starts, after an access label; npos for a line
/// that declares no member the pins could name (a nested class or struct).
size_t declaration_start(const std::string& clean) {
  size_t p = skip_decl_blanks(clean, 0);
  for (const char* label : {"public", "private", "protected"}) {
    if (!literal_at(clean, p, label)) continue;
    const size_t q = skip_decl_blanks(clean, p + std::char_traits<char>::length(label));
    if (q < clean.size() && clean[q] == ':' && !literal_at(clean, q, "::")) p = skip_decl_blanks(clean, q + 1);
  }
  const std::string_view first = std::string_view(clean).substr(p, identifier_end(clean, p) - p);
  return first == "class" || first == "struct" ? npos : p;
}

/// Whether `text` holds one of the wanted names as a word.
bool names_wanted(std::string_view text, const found_map& wanted) {
  for (size_t i = 0; i < text.size();) {
    const size_t e = identifier_end(text, i);
    if (e == i) {
      ++i;
      continue;
    }
    if (wanted.count(std::string(text.substr(i, e - i))) != 0) return true;
    i = e;
  }
  return false;
}

/// Reads the body's lines for the wanted names; a type alone on its line is read with
/// the next one when that goes on with it.
void find_members(const std::vector<body_line>& lines, found_map& wanted, const std::string& file_name) {
  std::string pending;
  uint64_t pending_line = 0;
  for (const body_line& l : lines) {
    std::string clean = l.second;
    blank_attributes(clean);
    uint64_t line_nr = l.first;
    if (!pending.empty()) {
      if (continues_a_type(clean)) {
        clean = pending + " " + clean;
        line_nr = pending_line;
      } else if (names_wanted(clean, wanted)) {
        report_lone_type(pending, file_name, pending_line);
      }
      pending.clear();
    }
    const size_t p = declaration_start(clean);
    if (p == npos || p >= clean.size()) continue;
    if (only_a_type(clean, p)) {
      pending = clean.substr(p);
      pending_line = line_nr;
      continue;
    }
    const declaration d = read_declaration(std::string_view(clean).substr(p));
    if (d.parts.empty() || d.is_function) continue;
    if (!d.rest.empty() && names_wanted(d.rest, wanted)) report_second_declaration(d.rest, file_name, line_nr);
    auto keep = [&](const decl_part& part) {
      auto it = wanted.find(part.name);
      if (it != wanted.end()) it->second.push_back({part, line_nr});
    };
    keep(d.parts[0]);
    for (const decl_part& more : d.more) keep(more);
  }
}

/// Binds the wanted pins of one kind to what was found; one that cannot be bound refuses
/// the node.
template <class Pin>
void bind_pins(block_class& node, std::vector<Pin>& pins, bool is_output, const found_map& found,
               const parser_state& state, const std::string& file_name, bool whole_body) {
  auto refuse = [&](const Pin& pin, const std::string& why) {
    refuse_binding(node, kind_name(pin), pin, pin.name, pin.var_name, why, file_name);
  };
  for (size_t i = 0; i < pins.size(); ++i) {
    Pin& pin = pins[i];
    if (!is_identifier(pin.var_name) || bound_on_line(pins, i, state)) continue;
    const auto it = found.find(pin.var_name);
    const std::vector<found_member>& decls = it->second;
    if (decls.size() > 1) {
      std::string places;
      for (const found_member& m : decls) places += (places.empty() ? "" : " and ") + source_place(file_name, m.line);
      refuse(pin, "which is declared twice (" + places + "): the reader cannot tell which one g++ reads");
    } else if (decls.size() == 1) {
      const std::string reason = unsettable_reason(decls[0].decl, is_output);
      if (!reason.empty())
        refuse(pin, "declared at " + source_place(file_name, decls[0].line) + ", which is no pin: " + reason);
      else
        complete_one(pin, decls[0].decl, file_name, decls[0].line);
    } else if (whole_body && node.body_names.count(pin.var_name) != 0) {
      // A name the body holds nowhere is named by the body check of verification.
      refuse(pin, "whose declaration in class '" + node.class_name + "' the reader does not read");
    }
  }
}

}  // namespace

void refuse_binding(block_base& node, const char* kind, const param_helper& pin, const std::string& pin_name,
                    const std::string& var_name, const std::string& why, const std::string& file_name) {
  log_err << location(file_name, pin.src_line != 0 ? pin.src_line : node.src_line) << kPrefix << kind << " '"
          << (pin_name.empty() ? var_name : pin_name) << "' is bound to the member '" << var_name << "', " << why
          << std::endl;
  node.refused = true;
}

void bind_members(block_class& node, const std::vector<body_line>& lines, parser_state& state,
                  const std::string& file_name, bool whole_body) {
  found_map found;
  add_wanted(node.inputs, state, found);
  add_wanted(node.outputs, state, found);
  add_wanted(node.parameters, state, found);
  if (!found.empty()) {
    find_members(lines, found, file_name);
    bind_pins(node, node.inputs, false, found, state, file_name, whole_body);
    bind_pins(node, node.outputs, true, found, state, file_name, whole_body);
    bind_pins(node, node.parameters, false, found, state, file_name, whole_body);
  }
  state.line_bound.clear();
}

}  // namespace vesk::annotations
