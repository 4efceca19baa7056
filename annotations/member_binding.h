#pragma once
// Binding the pins of a class node to the members of their names: an annotation that
// names its member takes that member's declaration, wherever it stands in the class
// body, so that no other declaration lends it a type or value.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "annotations/block.h"
#include "annotations/declaration_grammar.h"
#include "annotations/parser_state.h"

namespace vesk::annotations {

/// Binds the pins and parameters of a class node whose annotations named their members,
/// and that their own lines did not complete, to those members' declarations in the class
/// body (without its methods' bodies), read line by line. A member declared twice, or one
/// the model cannot set or reach (private or protected), refuses the node with a line
/// naming the places; so does a member with no declaration the reader reads, when the
/// body is whole (no base class may declare it).
class member_binder {
 public:
  /// `starts_private`: the class line says `class`, whose body begins private.
  member_binder(block_class& node, parser_state& state, const std::string& file_name, bool starts_private);

  /// Reads the body line `text` of source line `line_nr`, of which the caller tells
  /// whether it holds a wanted name as a word (`wanted`), having walked its words already.
  /// Only lines that name a wanted member are read as declarations, so a body costs
  /// little beyond that one look per line.
  void read(uint64_t line_nr, const std::string& text, bool wanted);

  /// Whether `word` is the name of a wanted member.
  bool wants(std::string_view word) const;

  /// Notes that `name` is written under the `#if` of `if_line`, which the reader does not
  /// evaluate: a member of that name, found nowhere else, refuses the node naming it.
  void hidden(const std::string& name, uint64_t if_line) { hidden_.emplace(name, if_line); }

  /// Binds what was found. `whole_body`: the class names no base class.
  void finish(bool whole_body);

  /// A declarator of a wanted member and its line.
  struct found_member {
    decl_part decl;
    uint64_t line = 0;
  };

 private:
  /// Whether `text` holds one of the wanted names as a word.
  bool names_wanted(std::string_view text) const;

  /// Notes the access labels at the start of body line `line_nr`.
  void note_access(uint64_t line_nr, std::string_view text);

  /// "private" or "protected" for a member declared on `line`; null when public.
  const char* access_at(uint64_t line) const;

  template <class Pin>
  void bind(std::vector<Pin>& pins, bool is_output, bool whole_body);

  block_class& node_;
  parser_state& state_;
  const std::string& file_name_;
  std::unordered_map<std::string, std::vector<found_member>> wanted_;
  std::unordered_map<std::string, uint64_t> hidden_;
  std::string pending_;  ///< a type alone on the line before
  uint64_t pending_line_ = 0;
  /// Where the access changes, in line order: the line of a label and what it makes the
  /// members from there on (null for public).
  std::vector<std::pair<uint64_t, const char*>> access_;
};

/// Names, at the pin's annotation, why it cannot be bound to its member (`why` follows
/// "is bound to the member 'x', "), and refuses the node.
void refuse_binding(block_base& node, const char* kind, const param_helper& pin, const std::string& pin_name,
                    const std::string& var_name, const std::string& why, const std::string& file_name);

/// "Input", "Output" or "Parameter": what a pin of the type is called in messages.
inline const char* kind_name(const input&) { return "Input"; }
inline const char* kind_name(const output&) { return "Output"; }
inline const char* kind_name(const parameter&) { return "Parameter"; }

/// Notes that the pin `index` of `pins` took its declaration on its own line, `line`.
template <class Pin>
void note_line_bound(parser_state& state, const std::vector<Pin>& pins, size_t index, uint64_t line,
                     bool refused = false) {
  state.line_bound.push_back({&pins, index, line, refused});
}

}  // namespace vesk::annotations
