// One class per raster, derived from vesk::rt::raster: a member per block variable, and
// the init_tick, tick and final bodies in which the blocks run in their order.
#include <algorithm>
#include <cctype>
#include <iostream>
#include <unordered_set>

#include "compiler/compiler.h"
#include "compiler/rasters.h"
#include "foundation/bt_exception.h"
#include "foundation/helpers.h"
#include "foundation/log_place.h"

namespace vesk {

namespace {

// Finds `c.pin` among the outputs of the block the connection is bound to. Returns null when the
// connection is unbound or that block has no such output.
const output_pin* source_pin(const node_connection& c) {
  return c.bound != nullptr ? c.bound->output_pins.find(c.pin) : nullptr;
}

// The mapped variable name of that output, or an empty string when source_pin finds none.
std::string source_var(const node_connection& c) {
  const output_pin* p = source_pin(c);
  return p != nullptr ? p->mapped_name : std::string();
}

// Joins block and pin with a dot, turns every "__" into ".", and strips a leading "shared.". For
// example, block "sub__b" with pin "out" gives "sub.b.out".
std::string display_name(const std::string& block, const std::string& pin) {
  std::string name = replace_all(block + "." + pin, "__", ".");
  return starts_with(name, "shared.") ? name.substr(7) : name;
}

/// Counts a reader of a fifo or add transition; a second reader anywhere is refused,
/// since the read empties (resets) the transition's data.
void count_reader(compiler_node& rt, const std::string& behavior) {
  // Readers are counted only while init_tick is written. Since write_tick_body runs once per flag,
  // each reader is counted exactly once.
  if (++rt.read_count > 1)
    throw_bt_exception(log_place::placed("[" + rt.name + "]: rate transitions of type '" + behavior +
                                         "' can only be connected once because of its reset behavior. You can use an "
                                         "expression to copy its output."));
}

}  // namespace

// Writes `r`.h and `r`.cpp for one raster. The header declares a member for each block variable.
// The source holds the constructor, poll and init for asynchronous rasters, and the init_tick,
// tick and final bodies, with blocks visited in the order of `ordered`.
void compiler::write_raster_class(const std::string& r, const node_list& ordered) {
  // A name starting with 'r', such as "r10ms", marks a periodic raster whose interval
  // parse_interval reads from the name; any other name is asynchronous.
  const bool periodic = !r.empty() && r[0] == 'r';
  std::string rup = r;
  std::transform(rup.begin(), rup.end(), rup.begin(), [](unsigned char c) { return std::toupper(c); });
  // The raster's index becomes the third field of every signal entry it exports; the tests show
  // the first raster as 0 and the second as 1.
  const std::string index = std::to_string(find_raster_index(r));

  // An asynchronous raster has no fixed interval, so any block whose generator has a
  // raster_interval is refused there.
  if (!periodic) {
    for (const auto& n : ordered)
      if (configured_generator(*n)->has_raster_interval())
        throw_bt_exception(n->name + ": node has member raster_interval but is called in a asynchronous raster." +
                           (n->place.empty() ? "" : " in " + n->place));
  }

  src_stream& h = files[r + ".h"];
  reset_stream(h);
  h << "#ifndef VESK_CODE_GEN_" << rup << "_H_" << std::endl
    << "#define VESK_CODE_GEN_" << rup << "_H_ VESK_CODE_GEN_" << rup << "_H_" << std::endl
    << std::endl
    << "#include \"./parameters_and_shared_data.h\"" << std::endl
    << std::endl
    << "class " << r << ": public vesk::rt::raster {" << std::endl
    << "public:" << std::endl;
  indent(h, 2);
  h << std::endl << "shared_data& shared;" << std::endl << "parameter_data& parameter;" << std::endl << std::endl;

  // Keeps signal_entries and signal_places in step: the entry and the block's place are pushed at
  // the same position.
  auto add_signal = [&](const std::string& display, const std::string& var, const std::string& place) {
    signal_entries.push_back("{ \"" + display + "\", instance_" + r + "." + var + ", " + index + " }");
    signal_places.push_back(place);
  };

  const std::string header_name = r + ".h";
  const std::string source_name = r + ".cpp";
  for (const auto& n : ordered) {
    // Parameters live in parameter_data and are read through it, so they get no raster member.
    if (n->is_base("parameter")) continue;
    block_span span(block_lines, header_name, h, n->place);
    // A delay gets no input members: its input is copied straight into its "mem" member.
    if (!n->is_base("delay")) {
      for (auto& in : n->input_pins) {
        input_pin& pin = in.value;
        // Pins marked is_member declare nothing here, but they are still exported as signals
        // below.
        if (!pin.is_member) {
          auto conn = n->inputs.find(in.key);
          auto def = n->default_values.find(in.key);
          std::string def_text = def != n->default_values.end() ? def->second : std::string();
          // The type is chosen as follows. A declared type is used with the default in braces. An
          // "auto" input that is connected takes its source's declared type. An unconnected one
          // becomes decltype of its default, assigned plainly, and with no default it becomes a
          // double.
          if (pin.type != "auto") {
            h << pin.type << " " << pin.mapped_name << " = {" << def_text << "};" << std::endl;
          } else if (conn != n->inputs.end()) {
            const output_pin* src = source_pin(conn->second);
            // A member cannot be declared "auto": take the source's declared type.
            std::string type = src != nullptr && src->type != "auto" ? src->type
                                                                    : "decltype(" + source_var(conn->second) + ")";
            h << type << " " << pin.mapped_name << " = {" << def_text << "};" << std::endl;
          } else {
            // Only a note on standard output; generation goes on.
            std::cout << "not connected input: " << shown_name(n->name) << "." << in.key << " " << std::endl;
            if (!def_text.empty())
              h << "decltype(" << def_text << ") " << pin.mapped_name << " = " << def_text << ";" << std::endl;
            else
              h << "double " << pin.mapped_name << " = {};" << std::endl;
          }
        }
        add_signal(display_name(n->name, in.key), pin.mapped_name, n->place);
      }
    }
    // Each member copy is declared under the mapped name of the member with the same key,
    // initialised with its init_value.
    for (auto& m : n->member_copy)
      h << m.value.type << " " << n->members[m.key].mapped_name << " = {" << m.value.init_value << "};" << std::endl;
    for (auto& out : n->output_pins) {
      output_pin& pin = out.value;
      if (!pin.is_member) {
        // The resolved type is written back into the pin, so everything later that reads pin.type
        // sees the concrete type and not "auto".
        if (pin.type == "auto") {
          pin.type = configured_generator(*n)->get_output_type();
          if (pin.type == "auto") pin.type = "double";  // nothing says more; never an auto member
        }
        h << pin.type << " " << pin.mapped_name << ";" << std::endl;
      }
      add_signal(display_name(n->name, out.key), pin.mapped_name, n->place);
    }
  }

  // Subsystem ports fed from this raster are exported under their outer name too.
  std::unordered_set<const compiler_node*> in_raster;
  for (const auto& n : ordered) in_raster.insert(n.get());
  // Each raw source "node.pin" is split at its last dot, so "sub__b.out" gives node "sub__b" and
  // pin "out". It is skipped when there is no dot, the dot comes first, the node is unknown, or
  // the node runs in another raster.
  for (const auto& [display, raw] : signal_sources) {
    size_t dot = raw.rfind('.');
    if (dot == std::string::npos || dot == 0) continue;
    auto it = nodes.find(raw.substr(0, dot));
    if (it == nodes.end() || in_raster.count(it->second.get()) == 0) continue;
    if (const output_pin* pin = it->second->output_pins.find(raw.substr(dot + 1)))
      add_signal(display, pin->mapped_name, it->second->place);
  }

  h << std::endl;
  src_stream& s = files[r + ".cpp"];
  reset_stream(s);
  s << "#include \"./" << r << ".h\"" << std::endl << std::endl;
  s << r << "::" << r << "(shared_data& s, parameter_data& p):shared(s), parameter(p){" << std::endl;
  indent(s, 2);
  s << "name = \"" << r << "\";" << std::endl;
  // The interval and is_sync are set only for periodic rasters; an asynchronous one is paced by
  // poll.
  if (periodic) {
    s << "interval = vesk::time::ns(" << parse_interval(r) << "ULL);" << std::endl;
    s << "is_sync = true;" << std::endl;
  }
  indent(s, -2);
  s << "};" << std::endl << std::endl;

  if (!periodic) {
    h << "virtual vesk::time poll();" << std::endl << "virtual void init();" << std::endl;
    s << "vesk::time " << r << "::poll(){" << std::endl;
    indent(s, 2);
    bool has_source = false;
    // Each source block writes its own return statement, so the first source in `ordered` is the
    // one whose poll is returned.
    for (const auto& n : ordered) {
      if (!n->raster_source) continue;
      has_source = true;
      block_span span(block_lines, source_name, s, n->place);
      s << "return " << n->members["obj"].mapped_name << ".poll();" << std::endl;
    }
    // An asynchronous raster cannot be polled without a source block, so it is refused.
    if (!has_source) throw_bt_exception(log_place::placed("Raster " + r + " has nodes but no source nodes."));
    indent(s, -2);
    s << "} // poll() " << std::endl << std::endl;
    s << "void " << r << "::init(){" << std::endl;
    indent(s, 2);
    // Only source blocks run init code here; the other blocks run theirs in init_tick.
    for (const auto& n : ordered) {
      if (!n->raster_source) continue;
      block_span span(block_lines, source_name, s, n->place);
      configured_generator(*n)->write_init(s);
    }
    indent(s, -2);
    s << "} // init() " << std::endl << std::endl;
  }

  h << "virtual void init_tick();" << std::endl
    << "virtual void tick();" << std::endl
    << "virtual void final();" << std::endl
    << std::endl
    << r << "(shared_data& s, parameter_data& p);" << std::endl;
  indent(h, -2);
  h << "}; // class " << r << std::endl << "#endif // VESK_CODE_GEN_" << rup << "_H_" << std::endl;

  // init_tick and tick share one body writer and differ only in the flag.
  s << "void " << r << "::init_tick(){" << std::endl;
  indent(s, 2);
  write_tick_body(r, ordered, true);
  indent(s, -2);
  s << "} // init_tick()" << std::endl << std::endl;
  s << "void " << r << "::tick(){" << std::endl;
  indent(s, 2);
  write_tick_body(r, ordered, false);
  indent(s, -2);
  s << "} // tick() " << std::endl << std::endl;
  s << "void " << r << "::final(){" << std::endl;
  indent(s, 2);
  // Every block writes its final code, in run order.
  for (const auto& n : ordered) {
    block_span span(block_lines, source_name, s, n->place);
    configured_generator(*n)->write_final(s);
  }
  indent(s, -2);
  s << "} // final()" << std::endl << std::endl;
}

// Appends to `r`.cpp in five passes: reads of rate transitions, reads of parameters, the blocks'
// own code, delay stores, and writes into rate transitions. Reads come before the block code and
// writes after it, so a tick consumes what was there at its start and publishes what it computed.
// Delays store only after every block has run, so each delay's output this tick is the value
// stored last tick.
void compiler::write_tick_body(const std::string& r, const node_list& ordered, bool init) {
  const std::string source_name = r + ".cpp";
  src_stream& s = files[source_name];

  // Reads of rate transitions.
  for (const auto& n : ordered) {
    if (n->is_base("delay")) continue;
    // A second reader is refused where it stands.
    log_place at(n->place);
    block_span span(block_lines, source_name, s, n->place);
    for (auto& [pin, c] : n->inputs) {
      compiler_node* rt = c.bound.get();
      if (rt == nullptr || !rt->is_base("rt")) continue;
      // `x` is the reader's input member and `v` the shared member of the rate transition.
      const std::string x = n->input_pins[pin].mapped_name;
      const std::string v = "shared." + rt->members["rt"].mapped_name;
      const std::string behavior = rt_behavior(*rt);
      // Fifo and add transitions are read and reset under their lock. The reset value is the held
      // default, an empty fifo, or the start_value; an add transition with start value 5 is set
      // back to { 5 }.
      if (behavior == "fifo" || behavior == "add") {
        if (init) count_reader(*rt, behavior);
        // init_tick runs the reader's init code, not its tick: what it took there would
        // reach no tick and be lost, so it stays for the first tick.
        if (init && !n->raster_source) continue;
        s << v << ".lock.lock();" << std::endl << x << " = " << v << ".data;" << std::endl;
        const std::string held = unconnected_in_default(*rt);
        if (!held.empty())  // nothing writes it: each read hands on the default again
          s << v << ".data = { " << held << " };" << std::endl;
        else if (behavior == "fifo")
          s << v << ".data.clear();" << std::endl;
        else
          s << v << ".data" << " = { " << rt->cfg["start_value"] << " };" << std::endl;
        s << v << ".lock.unlock();" << std::endl;
      } else {
        // Any other behavior reads through get().
        s << x << " = " << v << ".get();" << std::endl;
      }
    }
  }

  // Reads of parameters.
  for (const auto& n : ordered) {
    block_span span(block_lines, source_name, s, n->place);
    for (auto& [pin, c] : n->inputs) {
      if (c.bound == nullptr || !c.bound->is_base("parameter")) continue;
      // The input takes the parameter's current value through get() on its output variable.
      s << n->input_pins[pin].mapped_name << " = " << source_var(c) << ".get();" << std::endl;
    }
  }

  // The blocks' own code.
  for (const auto& n : ordered) {
    block_span span(block_lines, source_name, s, n->place);
    std::shared_ptr<vesk::generator> gen = configured_generator(*n);
    if (!n->is_base("delay")) {
      // The pins found by name: a block may have many.
      hash_vector_filler<input_pin> input_pins(n->input_pins);
      for (auto& [pin, c] : n->inputs) {
        // Inputs fed by rate transitions or parameters were already assigned in the passes above.
        if (c.bound != nullptr && (c.bound->is_base("rt") || c.bound->is_base("parameter"))) continue;
        s << input_pins[pin].mapped_name << " = " << source_var(c) << "; //  " << c.node << "." << c.pin
          << std::endl;
      }
    }
    // In init_tick, a block that is neither a source nor a delay gets the defaults of its
    // unconnected inputs assigned before its init code runs. Names come from get_mappings, and
    // empty defaults are skipped.
    if (init && !n->raster_source && !n->is_base("delay")) {
      vesk::generator_mappings names = n->get_mappings();
      for (auto& in : n->input_pins) {
        if (n->inputs.count(in.key) != 0) continue;
        auto def = n->default_values.find(in.key);
        if (def != n->default_values.end() && !def->second.empty())
          s << names.inputs[in.key] << " = " << def->second << ";" << std::endl;
      }
    }
    // In init_tick, source blocks run their tick code, so their outputs are computed there; all
    // other blocks run only their init code.
    if (init && !n->raster_source)
      gen->write_init(s);
    else
      gen->write_tick(s);
  }

  // Delays store their input for the next tick. In init_tick only the outputs of
  // source blocks are computed (they run their tick code there), so only those are
  // stored; anything else would overwrite the start value with a value never computed.
  for (const auto& n : ordered) {
    if (!n->is_base("delay")) continue;
    block_span span(block_lines, source_name, s, n->place);
    for (auto& [pin, c] : n->inputs) {
      // In init_tick, a delay stores only when its input comes from a source block; otherwise
      // nothing is written and the delay keeps its start value.
      if (init && (c.bound == nullptr || !c.bound->raster_source)) continue;
      s << n->members["mem"].mapped_name << " = " << source_var(c) << "; //  " << c.node << "." << c.pin << std::endl;
    }
    // An unconnected input with a default stores the default, from the first tick on,
    // so that the start value is still the first output.
    const std::string def = unconnected_in_default(*n);
    // The default is stored only in tick, so init_tick leaves the start value as the first output.
    if (!init && !def.empty()) s << n->members["mem"].mapped_name << " = " << def << "; //  default" << std::endl;
  }

  // Writes into rate transitions, under the same rule for init_tick.
  for (const auto& n : ordered) {
    // In init_tick only source blocks have computed outputs, so only they write into rate
    // transitions.
    if (init && !n->raster_source) continue;
    block_span span(block_lines, source_name, s, n->place);
    for (auto& out : n->output_pins) {
      for (auto& c : out.value.consumers) {
        compiler_node* rt = c.bound.get();
        if (rt == nullptr || !rt->is_base("rt")) continue;
        const std::string v = "shared." + rt->members["rt"].mapped_name;
        const std::string& y = out.value.mapped_name;
        const std::string behavior = rt_behavior(*rt);
        // A fifo appends and an add accumulates, both under the lock; every other behavior uses
        // set().
        if (behavior == "fifo")
          s << v << ".lock.lock();" << std::endl
            << v << ".data.push_back( " << y << " );" << std::endl
            << v << ".lock.unlock();" << std::endl;
        else if (behavior == "add")
          s << v << ".lock.lock();" << std::endl << v << ".data += " << y << ";" << std::endl << v << ".lock.unlock();" << std::endl;
        else
          s << v << ".set(" << y << ");" << std::endl;
      }
    }
  }
}

}  // namespace vesk
