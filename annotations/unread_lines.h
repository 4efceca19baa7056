#pragma once
// Lines naming what the reader does not take from a class body, so that nothing g++
// reads there is silently no pin: a second declaration on a line, a member a macro
// declares, a type alone on its line, and members the model could not set.

#include <string>
#include <string_view>

#include "annotations/declaration_grammar.h"
#include "annotations/parser_state.h"

namespace vesk::annotations {

/// Names the code after a member declaration's ";" (`rest`), which is not read.
void report_second_declaration(std::string_view rest, const std::string& file_name, unsigned long line_nr);

/// Names a type alone on its line (`text`) that is not read with the next line.
void report_lone_type(std::string_view text, const std::string& file_name, unsigned long line_nr);

/// When `clean` (a line without comments, from `p`) that declares nothing the reader knows
/// looks like a macro declaring members (a macro of the file, or `NAME(...)` that is no
/// constructor of `class_name`), names it and returns true.
bool report_macro_line(std::string_view clean, size_t p, const parser_state& state, const std::string& class_name,
                       const std::string& file_name, unsigned long line_nr);

/// Why a member of an automatic class cannot be the pin its name asks for (an input or
/// parameter the model sets, or any pin of a C array); empty when it can.
std::string unsettable_reason(const decl_part& d, bool is_output);

/// Names the member `d` of an automatic class that is no pin for `reason`.
void report_no_pin(const decl_part& d, const std::string& reason, const std::string& file_name,
                   unsigned long line_nr);

}  // namespace vesk::annotations
