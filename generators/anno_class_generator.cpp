/*
 * Generates code and editor data for a node backed by an annotated C++ class. Every public method
 * first looks up the block_class that matches the current cfg in the given block lists; no node is
 * kept between calls. From that node it derives the editor's properties, the view (pins, and an
 * "obj" member whose third field is the constructor argument text), the config warnings, and the
 * build's headers, sources and libs. write_init, write_tick and write_final then emit C++
 * statements on the instance named by members["obj"], in the order init, tick and final.
 */
#include "generators/anno_class_generator.h"

#include <filesystem>
#include <set>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "foundation/helpers.h"
#include "generators/code_text.h"
#include "generators/config_check.h"

namespace vesk {

// Callers may hold no lists. A function-local static empty set gives every lookup something to
// search instead of a null to dereference.
const vesk::annotations::block_lists& lists_or_empty(const vesk::annotations::block_lists* lists) {
  static const vesk::annotations::block_lists empty;
  return lists != nullptr ? *lists : empty;
}

// Builds one property per parameter, in declaration order. The default is wrapped as JSON, and the
// options are parsed from their stored text.
std::vector<vesk::property> parameter_properties(const vesk::annotations::block_base& node) {
  std::vector<vesk::property> props;
  for (const auto& p : node.parameters)
    props.emplace_back(p.name, p.form, vesk::json(p.default_val), vesk::json::parse(p.opts));
  return props;
}

std::vector<vesk::config_warning> check_node_config(const vesk::json& cfg, const vesk::annotations::block_base& node,
                                                    const char* name_key, const std::string& what,
                                                    const std::optional<std::set<std::string>>& fed) {
  // A node that is not found is a block error of its own; its keys cannot be told.
  if (node.not_found) return {};
  std::vector<std::string> params;
  for (const auto& p : node.parameters) params.push_back(p.name);
  // Every key the node knows must be taken before finish, or it would count as unexpected. A
  // checkbox whose value was read is taken as a checkbox; all other parameters are taken as text.
  vesk::json_reader r(cfg);
  take_text(r, name_key);
  take_text(r, "prj");
  for (const auto& p : node.parameters)
    if (p.form == "checkbox" && !p.value_unread)  // no value: the C++ value stays
      take_checkbox(r, p.name);
    else
      take_text(r, p.name);
  // The listing text is built only when finish asks for it, naming the parameters or saying there
  // are none.
  r.finish([&] {
    return params.empty() ? what + " has no parameters" : "the parameters of " + what + " are " + name_list(params);
  });
  // A value a call passes must be there, or the call would pass nothing (`f(a, )`).
  auto place = [&node](uint64_t line) {
    return node.file_name + ":" + std::to_string(line != 0 ? line : static_cast<uint64_t>(node.line_nr));
  };
  for (const auto& c : node.constants)
    if (trim(c.value).empty())
      r.findings.push_back({"Constant '" + (c.name.empty() ? c.var_name : c.name) + "' of " + what + " (" +
                                place(c.src_line) + ")",
                            "has no value: give it one with the key \"value\" (@constant: " + c.var_name +
                                "; value: ...)",
                            true});
  // What a call must pass: the block's value, else a default g++ would read as written.
  // A class's methods are passed the member instead, which holds the C++ value.
  struct passing {
    const vesk::annotations::call* c;
    size_t count;
    std::string who;
  };
  // A function block checks only as many arguments as passed_arguments says its call passes. A
  // class checks every constructor argument.
  std::vector<passing> calls;
  if (const auto* f = dynamic_cast<const vesk::annotations::block_function*>(&node))
    calls.push_back(
        {&f->function, passed_arguments(node, f->function, cfg, fed), "the call " + f->function.method_name + "()"});
  if (const auto* k = dynamic_cast<const vesk::annotations::block_class*>(&node))
    calls.push_back({&k->construct, k->construct.args.size(), "the constructor"});
  std::set<std::string> reported;
  for (const passing& c : calls)
    for (size_t i = 0; i < c.count; ++i) {
      argument_ref ref = find_argument(node, c.c->args[i].name);
      // Constants were checked above. An argument that names neither a constant nor a parameter is
      // written as a pin mapping, so it cannot go unfilled.
      if (ref.parameter == nullptr || ref.constant != nullptr) continue;
      vesk::annotations::parameter p = *ref.parameter;
      const vesk::json* value = member_value(cfg, p.name);
      const std::string& declared = c.c->args[i].default_val;
      // A warning is due only when the block gives no value and the declared default cannot be
      // written as it stands. The reported set keeps a parameter passed more than once down to one
      // warning.
      if (gives_value(p, value != nullptr ? *value : vesk::json()) ||
          !default_as_written(p, declared, std::ostringstream()).empty() || !reported.insert(p.name).second)
        continue;
      // The default shown is the declared argument default, trimmed. When that is blank, it is the
      // parameter's own default, unless its value was unread.
      const std::string def = trim(declared).empty() ? (p.value_unread ? std::string() : p.default_val) : trim(declared);
      r.findings.push_back({"Parameter '" + p.name + "' of " + what + " (" + place(p.src_line) + ")",
                            "has no value, and " + c.who + " passes it: " +
                                (def.empty() ? std::string()
                                             : "its default " + def + " names what only the header's scope knows; ") +
                                "give the block a value for it",
                            true});
    }
  return std::move(r.findings);
}

std::vector<std::string> node_headers(const vesk::annotations::block_base& node) {
  if (node.header.empty()) return {};
  return {node.header};
}

// Adds the header's same-named .cpp, when both exist, after any additional files. For example,
// header "x/pi.h" with "x/pi.cpp" present adds "x/pi.cpp".
std::vector<std::string> node_sources(const vesk::annotations::block_base& node) {
  std::vector<std::string> sources = node.additional_files;
  if (node.header.empty()) return sources;
  std::filesystem::path header(node.header);
  if (!path_exists(header)) return sources;
  std::filesystem::path source = header;
  source.replace_extension("cpp");
  if (path_exists(source)) sources.push_back(source.string());
  return sources;
}

anno_class_generator::anno_class_generator(const vesk::annotations::block_lists* lists)
    : blocks(lists) {}

vesk::annotations::block_class anno_class_generator::lookup() {
  return vesk::annotations::find_block_class(lists_or_empty(blocks), cfg);
}

std::vector<vesk::property> anno_class_generator::get_properties() {
  return parameter_properties(lookup());
}

// The view is filled from the node even when it is not found, and is then flagged with an error
// naming the class and project asked for.
vesk::view_config anno_class_generator::get_view_config() {
  vesk::annotations::block_class node = lookup();
  vesk::view_config view("no name", "auto");
  view.default_name = node.class_name;
  view.raster = node.raster;
  view.file_name = node.file_name;
  view.line_nr = node.line_nr;
  view.raster_line = node.raster_line;
  view.search_str = node.class_name + "::";
  // With class pi_controller and first tick method step, the search string is
  // "pi_controller::step". With no tick calls, it ends at "::".
  if (!node.tick_calls.empty()) view.search_str += node.tick_calls.front().method_name;

  // Fillers: a node may have thousands of pins, and the maps' own lookup is linear.
  hash_vector_filler<vesk::input_pin> in_pins(view.inputs, node.inputs.size());
  hash_vector_filler<vesk::output_pin> out_pins(view.outputs, node.outputs.size());
  for (const auto& in : node.inputs) {
    vesk::input_pin pin(in.type);
    pin.default_value = in.default_val;
    pin.is_member = in.is_member ? 1 : 0;
    pin.var_name = in.var_name;
    in_pins[in.name] = std::move(pin);
  }
  for (const auto& out : node.outputs) {
    vesk::output_pin pin(out.type, "block");
    pin.is_member = out.is_member;
    pin.var_name = out.var_name;
    out_pins[out.name] = std::move(pin);
  }

  // Constructor arguments name parameters or constants by their variable;
  // a parameter's value is kept in the configuration under its form name.
  std::string args;
  // Each argument is matched by variable name. For example, constants limit and dt with values
  // 10.0 and 0.01 give the text "10.0, 0.01". A name matching neither kind throws.
  for (size_t i = 0; i < node.construct.args.size(); ++i) {
    const std::string& arg = node.construct.args[i].name;
    if (i > 0) args += ", ";
    if (const auto* found = find_item(node.parameters, &vesk::annotations::parameter::var_name, arg)) {
      vesk::annotations::parameter p = *found;
      // A configured value is written as that value. Otherwise the declared default is written as
      // written_as allows, which may give empty text.
      args += gives_value(p, cfg[p.name]) ? parameter_value_text(p, cfg[p.name], std::ostringstream())
                                          : default_as_written(p, node.construct.args[i].default_val,
                                                               std::ostringstream());
    }
    else if (const auto* c = find_item(node.constants, &vesk::annotations::constant::var_name, arg))
      args += c->value;
    else
      throw std::runtime_error("Unable to get fetch constant: " + arg);
  }
  // The instance is declared with the C++ class, which may differ from the
  // node's display name. A class that was not found has no type.
  std::string type = node.not_found ? std::string() : node.nspace + node.class_name;
  // An empty type marks an instance that cannot be declared, because its class was not found.
  view.members["obj"] = vesk::data_member{type, "obj", args, ""};

  if (node.not_found) {
    view.error = true;
    view.error_string = "Node not found. Class name: '" + cfg["class"].get_string() + "' prj: '" +
                        cfg["prj"].get_string() + "'";
  }
  return view;
}

std::vector<vesk::config_warning> anno_class_generator::check_config() {
  vesk::annotations::block_class node = lookup();
  return check_node_config(cfg, node, "class", "class " + written(vesk::json(node.class_name)), fed_inputs);
}

std::vector<std::string> anno_class_generator::get_sources() { return node_sources(lookup()); }

std::vector<std::string> anno_class_generator::get_headers() { return node_headers(lookup()); }

std::vector<std::string> anno_class_generator::get_libs() { return lookup().libs; }

bool anno_class_generator::has_raster_interval() { return lookup().has_raster_interval_var; }

bool anno_class_generator::has_poll() {
  const vesk::annotations::block_class node = lookup();
  // Polling needs a found node whose class does not lack a poll.
  return !node.not_found && !node.lacks_poll;
}

std::string anno_class_generator::parameter_text(const vesk::annotations::parameter& p,
                                                const std::ostream& format) {
  vesk::annotations::parameter copy = p;
  // When the block gives no value, the call reads the object's member, which holds the C++ value,
  // so no value is invented.
  if (!gives_value(copy, cfg[p.name])) return members["obj"] + "." + p.var_name;
  return parameter_value_text(copy, cfg[p.name], format);
}

void anno_class_generator::write_call(const vesk::annotations::call& c,
                                      const vesk::annotations::block_class& node, std::ostream& os) {
  // A call with a return target assigns its result to that target's mapping.
  if (!c.return_to.empty()) os << find_mapping(c.return_to) << " = ";
  os << members["obj"] << "." << c.method_name << "(";
  for (size_t i = 0; i < c.args.size(); ++i) {
    if (i > 0) os << ", ";
    const std::string& arg = c.args[i].name;
    argument_ref ref = find_argument(node, arg);
    // Each argument is written as a constant's value, a parameter's text, or otherwise the mapping
    // of the pin of that name.
    if (ref.constant != nullptr)
      os << ref.constant->value;
    else if (ref.parameter != nullptr)
      os << parameter_text(*ref.parameter, os);
    else
      os << find_mapping(arg);
  }
  os << ");" << std::endl;
}

void anno_class_generator::write_init(std::ostream& os) {
  vesk::annotations::block_class node = lookup();
  const std::string& obj = members["obj"];
  // These assignments come before the init calls, so the calls see the raster interval, node name
  // and configured parameters already set.
  if (node.has_raster_interval_var) os << obj << ".raster_interval = this->interval;" << std::endl;
  if (node.has_node_name_var)
    os << obj << ".node_name = \"" << escape_cpp_string(name) << "\";" << std::endl;
  // A parameter the block gives no value is not written: the object keeps its C++ value.
  for (auto& p : node.parameters)
    if (gives_value(p, cfg[p.name]))
      os << obj << "." << p.var_name << " = " << parameter_value_text(p, cfg[p.name], os) << ";" << std::endl;
  for (const auto& c : node.init_calls) write_call(c, node, os);
}

void anno_class_generator::write_tick(std::ostream& os) {
  vesk::annotations::block_class node = lookup();
  // Only inputs not marked as members are copied in before the tick calls. Only outputs not marked
  // as members are copied out after them, so outputs read what the calls left.
  for (const auto& in : node.inputs)
    if (!in.is_member)
      os << members["obj"] << "." << in.var_name << " = " << inputs[in.name] << ";" << std::endl;
  for (const auto& c : node.tick_calls) write_call(c, node, os);
  for (const auto& out : node.outputs)
    if (!out.is_member)
      os << outputs[out.name] << " = " << members["obj"] << "." << out.var_name << ";" << std::endl;
}

void anno_class_generator::write_final(std::ostream& os) {
  vesk::annotations::block_class node = lookup();
  // Final calls take their arguments the same way as the other calls, through write_call.
  for (const auto& c : node.final_calls) write_call(c, node, os);
}

}  // namespace vesk
