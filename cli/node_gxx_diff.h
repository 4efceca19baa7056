#pragma once
// The differential run of node headers: vesk-cli builds a project of generated headers
// (one block per node, no value given to any parameter) and a runtime whose build is a
// g++ probe of the generated model sources; the probe prints every member of every
// block's object next to the same member of an object g++ made alone (and every argument
// of every function call next to what g++'s own default arguments give), and the run
// compares them.

#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "cli/node_header_gen.h"

namespace gxx_diff {

/// One member whose value (or pin type) the model got wrong without a word at its line.
struct difference {
  std::string file;      ///< the header, "h0007.h"
  std::string member;    ///< the member or argument ("-" for the whole block)
  std::string form;      ///< the forms that wrote it
  std::string expected;  ///< what g++ gives
  std::string got;       ///< what the generated model gives, or why it gave nothing
};

/// The counts and findings of one run.
struct summary {
  size_t headers = 0;     ///< nodes built
  size_t members = 0;     ///< members and arguments compared
  size_t equal = 0;       ///< the same value as g++'s
  size_t loud = 0;        ///< different, but vesk-cli named the header line
  std::vector<difference> silent;  ///< different without a word, or g++ stopped on generated code
  std::map<std::string, size_t> silent_by_form;  ///< silent differences per form
};

/// The probe's source for the nodes of one batch, block i being nodes[i] ("b<i>");
/// `block_lines` gets each block's first and last line in it.
std::string probe_source(const std::vector<const node_case*>& nodes, const std::vector<size_t>& blocks,
                         std::map<size_t, std::pair<int, int>>& block_lines);

/// Builds `nodes` in batches of `batch` headers under `root` (a fresh folder) with the
/// vesk-cli at `program`, and compares. `log` gets the details of every finding.
summary run(const std::vector<node_case>& nodes, const std::filesystem::path& root,
            const std::filesystem::path& program, size_t batch, std::string& log);

}  // namespace gxx_diff
