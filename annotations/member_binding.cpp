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

/// Whether `name` is one identifier (a pin may be bound to `state.x[2]`).
bool is_identifier(const std::string& name) { return !name.empty() && identifier_end(name, 0) == name.size(); }

/// What the pin `index` of `pins` took on its own line, or null when it took nothing there
/// (line_bound sorted).
template <class Pin>
const parser_state::bound_pin* bound_at(const std::vector<Pin>& pins, size_t index, const parser_state& state) {
  const parser_state::bound_pin key{&pins, index};
  const auto it = std::lower_bound(state.line_bound.begin(), state.line_bound.end(), key);
  return it != state.line_bound.end() && !(key < *it) ? &*it : nullptr;
}

/// Whether the pin `index` of `pins` took its declaration on its own line.
template <class Pin>
bool bound_on_line(const std::vector<Pin>& pins, size_t index, const parser_state& state) {
  return bound_at(pins, index, state) != nullptr;
}

/// The wanted names of `pins`: named by their annotation, not completed on their line.
template <class Pin, class Map>
void add_wanted(const std::vector<Pin>& pins, const parser_state& state, Map& wanted) {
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

}  // namespace

void refuse_binding(block_base& node, const char* kind, const param_helper& pin, const std::string& pin_name,
                    const std::string& var_name, const std::string& why, const std::string& file_name) {
  log_err << location(file_name, pin.src_line != 0 ? pin.src_line : node.src_line) << kPrefix << kind << " '"
          << (pin_name.empty() ? var_name : pin_name) << "' is bound to the member '" << var_name << "', " << why
          << std::endl;
  node.refused = true;
}

member_binder::member_binder(block_class& node, parser_state& state, const std::string& file_name,
                             bool starts_private)
    : node_(node), state_(state), file_name_(file_name) {
  if (starts_private) access_.emplace_back(0, "private");
  std::sort(state.line_bound.begin(), state.line_bound.end());
  add_wanted(node.inputs, state, wanted_);
  add_wanted(node.outputs, state, wanted_);
  add_wanted(node.parameters, state, wanted_);
}

bool member_binder::wants(std::string_view word) const {
  if (wanted_.size() > 8) return wanted_.count(std::string(word)) != 0;
  for (const auto& w : wanted_)
    if (w.first.size() == word.size() && word == w.first) return true;
  return false;
}

bool member_binder::names_wanted(std::string_view text) const {
  return any_word(text, [this](std::string_view word) { return wants(word); });
}

void member_binder::note_access(uint64_t line_nr, std::string_view text) {
  size_t p = skip_decl_blanks(text, 0);
  while (p < text.size() && text[p] == 'p') {  // every label begins so
    const char* found = nullptr;
    for (const char* label : {"public", "private", "protected"}) {
      if (!literal_at(text, p, label)) continue;
      const size_t q = skip_decl_blanks(text, p + std::char_traits<char>::length(label));
      if (q < text.size() && text[q] == ':' && !literal_at(text, q, "::")) {
        found = label;
        p = skip_decl_blanks(text, q + 1);
      }
      break;
    }
    if (!found) return;
    access_.emplace_back(line_nr, found[1] == 'u' ? nullptr : found);
  }
}

const char* member_binder::access_at(uint64_t line) const {
  const char* access = nullptr;
  for (const auto& [from, what] : access_) {
    if (from > line) break;
    access = what;
  }
  return access;
}

void member_binder::read(uint64_t line_nr, const std::string& text, bool wanted) {
  if (wanted_.empty() && state_.line_bound.empty()) return;
  note_access(line_nr, text);
  if (wanted_.empty()) return;
  if (!wanted) {
    // A type alone on its line is kept for the next line, which may name a member.
    const size_t p = skip_decl_blanks(text, 0);
    if (only_a_type(text, p)) {
      pending_ = text.substr(p);
      pending_line_ = line_nr;
    } else {
      pending_.clear();
    }
    return;
  }
  std::string clean = text;
  blank_attributes(clean);
  if (!pending_.empty()) {
    if (continues_a_type(clean)) {
      clean = pending_ + " " + clean;
      line_nr = pending_line_;
    } else {
      report_lone_type(pending_, file_name_, pending_line_);
    }
    pending_.clear();
  }
  const size_t p = declaration_start(clean);
  if (p == npos || p >= clean.size()) return;
  const declaration d = read_declaration(std::string_view(clean).substr(p));
  if (d.parts.empty() || d.is_function) return;
  if (!d.rest.empty() && names_wanted(d.rest)) report_second_declaration(d.rest, file_name_, line_nr);
  auto keep = [&](const decl_part& part) {
    auto it = wanted_.find(part.name);
    if (it != wanted_.end()) it->second.push_back({part, line_nr});
  };
  keep(d.parts[0]);
  for (const decl_part& more : d.more) keep(more);
}

template <class Pin>
void member_binder::bind(std::vector<Pin>& pins, bool is_output, bool whole_body) {
  auto refuse = [&](const Pin& pin, const std::string& why) {
    refuse_binding(node_, kind_name(pin), pin, pin.name, pin.var_name, why, file_name_);
  };
  // The model's code reaches the members from outside the class.
  auto reachable = [&](const Pin& pin, uint64_t line) {
    const char* access = access_at(line);
    if (access)
      refuse(pin, "declared at " + source_place(file_name_, line) + ", which is " + access + " in class '" +
                      node_.class_name + "': the model's code cannot reach it");
    return access == nullptr;
  };
  for (size_t i = 0; i < pins.size(); ++i) {
    Pin& pin = pins[i];
    if (const parser_state::bound_pin* bound = bound_at(pins, i, state_)) {
      if (!bound->refused) reachable(pin, bound->line);
      continue;
    }
    if (!is_identifier(pin.var_name)) continue;
    const std::vector<found_member>& decls = wanted_[pin.var_name];
    if (decls.size() > 1) {
      std::string places;
      for (const found_member& m : decls) places += (places.empty() ? "" : " and ") + source_place(file_name_, m.line);
      refuse(pin, "which is declared twice (" + places + "): the reader cannot tell which one g++ reads");
    } else if (decls.size() == 1) {
      if (!reachable(pin, decls[0].line)) continue;
      const std::string reason = unsettable_reason(decls[0].decl, is_output);
      if (!reason.empty())
        refuse(pin, "declared at " + source_place(file_name_, decls[0].line) + ", which is no pin: " + reason);
      else
        complete_one(pin, decls[0].decl, file_name_, decls[0].line);
    } else if (hidden_.count(pin.var_name) != 0) {
      refuse(pin, "which stands under a condition the reader does not evaluate (" +
                      source_place(file_name_, hidden_.at(pin.var_name)) + ")");
    } else if (whole_body && node_.body_names.count(pin.var_name) != 0) {
      // A name the body holds nowhere is named by the body check of verification.
      refuse(pin, "whose declaration in class '" + node_.class_name + "' the reader does not read");
    }
  }
}

void member_binder::finish(bool whole_body) {
  if (!wanted_.empty() || !state_.line_bound.empty()) {
    bind(node_.inputs, false, whole_body);
    bind(node_.outputs, true, whole_body);
    bind(node_.parameters, false, whole_body);
  }
  state_.line_bound.clear();
}

}  // namespace vesk::annotations
