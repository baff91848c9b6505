// Retrieval from a record the caller already holds, so that a name lookup
// and the retrieval it leads to read one and the same match: a match on the
// handle from another thread cannot come between them.
#pragma once

#include <cstdint>

#include "captures/cut.h"
#include "zorvat.h"

struct pattern_record;

// zorvat_get_substring_by_index's work after its handle check, reported
// under its name.
void substring_of_record(const pattern_record *record, int32_t index, StringHandle substring,
                         ErrorCluster *error);

// zorvat_get_substring_by_index_ba's work after its handle check.
void split_of_record(const pattern_record *record, int32_t index, split_outputs out,
                     ErrorCluster *error);
