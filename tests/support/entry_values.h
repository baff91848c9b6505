// Every output an entry point of the table may write, as LabVIEW values that
// free themselves, and the table's view of them: for a case that calls rows
// of the table and reads no output but the cluster.
#pragma once

#include "entry_points.h"
#include "lv.h"

namespace entry {

struct values {
  lv::int32s starts, ends;
  lv::string substring;
  lv::bytes before, capture, after;
  lv::string s_before, s_match, s_after;
  lv::int32s_2d offsets;
  lv::string result;
  lv::strings_2d strings;
  lv::strings fields;

  outputs handles() const {
    outputs o;
    o.starts = starts;
    o.ends = ends;
    o.substring = substring;
    o.before = before;
    o.capture = capture;
    o.after = after;
    o.s_before = s_before;
    o.s_match = s_match;
    o.s_after = s_after;
    o.offsets = offsets;
    o.result = result;
    o.strings = strings;
    o.fields = fields;
    return o;
  }
};

}  // namespace entry
