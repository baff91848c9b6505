// The library's tables as the guide's tables (Markdown) and, for the codes,
// as LabVIEW's error-code file (XML), so that none is written by hand.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

std::string codes_markdown();
std::string codes_error_file();

// Whether a code is one of LabVIEW's own, which the error file leaves to
// LabVIEW's texts.
bool codes_labview_owns(int32_t code);

// The node reference: each exported function's parameters as the header
// declares them, and the dialog's settings for each.
struct node_parameter {
  std::string name;
  std::string c_type;
};
struct node_prototype {
  std::string name;
  std::string returns;
  std::vector<node_parameter> parameters;
};
std::vector<node_prototype> node_prototypes();
std::string nodes_markdown();

// The option table: PCRE's options and the library's flags, with who takes
// them.
struct option_value {
  std::string name;
  uint32_t value;
  bool compile, match, dfa;
};
std::vector<option_value> option_values();
std::string options_markdown();
