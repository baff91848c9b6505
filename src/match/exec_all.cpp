// zorvat_exec_all, zorvat_exec_all2: the offsets of every match, one row
// per match, in a two-dimensional array.
#include "engine/pcre.h"
#include "handles/record.h"
#include "labview/outputs.h"
#include "labview/report.h"
#include "match/all_matches.h"
#include "match/preparation.h"

namespace {

struct all_outputs {
  Int32Array2DHandle offsets;
  int32_t *count;
};

void set_match_count(all_outputs *out, int32_t count) {
  if (out->count != nullptr) *out->count = count;
}

void clear_all(void *outputs) {
  auto *out = static_cast<all_outputs *>(outputs);
  lv_empty(out->offsets);
  set_match_count(out, 0);
}

void shrink_all(void *outputs) {
  auto *out = static_cast<all_outputs *>(outputs);
  lv_shrink(kLvTypeInt32, &out->offsets);
  set_match_count(out, 0);
}

void shrink_all_after_engine(void *outputs, const engine_failure &) { shrink_all(outputs); }

const output_actions kAllActions{clear_all, shrink_all, shrink_all_after_engine};

constexpr int32_t kUnsetOffset = -1;

// The rows written so far, in a block that grows geometrically: one resize
// per doubling while the loop runs, and one to the final size at the end.
class offset_rows {
 public:
  offset_rows(Int32Array2DHandle *offsets, int32_t columns) : offsets_(offsets), columns_(columns) {
    // A block that arrives holding elements can take that many without a
    // resize: a diagram that feeds the array back in never grows it.
    capacity_ = static_cast<int32_t>(lv_elements(*offsets) / columns);
  }

  int32_t rows() const { return rows_; }

  // Appends the match's pairs, -1 past PCRE's result; 0 or the code that
  // ends the call.
  int32_t add(const int32_t *pairs, int32_t result) {
    if (rows_ == INT32_MAX) return kLvMemoryFull;
    if (*offsets_ != nullptr) {
      if (rows_ == capacity_) {
        int32_t rc = grow();
        if (rc != 0) return rc;
      }
      int32_t *row = lv_data(*offsets_) + int64_t{rows_} * columns_;
      int32_t set = 2 * result;
      // A row is a few pairs: a loop beats a call to memcpy.
      for (int32_t i = 0; i < set; i++) row[i] = pairs[i];
      for (int32_t i = set; i < columns_; i++) row[i] = kUnsetOffset;
    }
    rows_++;
    return 0;
  }

  int32_t finish() {
    if (*offsets_ == nullptr) return 0;
    int32_t rc = lv_resize_2d(kLvTypeInt32, offsets_, rows_, columns_);
    if (rc == 0) lv_set_dimensions(*offsets_, rows_, columns_);
    return rc;
  }

 private:
  int32_t grow() {
    // The first block takes a few rows of small patterns, a single row of
    // one with thousands of groups.
    int64_t wanted = capacity_ == 0 ? 1024 / columns_ : int64_t{capacity_} * 2;
    if (wanted < 1) wanted = 1;
    if (wanted > 16 && capacity_ == 0) wanted = 16;
    int64_t most = INT32_MAX / columns_;
    if (wanted > most) wanted = most;
    // No row more fits in an int32 element count.
    if (wanted <= rows_) return kLvMemoryFull;
    int32_t rc = lv_resize_2d(kLvTypeInt32, offsets_, static_cast<int32_t>(wanted), columns_);
    if (rc == 0) capacity_ = static_cast<int32_t>(wanted);
    return rc;
  }

  Int32Array2DHandle *offsets_;
  int32_t columns_;
  int32_t capacity_ = 0;
  int32_t rows_ = 0;
};

void match_all(const match_request &request, Int32Array2DHandle offsets, int32_t *count,
               ErrorCluster *error) {
  all_outputs out{offsets, count};
  match_outcome m = prepare_match(request, kAllActions, &out, error);
  if (m.record() == nullptr) return;
  if (match_loop::refuses(request.options)) {
    end_with_engine_result(&m, PCRE_ERROR_BADOPTION, request, kAllActions, &out, error);
    return;
  }
  if (!run_prepared(&m, request, kAllActions, &out, error)) return;

  match_loop loop(m, request);
  offset_rows rows(&out.offsets, 2 * m.record()->capture_slots);
  for (;;) {
    code_id fault;
    if (loop.faulty(&fault)) {
      clear_all(&out);
      report(fault, request.name, error);
      return;
    }
    int32_t rc = rows.add(loop.pairs(), loop.result());
    if (rc != 0) {
      // The match found stays the latest, as after a refused resize in
      // zorvat_exec.
      clear_all(&out);
      report_code(rc, request.name, error);
      return;
    }
    int32_t result = loop.next();
    if (result == PCRE_ERROR_NOMATCH) break;
    if (result <= 0) {
      end_with_engine_result(&m, result, request, kAllActions, &out, error);
      return;
    }
  }
  int32_t rc = rows.finish();
  if (rc != 0) {
    clear_all(&out);
    report_code(rc, request.name, error);
    return;
  }
  set_match_count(&out, rows.rows());
}

}  // namespace

extern "C" {

ZORVAT_API void ZORVAT_CALL zorvat_exec_all(zorvat_handle handle, StringHandle subject,
                                            int32_t start_offset, int32_t options,
                                            Int32Array2DHandle offsets, int32_t *match_count,
                                            ErrorCluster *error) {
  match_all(for_all_matches(one_word("zorvat_exec_all", match_engine::backtracking, handle, subject,
                                     start_offset, options),
                            false),
            offsets, match_count, error);
}

ZORVAT_API void ZORVAT_CALL zorvat_exec_all2(zorvat_handle handle, StringHandle subject,
                                             int32_t start_offset, int32_t flags, int32_t options,
                                             Int32Array2DHandle offsets, int32_t *match_count,
                                             ErrorCluster *error) {
  match_all(for_all_matches(two_words("zorvat_exec_all2", match_engine::backtracking, handle,
                                      subject, start_offset, flags, options),
                            false),
            offsets, match_count, error);
}

}  // extern "C"
