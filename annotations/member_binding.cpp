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

/// Whether the pin `index` of `pins` took its declaration on its own line (line_bound
/// sorted).
template <class Pin>
bool bound_on_line(const std::vector<Pin>& pins, size_t index, const parser_state& state) {
  const std::pair<const void*, size_t> key(&pins, index);
  return std::binary_search(state.line_bound.begin(), state.line_bound.end(), key);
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

member_binder::member_binder(block_class& node, parser_state& state, const std::string& file_name)
    : node_(node), state_(state), file_name_(file_name) {
  std::sort(state.line_bound.begin(), state.line_bound.end());
  add_wanted(node.inputs, state, wanted_);
  add_wanted(node.outputs, state, wanted_);
  add_wanted(node.parameters, state, wanted_);
}

bool member_binder::names_wanted(std::string_view text) const {
  // One pass over the line's words, each compared with the few wanted names.
  for (size_t i = 0; i < text.size();) {
    if (!is_ident_start(text[i]) || (i > 0 && is_ident_char(text[i - 1]))) {
      ++i;
      continue;
    }
    const size_t e = identifier_end(text, i);
    const std::string_view word = text.substr(i, e - i);
    if (wanted_.size() > 8) {
      if (wanted_.count(std::string(word)) != 0) return true;
    } else {
      for (const auto& w : wanted_)
        if (w.first.size() == word.size() && word == w.first) return true;
    }
    i = e;
  }
  return false;
}

void member_binder::read(uint64_t line_nr, const std::string& text) {
  if (wanted_.empty()) return;
  if (!names_wanted(text)) {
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
  for (size_t i = 0; i < pins.size(); ++i) {
    Pin& pin = pins[i];
    if (!is_identifier(pin.var_name) || bound_on_line(pins, i, state_)) continue;
    const std::vector<found_member>& decls = wanted_[pin.var_name];
    if (decls.size() > 1) {
      std::string places;
      for (const found_member& m : decls) places += (places.empty() ? "" : " and ") + source_place(file_name_, m.line);
      refuse(pin, "which is declared twice (" + places + "): the reader cannot tell which one g++ reads");
    } else if (decls.size() == 1) {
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
  if (!wanted_.empty()) {
    bind(node_.inputs, false, whole_body);
    bind(node_.outputs, true, whole_body);
    bind(node_.parameters, false, whole_body);
  }
  state_.line_bound.clear();
}

}  // namespace vesk::annotations
