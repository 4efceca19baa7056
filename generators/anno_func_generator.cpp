/*
 * Generates a free function's call for "func" blocks: every method looks up the function the
 * configuration names by "func" and "prj" in the lists, with null lists read as empty, and builds
 * its result from that description. The form, config check, sources and headers come from the
 * helpers shared with the class generator. The view fills pins through hash-based fillers and
 * marks a lookup failure as an error. write_tick writes one statement that calls the function with
 * arguments resolved as constant, parameter or mapped pin.
 */
#include "generators/anno_func_generator.h"

#include <utility>

#include "generators/anno_class_generator.h"
#include "generators/code_text.h"
#include "generators/config_check.h"

namespace vesk {

anno_func_generator::anno_func_generator(const vesk::annotations::block_lists* lists)
    : blocks(lists) {}

// A fresh lookup on each call, so changes to the lists show at once; a failed lookup still returns
// a description, with not_found set.
vesk::annotations::block_function anno_func_generator::lookup() {
  return vesk::annotations::find_block_function(lists_or_empty(blocks), cfg);
}

std::vector<vesk::property> anno_func_generator::get_properties() {
  return parameter_properties(lookup());
}

vesk::view_config anno_func_generator::get_view_config() {
  vesk::annotations::block_function node = lookup();
  vesk::view_config view("no name", "auto");
  view.default_name = node.function.method_name;
  view.search_str = node.function.method_name;
  view.raster = node.raster;
  view.file_name = node.file_name;
  view.line_nr = node.line_nr;
  view.raster_line = node.raster_line;
  // Fillers: a node may have thousands of pins, and the maps' own lookup is linear.
  hash_vector_filler<vesk::input_pin> in_pins(view.inputs, node.inputs.size());
  hash_vector_filler<vesk::output_pin> out_pins(view.outputs, node.outputs.size());
  for (const auto& in : node.inputs) {
    vesk::input_pin pin("auto");
    pin.type = in.type;
    pin.default_value = in.default_val;
    in_pins[in.name] = std::move(pin);
  }
  for (const auto& out : node.outputs) out_pins[out.name] = vesk::output_pin(out.type, "block");
  // The error names the configuration's values, e.g. "Node not found. Function_name: 'scale' prj:
  // 'p1'".
  if (node.not_found) {
    view.error = true;
    view.error_string = "Node not found. Function_name: '" + cfg["func"].get_string() +
                        "' prj: '" + cfg["prj"].get_string() + "'";
  }
  return view;
}

std::vector<vesk::config_warning> anno_func_generator::check_config() {
  vesk::annotations::block_function node = lookup();
  // The name passes through written() as a JSON string, so findings read function "limit".
  return check_node_config(cfg, node, "func", "function " + written(vesk::json(node.function.method_name)),
                           fed_inputs);
}

std::vector<std::string> anno_func_generator::get_sources() { return node_sources(lookup()); }

std::vector<std::string> anno_func_generator::get_headers() { return node_headers(lookup()); }

std::vector<std::string> anno_func_generator::get_libs() { return lookup().libs; }

void anno_func_generator::write_tick(std::ostream& os) {
  vesk::annotations::block_function node = lookup();
  const vesk::annotations::call& fn = node.function;
  // Only a call with a return target assigns its result to that target's mapping.
  if (!fn.return_to.empty()) os << find_mapping(fn.return_to) << " = ";
  os << node.nspace << fn.method_name << "(";
  // Trailing arguments the block gives no value are left to the declaration's defaults.
  const size_t count = passed_arguments(node, fn, cfg, fed_inputs);
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) os << ", ";
    const std::string& arg = fn.args[i].name;
    argument_ref ref = find_argument(node, arg);
    // Constants are tried first, then parameters; any other name is a mapped pin or the mapping's
    // error text.
    if (ref.constant != nullptr) {
      os << ref.constant->value;
    } else if (ref.parameter != nullptr) {
      // The value lives in the configuration under the parameter's name; without one the
      // default is passed, which the block's check found usable as written.
      vesk::annotations::parameter p = *ref.parameter;
      os << (gives_value(p, cfg[p.name]) ? parameter_value_text(p, cfg[p.name], os)
                                         : default_as_written(p, fn.args[i].default_val, os));
    } else {
      os << find_mapping(arg);
    }
  }
  os << ");" << std::endl;
}

}  // namespace vesk
