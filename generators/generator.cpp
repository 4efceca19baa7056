/*
 * Base behaviour for block generators. set_config stores the configuration and fills in the
 * default of each property that get_properties lists, which a derived generator may override.
 * set_mappings and set_name record the names the writers use. The remaining hooks return empty
 * lists, false or "auto", or write nothing, except the tick writer, which emits a placeholder
 * line. find_mapping searches the three name maps in a fixed order.
 */
#include "generators/generator.h"

#include <utility>

namespace vesk {

generator::generator() = default;
generator::~generator() = default;

void generator::set_config(vesk::json config) {
  cfg = std::move(config);
  // Virtual on purpose: a derived list may depend on the configuration just stored.
  std::vector<vesk::property> props = get_properties();
  // A key is filled only when it is absent, so if two properties share a key, the first one's
  // default wins.
  for (const auto& p : props) {
    // contains() turns null into an object and throws the type error for
    // anything that cannot hold members.
    if (!cfg.contains(p.key)) cfg[p.key] = p.def;
  }
}

void generator::set_mappings(vesk::generator_mappings mappings) {
  // Each map is copied out of the by-value argument, so an empty map in the argument clears the
  // previous block's names.
  inputs = mappings.inputs;
  members = mappings.members;
  outputs = mappings.outputs;
}

void generator::set_fed_inputs(std::optional<std::set<std::string>> fed) { fed_inputs = std::move(fed); }

std::vector<vesk::property> generator::get_properties() { return {}; }
std::vector<std::string> generator::get_sources() { return {}; }
std::vector<std::string> generator::get_headers() { return {}; }
std::vector<std::string> generator::get_include_dirs() { return {}; }
std::vector<std::string> generator::get_libs() { return {}; }

void generator::set_name(std::string node_name) { name = node_name; }

void generator::write_init(std::ostream&) {}
void generator::write_tick(std::ostream& os) { os << "// function: override me" << std::endl; }
void generator::write_final(std::ostream&) {}

std::string generator::get_output_type() { return "auto"; }
bool generator::has_raster_interval() { return false; }

bool generator::has_poll() { return false; }
std::vector<vesk::config_warning> generator::check_config() { return {}; }

std::string generator::find_mapping(const std::string& key) const {
  // Order settles ties: a name held by both inputs and outputs resolves to the inputs' variable.
  for (const auto* m : {&inputs, &members, &outputs}) {
    auto it = m->find(key);
    if (it != m->end()) return it->second;
  }
  // The error text comes back as an ordinary string rather than an exception, so a writer that
  // uses it puts this text into the generated code.
  return "Error: mapping not found";
}

}  // namespace vesk
