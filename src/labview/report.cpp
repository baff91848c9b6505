#include "labview/report.h"

#include <cstddef>

#include "engine/heap.h"
#include "labview/manager.h"

namespace {

// Gives a cluster whose source arrived as a null (empty) string a handle of
// its own, as LabVIEW would for any string it grows. The field is reached
// by its offset: in the 32-bit layout it is not aligned, and LabVIEW's
// manager writes the handle through a byte address anyway.
bool has_source(ErrorCluster *cluster) {
  if (cluster->source != nullptr) return true;
  void *field = reinterpret_cast<char *>(cluster) + offsetof(ErrorCluster, source);
  return lv_resize(kLvTypeUInt8, field, 0) == 0 && cluster->source != nullptr;
}

// The one writer behind the four routines: the reporting rules, then status
// and code, then the text. Status and code are stored before the source is
// made or the text formatted, so they stand even when neither can be done.
void write_cluster(uint8_t status, int32_t code, ErrorCluster *cluster, const char *text,
                   const char *a, const char *b = nullptr, const char *c = nullptr) {
  if (cluster->status != 0) return;
  if (status != kStatusError && (cluster->code != 0 || code == 0)) return;
  cluster->status = status;
  cluster->code = code;
  if (has_source(cluster)) lv_format(cluster->source, text, a, b, c);
}

constexpr size_t kOffsetDetailBytes = 64;

}  // namespace

void report_code(int32_t code, const char *name, ErrorCluster *cluster) {
  if (code != 0) write_cluster(kStatusError, code, cluster, "%s", name);
}

void report_message(uint8_t status, int32_t code, const char *name, const char *message,
                    ErrorCluster *cluster) {
  write_cluster(status, code, cluster, "%s: %s", name, message);
}

void report_detail(uint8_t status, int32_t code, const char *name, const char *message,
                   const char *detail, ErrorCluster *cluster) {
  if (message != nullptr && detail != nullptr)
    write_cluster(status, code, cluster, "%s: %s (%s)", name, message, detail);
  else if (message != nullptr)
    write_cluster(status, code, cluster, "%s: %s", name, message);
  else if (detail != nullptr)
    write_cluster(status, code, cluster, "%s (%s)", name, detail);
  else
    write_cluster(status, code, cluster, "%s", name);
}

void report_engine_result(int32_t result, const char *name, ErrorCluster *cluster) {
  const code_entry &row = engine_result_entry(result);
  report_message(row.status, row.code, name, row.message, cluster);
}

void report_at_offset(code_id id, const char *name, int32_t offset, ErrorCluster *cluster) {
  const code_entry &row = code_entry_of(id);
  char detail[kOffsetDetailBytes];
  lv_format_offset(detail, offset);
  report_detail(row.status, row.code, name, row.message, detail, cluster);
}

bool report_compile_error(const char *name, const char *message, int32_t offset,
                          ErrorCluster *cluster) {
  auto *detail = static_cast<char *>(heap_alloc(kOffsetDetailBytes));
  if (detail == nullptr) return false;
  lv_format_offset(detail, offset);
  const code_entry &row = code_entry_of(code_id::compile_failed);
  report_detail(row.status, row.code, name, message, detail, cluster);
  heap_free(detail);
  return true;
}
