#pragma once
// Binding the pins of a class node to the members of their names: an annotation that
// names its member takes that member's declaration, wherever it stands in the class
// body, so that no other declaration lends it a type or value.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "annotations/block.h"
#include "annotations/parser_state.h"

namespace vesk::annotations {

/// A line of a class body and its source line.
using body_line = std::pair<uint64_t, std::string>;

/// Completes every pin and parameter of `node` whose annotation named its member, and
/// that its own line did not complete, from the member's declaration among `lines` (the
/// class body, without its methods' bodies). A member declared twice, or one the model
/// cannot set, refuses the node with a line naming the places; so does a member with no
/// declaration the reader reads, when `whole_body` (no base class may declare it).
void bind_members(block_class& node, const std::vector<body_line>& lines, parser_state& state,
                  const std::string& file_name, bool whole_body);

/// Names, at the pin's annotation, why it cannot be bound to its member (`why` follows
/// "is bound to the member 'x', "), and refuses the node.
void refuse_binding(block_base& node, const char* kind, const param_helper& pin, const std::string& pin_name,
                    const std::string& var_name, const std::string& why, const std::string& file_name);

/// "Input", "Output" or "Parameter": what a pin of the type is called in messages.
inline const char* kind_name(const input&) { return "Input"; }
inline const char* kind_name(const output&) { return "Output"; }
inline const char* kind_name(const parameter&) { return "Parameter"; }

/// Notes that the pin `index` of `pins` took its declaration on its own line.
template <class Pin>
void note_line_bound(parser_state& state, const std::vector<Pin>& pins, size_t index) {
  state.line_bound.emplace_back(&pins, index);
}

}  // namespace vesk::annotations
