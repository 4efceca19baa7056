// "parameters_and_shared_data.h": runtime includes, the headers every block needs, the
// shared data of the rate transitions and the parameters; and the block files of the
// compile information.
#include <algorithm>
#include <filesystem>

#include "compiler/compiler.h"
#include "foundation/bt_exception.h"
#include "foundation/helpers.h"

namespace vesk {

namespace {

// Sorts the list byte-wise and then drops adjacent duplicates, so each entry appears once; for
// example {"b", "a", "b"} becomes {"a", "b"}.
void sort_unique(std::vector<std::string>& list) {
  std::sort(list.begin(), list.end());
  list.erase(std::unique(list.begin(), list.end()), list.end());
}

// Adds every element of `from` at the end of `to`, keeping their order.
void append(std::vector<std::string>& to, const std::vector<std::string>& from) {
  to.insert(to.end(), from.begin(), from.end());
}

/// The part of `path` below the workspace folder, or "" when it lies outside (the
/// folder must be followed by a separator and something after it).
std::string below_workspace(const std::string& path, const std::string& workspace) {
  // A path must be longer than the workspace plus one separator. With workspace "/w", the path
  // "/w/h" (4 characters, more than 3) goes on, while "/w/" is outside.
  if (workspace.empty() || path.size() <= workspace.size() + 1) return std::string();
  // The prefix must match and be followed by '/'. So with workspace "/w", the sibling "/w2/x"
  // counts as outside even though it starts with the same text.
  if (path.compare(0, workspace.size(), workspace) != 0 || path[workspace.size()] != '/') return std::string();
  return path.substr(workspace.size() + 1);
}

}  // namespace

// Rewrites the shared header from scratch. Headers, sources and libraries are gathered from every
// block's generator and the model's type entries, then de-duplicated and recorded in compile_info.
// After that come one shared_data member for each rate transition and one parameter_data member
// for each parameter.
void compiler::write_parameters_header() {
  src_stream& os = files["parameters_and_shared_data.h"];
  reset_stream(os);
  os << "#ifndef VESK_CODE_GEN_PARAM_AND_SHARED_H_" << std::endl
     << "#define VESK_CODE_GEN_PARAM_AND_SHARED_H_ VESK_CODE_GEN_PARAM_AND_SHARED_H_" << std::endl
     << std::endl
     << "#include <cstdint>" << std::endl
     << "#include <cmath>" << std::endl
     << "#include <string>" << std::endl
     << "#include <vesk/rt/shared_data.h>" << std::endl
     << "#include <vesk/rt/model.h>" << std::endl
     << "#include <vesk/rt/raster.h>" << std::endl
     << "#include <vesk/serialize.h>" << std::endl
     << std::endl;

  // Blocks of the same kind contribute the same entries, which is why sort_unique runs before
  // anything is written.
  std::vector<std::string> headers, sources, libs;
  for (auto& [name, n] : nodes) {
    std::shared_ptr<vesk::generator> gen = configured_generator(*n);
    append(headers, gen->get_headers());
    append(sources, gen->get_sources());
    append(libs, gen->get_libs());
  }
  // Each type's "header" is trimmed before use. An entry that comes out empty adds nothing, so a
  // blank, null or missing header is skipped.
  if (model.is_object()) {
    vesk::json& types = model["types"];
    for (auto it = types.begin(); it != types.end(); ++it) {
      vesk::json& header = (*(*it).value)["header"];
      std::string text = header.trim().get_string();
      if (!text.empty()) headers.push_back(text);
    }
  }
  sort_unique(headers);
  sort_unique(sources);
  sort_unique(libs);

  // The workspace is the folder holding reference_base. Headers below it are included as
  // "../ws/<rest>" and listed as "ws/<rest>"; all others are included as <h> and listed unchanged.
  const std::string workspace = std::filesystem::path(reference_base).parent_path().string();
  for (const std::string& h : headers) {
    std::string rest = below_workspace(h, workspace);
    if (!rest.empty()) {
      compile_info["headers"].push_back("ws/" + rest);
      os << "#include \"../ws/" << rest << "\"" << std::endl;
    } else {
      compile_info["headers"].push_back(h);
      os << "#include <" << h << ">" << std::endl;
    }
  }
  for (const std::string& s : sources) {
    std::string rest = below_workspace(s, workspace);
    compile_info["sources"].push_back(rest.empty() ? s : "ws/" + rest);
  }
  // Libraries are listed as given, with no workspace mapping.
  for (const std::string& l : libs) compile_info["libs"].push_back(l);
  os << std::endl;

  os << "struct shared_data{" << std::endl;
  indent(os, 2);
  for (auto& [name, n] : nodes) {
    if (!n->is_base("rt")) continue;
    block_span span(block_lines, "parameters_and_shared_data.h", os, n->place);
    vesk::json& cfg = n->cfg;
    vesk::json data_type = cfg["data_type"];
    vesk::json start = cfg["start_value"];
    // Both values are compared after trimming, so " std::string" with "0 " is refused too.
    if (data_type.trim() == "std::string" && start.trim() == "0")
      throw_bt_exception("[" + name + "]: initalizing std::string with 0 leads to segmentation fault. You may want to "
                         "change the start_value to \"\"." + (n->place.empty() ? "" : " in " + n->place));
    os << "vesk::shared_data<" << cfg["data_type"] << "> " << n->members["rt"].mapped_name;
    // The default of an unconnected input, when there is one, is the value the transition holds
    // from the start; a fifo wraps it in an extra pair of braces. A fifo without such a default is
    // declared with no initializer, and any other behavior starts from its start_value.
    const std::string held = unconnected_in_default(*n);
    if (!held.empty())  // nothing writes it: it holds its default from the start
      os << " = { " << (rt_behavior(*n) == "fifo" ? "{ " + held + " }" : held) << " };" << std::endl;
    else if (rt_behavior(*n) == "fifo")
      os << ";" << std::endl;
    else
      os << " = { " << cfg["start_value"] << " };" << std::endl;
  }
  indent(os, -2);
  os << "}; // shared_data" << std::endl << std::endl;

  os << "struct parameter_data{" << std::endl;
  indent(os, 2);
  for (auto& [name, n] : nodes) {
    if (!n->is_base("parameter")) continue;
    block_span span(block_lines, "parameters_and_shared_data.h", os, n->place);
    // The member takes the block's own name, not a mapped name, and its initializer is the
    // "default" text as given.
    os << "vesk::rt::parameter<" << n->cfg["data_type"] << "> " << name << " = {" << n->cfg["default"] << "};"
       << std::endl;
  }
  indent(os, -2);
  os << "}; // parameter_data" << std::endl << std::endl;
  os << "#endif // VESK_CODE_GEN_PARAM_AND_SHARED_H_" << std::endl;
}

}  // namespace vesk
