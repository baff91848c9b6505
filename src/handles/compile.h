// The compile behind every function that makes a handle: the pattern
// compiled (and studied), its record built and registered.
#pragma once

#include <cstdint>

#include "zorvat.h"

struct compile_request {
  const char *name;  // the function reported as the source
  int32_t flags;     // library flags
  int32_t options;   // PCRE compile options
  bool study;
};

// Writes the new handle to *handle_out and returns true; on failure reports
// under request.name and returns false, *handle_out left as each failure
// documents it. An error already in the cluster: nothing is written.
bool compile_pattern(const compile_request &request, zorvat_handle *handle_out,
                     StringHandle pattern, ErrorCluster *cluster);
