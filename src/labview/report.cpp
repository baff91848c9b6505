#include "labview/report.h"

#include "engine/heap.h"
#include "labview/manager.h"

namespace {

// The guard shared by report_message and report_detail.
bool may_write(uint8_t status, int32_t code, const ErrorCluster *cluster) {
  if (cluster->status != 0) return false;
  if (status != kStatusError) return cluster->code == 0 && code != 0;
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

void report_code(int32_t code, const char *name, ErrorCluster *cluster) {
  if (cluster->status != 0 || code == 0) return;
  write(kStatusError, code, cluster);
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
  const code_entry &row = engine_result_entry(result);
  report_message(row.status, row.code, name, row.message, cluster);
}

namespace {
constexpr size_t kOffsetDetailBytes = 64;
}

void report_at_offset(code_id id, const char *name, int32_t offset, ErrorCluster *cluster) {
  const code_entry &row = code_entry_of(id);
  char detail[kOffsetDetailBytes];
  lv_format_offset(detail, offset);
  report_detail(row.status, row.code, name, row.message, detail, cluster);
}

void report_compile_error(const char *name, const char *message, int32_t offset,
                          compile_fallback fallback, ErrorCluster *cluster) {
  const code_entry &row = code_entry_of(code_id::compile_failed);
  auto *detail = static_cast<char *>(heap_alloc(kOffsetDetailBytes));
  if (detail == nullptr) {
    report_detail(row.status, row.code, name,
                  fallback == compile_fallback::message ? message : nullptr, nullptr, cluster);
    return;
  }
  lv_format_offset(detail, offset);
  report_detail(row.status, row.code, name, message, detail, cluster);
  heap_free(detail);
}
