#include "labview/report.h"

#include "labview/manager.h"

namespace {

struct engine_row {
  uint8_t status;
  int32_t code;
  const char *message;
};

// Indexed by minus PCRE's result, from 0 to -33. Some codes are shared on
// purpose (-4/-5, -8/-9, -20/-21): callers have always seen them that way.
const engine_row kEngineTable[] = {
    {1, -65324, "output vector is not large enough"},
    {0, 65303, "no match"},
    {1, -65301, "null"},
    {1, -65302, "bad option"},
    {1, -65304, "the magic number was not found"},
    {1, -65304, "unknown opcode, unknown node"},
    {1, -65306, "no memory"},
    {1, -65307, "no substring"},
    {1, -65308, "match limit"},
    {1, -65308, "callout error"},
    {1, -65310, "bad utf-8"},
    {1, -65311, "bad utf-8 offset"},
    {0, 65312, "partial"},
    {1, -65313, "bad partial"},
    {1, -65314, "internal"},
    {1, -65315, "bad count"},
    {1, -65319, "item not supported"},
    {1, -65320, "condition item not supported"},
    {1, -65321, "match_limit not supported"},
    {1, -65322, "not enough workspace"},
    {1, -65323, "private output vector is not large enough"},
    {1, -65323, "recursion limit"},
    {1, -65326, "workspace limit"},
    {1, -65327, "invalid newline options"},
    {1, -65329, "invalid offset"},
    {1, -65330, "short UTF-8 sequence in subject"},
    {1, -65331, "recursion loop detected"},
    {1, -65332, "stack limit of the just in time processing reached"},
    {1, -65333, "pattern compiled in wrong mode (8 or 16 bit)"},
    {1, -65334, "pattern compiled with different endianess"},
    {1, -65336, "DFA restart check failed"},
    {1, -65337, "matching mode does not correspond to any JIT compilation mode"},
    {1, -65338, "bad length argument"},
    {1, -65339, "the requested field is not set"},
};
constexpr int32_t kEngineRows = sizeof(kEngineTable) / sizeof(kEngineTable[0]);
const engine_row kUnknownResult = {1, 42, "unknown error"};

// The guard shared by report_message and report_detail.
bool may_write(uint8_t status, int32_t code, const ErrorCluster *cluster) {
  if (cluster->status != 0) return false;
  if (status != 1) return cluster->code == 0 && code != 0;
  return true;
}

// Status and code are stored before the text is formatted, so they stand
// even when the text cannot be written.
void write(uint8_t status, int32_t code, ErrorCluster *cluster) {
  cluster->status = status;
  cluster->code = code;
}

// A cluster whose source arrives as a null (empty) string keeps its status
// and code; there is no handle to write the text into.
void format(ErrorCluster *cluster, const char *text, const char *a, const char *b, const char *c) {
  if (cluster->source != nullptr) lv_format(cluster->source, text, a, b, c);
}

}  // namespace

const char *const kLockTimeoutMessage = "registry lock timed out";

void report_code(int32_t code, const char *name, ErrorCluster *cluster) {
  if (cluster->status != 0 || code == 0) return;
  write(1, code, cluster);
  format(cluster, "%s", name, nullptr, nullptr);
}

void report_message(uint8_t status, int32_t code, const char *name, const char *message,
                    ErrorCluster *cluster) {
  if (!may_write(status, code, cluster)) return;
  write(status, code, cluster);
  format(cluster, "%s: %s", name, message, nullptr);
}

void report_detail(uint8_t status, int32_t code, const char *name, const char *message,
                   const char *detail, ErrorCluster *cluster) {
  if (!may_write(status, code, cluster)) return;
  write(status, code, cluster);
  if (message != nullptr && detail != nullptr)
    format(cluster, "%s: %s (%s)", name, message, detail);
  else if (message != nullptr)
    format(cluster, "%s: %s", name, message, nullptr);
  else if (detail != nullptr)
    format(cluster, "%s (%s)", name, detail, nullptr);
  else
    format(cluster, "%s", name, nullptr, nullptr);
}

void report_engine_result(int32_t result, const char *name, ErrorCluster *cluster) {
  const engine_row &row =
      (result <= 0 && -result < kEngineRows) ? kEngineTable[-result] : kUnknownResult;
  report_message(row.status, row.code, name, row.message, cluster);
}
