// The only writers of an ErrorCluster. Entry points decide what to report;
// these decide whether it may be written: an error already in the cluster is
// never overwritten, an error replaces a warning, and a warning goes only
// into a clean cluster. Codes, statuses and messages come from the one
// table in engine/codes.h.
#pragma once

#include <cstdint>

#include "engine/codes.h"
#include "zorvat.h"

// Always an error with the bare name, also for positive (manager) codes;
// code 0 writes nothing.
void report_code(int32_t code, const char *name, ErrorCluster *cluster);

// "name: message". kStatusError is an error, anything else a warning.
void report_message(uint8_t status, int32_t code, const char *name, const char *message,
                    ErrorCluster *cluster);

// "name: message (detail)", "name: message", "name (detail)" or "name",
// by which of message and detail are given.
void report_detail(uint8_t status, int32_t code, const char *name, const char *message,
                   const char *detail, ErrorCluster *cluster);

// PCRE's result code through the table's rows for PCRE's results.
void report_engine_result(int32_t result, const char *name, ErrorCluster *cluster);

// A row of the table: its status, code and message, under `name`.
inline void report(code_id id, const char *name, ErrorCluster *cluster) {
  const code_entry &row = code_entry_of(id);
  report_detail(row.status, row.code, name, row.message, nullptr, cluster);
}

// A row whose message only PCRE can give.
inline void report(code_id id, const char *name, const char *message, ErrorCluster *cluster) {
  const code_entry &row = code_entry_of(id);
  report_message(row.status, row.code, name, message, cluster);
}

// A row with "(offset N)" after its message, the detail formatted on the
// stack.
void report_at_offset(code_id id, const char *name, int32_t offset, ErrorCluster *cluster);

// A failed compile: "name: PCRE's message (offset N)", the detail formatted
// into a 64-byte buffer from the library's heap and freed after the report.
// False, with nothing written, when the heap has no room for it: each
// compiling function then reports its own short form.
bool report_compile_error(const char *name, const char *message, int32_t offset,
                          ErrorCluster *cluster);
