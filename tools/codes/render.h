// The library's table of codes as the guide's table of codes (Markdown) and
// as LabVIEW's error-code file (XML), so that neither is written by hand.
#pragma once

#include <cstdint>
#include <string>

std::string codes_markdown();
std::string codes_error_file();

// Whether a code is one of LabVIEW's own, which the error file leaves to
// LabVIEW's texts.
bool codes_labview_owns(int32_t code);
