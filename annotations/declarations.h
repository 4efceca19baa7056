#pragma once
// Applying lines of C++ to a parse: a line completes what an annotation announced,
// names a node's class, opens a namespace or builds a whole automatic node. What is not
// recognised is ignored; nothing here fails.

#include <string>

#include "annotations/declaration_grammar.h"
#include "annotations/parser_state.h"

namespace vesk::annotations {

/// Reads one line of C++ code and applies it to `state`: names the class of a class
/// node, completes announced pins and calls, opens namespaces and builds automatic
/// nodes. `line_nr` goes into the source line of new pins and into messages,
/// `file_name` only into messages.
void parse_cpp_line(std::string line, unsigned long line_nr, parser_state& state,
                    const std::string& file_name);

/// Ends the code lines of a parse (or of an automatic class body): a declaration still
/// waiting for the rest of its argument list is named with its first line, and its node
/// fails verification.
void finish_cpp_lines(parser_state& state, const std::string& file_name);

/// Ends the re-read of an automatic class body ending on `line_nr`: finish_cpp_lines,
/// and a class with outputs but no tick the model could call is named.
void finish_auto_class(parser_state& state, const std::string& file_name, unsigned long line_nr);

}  // namespace vesk::annotations
