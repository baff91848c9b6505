// The only writers of an ErrorCluster. Entry points decide what to report;
// these decide whether it may be written: an error already in the cluster is
// never overwritten, an error replaces a warning, and a warning goes only
// into a clean cluster.
#pragma once

#include <cstdint>

#include "zorvat.h"

// Always an error with the bare name, also for positive (manager) codes;
// code 0 writes nothing.
void report_code(int32_t code, const char *name, ErrorCluster *cluster);

// "name: message". status 1 is an error, anything else a warning.
void report_message(uint8_t status, int32_t code, const char *name, const char *message,
                    ErrorCluster *cluster);

// "name: message (detail)", "name: message", "name (detail)" or "name",
// by which of message and detail are given.
void report_detail(uint8_t status, int32_t code, const char *name, const char *message,
                   const char *detail, ErrorCluster *cluster);

// PCRE's result code through the library's table of codes and messages.
void report_engine_result(int32_t result, const char *name, ErrorCluster *cluster);

// The message used when the registry lock could not be obtained in time.
extern const char *const kLockTimeoutMessage;
