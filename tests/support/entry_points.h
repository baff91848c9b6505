// Every function a LabVIEW diagram calls, in one table: its name, what it
// does, what it writes, and a call through one set of arguments. The tests,
// the fault sweep, the fuzzer and zorvat-try walk or pick from it, so a new
// entry point is one new row here (and its own tests, see tests/README.md).
//
// Only zorvat.h: the fuzzer and zorvat-try include it without GoogleTest.
#pragma once

#include <cstdint>
#include <cstring>

#include "zorvat.h"

namespace entry {

// What a call reads; each entry point takes the ones it has.
struct inputs {
  zorvat_handle handle = 0;
  StringHandle pattern = nullptr;  // create and the one-shot match
  StringHandle subject = nullptr;
  StringHandle name = nullptr;  // a named group
  StringHandle replacement = nullptr;
  int32_t offset = 0;
  // The library flags. The one-word forms take them in bits 28-31 of their
  // options word, the two-word forms as a word of their own.
  int32_t flags = 0;
  int32_t options = 0;
  int32_t index = 0;                 // the capture
  int32_t slots = 0, workspace = 0;  // the DFA forms' ovector and workspace
  int32_t max = 0;                   // replacements, cuts of a split
  uint8_t not_empty = 0;             // the one-shot match
  void **node = nullptr;             // a node's instance data (owned handles)
};

// What a call may write. LabVIEW may pass any handle here as null; the
// scalars are the caller's own variables.
struct outputs {
  Int32ArrayHandle starts = nullptr, ends = nullptr;
  StringHandle substring = nullptr;
  ByteArrayHandle before = nullptr, capture = nullptr, after = nullptr;
  StringHandle s_before = nullptr, s_match = nullptr, s_after = nullptr;  // one-shot
  Int32Array2DHandle offsets = nullptr;
  StringHandle result = nullptr;
  StringArray2DHandle strings = nullptr;  // every match as strings
  StringArrayHandle fields = nullptr;     // the subject split
  zorvat_handle created = 0;
  int32_t count = 0;           // matches or replacements
  int32_t index = 0;           // a named group's number
  int32_t start = 0, end = 0;  // the one-shot capture
  int32_t returned = 0;        // a node callback's MgErr
};

enum class kind {
  create,     // compiles into a new handle
  match,      // one match on a handle
  all,        // every match on a handle (all matches, replace, find all, split)
  retrieval,  // reads the handle's latest match again
  one_shot,   // matches without a handle
  close,
  node_callback,  // a node's Reserve, Unreserve or Abort: closes the node's handles
};

// The outputs an entry point writes.
enum class writes {
  handle,
  offsets,
  substring,
  split,
  offsets_2d,
  text,
  index,
  one_shot,
  strings_2d,
  fields,
  none
};

using call_fn = void (*)(const inputs &, outputs &, ErrorCluster *);

struct entry_point {
  const char *name;
  kind what;
  writes output;
  bool dfa;
  bool one_word;  // the library flags travel in bits 28-31 of the options word
  call_fn call;
};

// The options word of a one-word form.
inline int32_t one_word(int32_t flags, int32_t options) {
  return static_cast<int32_t>(static_cast<uint32_t>(flags) << ZORVAT_OPTION_FLAGS_SHIFT) | options;
}

// A captureless lambda per row, so that the table is a constant.
#define ZORVAT_ENTRY(body)                              \
  [](const inputs &in, outputs &out, ErrorCluster *e) { \
    (void)in;                                           \
    (void)out;                                          \
    body;                                               \
  }

inline const entry_point kEntryPoints[] = {
    {"zorvat_create", kind::create, writes::handle, false, true,
     ZORVAT_ENTRY(zorvat_create(&out.created, in.pattern, one_word(in.flags, in.options), e))},
    {"zorvat_create2", kind::create, writes::handle, false, false,
     ZORVAT_ENTRY(zorvat_create2(&out.created, in.pattern, in.flags, in.options, e))},
    {"zorvat_exec", kind::match, writes::offsets, false, true,
     ZORVAT_ENTRY(zorvat_exec(in.handle, in.subject, in.offset, one_word(in.flags, in.options),
                              out.starts, out.ends, e))},
    {"zorvat_exec2", kind::match, writes::offsets, false, false,
     ZORVAT_ENTRY(zorvat_exec2(in.handle, in.subject, in.offset, in.flags, in.options, out.starts,
                               out.ends, e))},
    {"zorvat_dfa_exec", kind::match, writes::offsets, true, true,
     ZORVAT_ENTRY(zorvat_dfa_exec(in.handle, in.subject, in.offset, one_word(in.flags, in.options),
                                  in.slots, in.workspace, out.starts, out.ends, e))},
    {"zorvat_dfa_exec2", kind::match, writes::offsets, true, false,
     ZORVAT_ENTRY(zorvat_dfa_exec2(in.handle, in.subject, in.offset, in.flags, in.options, in.slots,
                                   in.workspace, out.starts, out.ends, e))},
    {"zorvat_exec_substring", kind::match, writes::substring, false, true,
     ZORVAT_ENTRY(zorvat_exec_substring(in.handle, in.subject, in.offset,
                                        one_word(in.flags, in.options), in.index, out.substring,
                                        e))},
    {"zorvat_exec_substring2", kind::match, writes::substring, false, false,
     ZORVAT_ENTRY(zorvat_exec_substring2(in.handle, in.subject, in.offset, in.flags, in.options,
                                         in.index, out.substring, e))},
    {"zorvat_dfa_exec_substring", kind::match, writes::substring, true, true,
     ZORVAT_ENTRY(zorvat_dfa_exec_substring(in.handle, in.subject, in.offset,
                                            one_word(in.flags, in.options), in.index, in.slots,
                                            in.workspace, out.substring, e))},
    {"zorvat_dfa_exec_substring2", kind::match, writes::substring, true, false,
     ZORVAT_ENTRY(zorvat_dfa_exec_substring2(in.handle, in.subject, in.offset, in.flags, in.options,
                                             in.index, in.slots, in.workspace, out.substring, e))},
    {"zorvat_exec_substring_ba", kind::match, writes::split, false, true,
     ZORVAT_ENTRY(zorvat_exec_substring_ba(in.handle, in.subject, in.offset,
                                           one_word(in.flags, in.options), in.index, out.before,
                                           out.capture, out.after, e))},
    {"zorvat_exec_substring_ba2", kind::match, writes::split, false, false,
     ZORVAT_ENTRY(zorvat_exec_substring_ba2(in.handle, in.subject, in.offset, in.flags, in.options,
                                            in.index, out.before, out.capture, out.after, e))},
    {"zorvat_dfa_exec_substring_ba", kind::match, writes::split, true, true,
     ZORVAT_ENTRY(zorvat_dfa_exec_substring_ba(
         in.handle, in.subject, in.offset, one_word(in.flags, in.options), in.index, in.slots,
         in.workspace, out.before, out.capture, out.after, e))},
    {"zorvat_dfa_exec_substring_ba2", kind::match, writes::split, true, false,
     ZORVAT_ENTRY(zorvat_dfa_exec_substring_ba2(in.handle, in.subject, in.offset, in.flags,
                                                in.options, in.index, in.slots, in.workspace,
                                                out.before, out.capture, out.after, e))},
    {"zorvat_exec_all", kind::all, writes::offsets_2d, false, true,
     ZORVAT_ENTRY(zorvat_exec_all(in.handle, in.subject, in.offset, one_word(in.flags, in.options),
                                  out.offsets, &out.count, e))},
    {"zorvat_exec_all2", kind::all, writes::offsets_2d, false, false,
     ZORVAT_ENTRY(zorvat_exec_all2(in.handle, in.subject, in.offset, in.flags, in.options,
                                   out.offsets, &out.count, e))},
    {"zorvat_replace", kind::all, writes::text, false, true,
     ZORVAT_ENTRY(zorvat_replace(in.handle, in.subject, in.offset, one_word(in.flags, in.options),
                                 in.replacement, in.max, out.result, &out.count, e))},
    {"zorvat_replace2", kind::all, writes::text, false, false,
     ZORVAT_ENTRY(zorvat_replace2(in.handle, in.subject, in.offset, in.flags, in.options,
                                  in.replacement, in.max, out.result, &out.count, e))},
    {"zorvat_get_substring_by_index", kind::retrieval, writes::substring, false, false,
     ZORVAT_ENTRY(zorvat_get_substring_by_index(in.handle, in.index, out.substring, e))},
    {"zorvat_get_substring_by_index_ba", kind::retrieval, writes::split, false, false,
     ZORVAT_ENTRY(zorvat_get_substring_by_index_ba(in.handle, in.index, out.before, out.capture,
                                                   out.after, e))},
    {"zorvat_get_substring_from_subject", kind::retrieval, writes::substring, false, false,
     ZORVAT_ENTRY(
         zorvat_get_substring_from_subject(in.handle, in.subject, in.index, out.substring, e))},
    {"zorvat_get_substring", kind::retrieval, writes::substring, false, false,
     ZORVAT_ENTRY(zorvat_get_substring(in.handle, in.subject, in.index, out.substring, e))},
    {"zorvat_get_named_substring_index", kind::retrieval, writes::index, false, false,
     ZORVAT_ENTRY(zorvat_get_named_substring_index(in.handle, in.name, &out.index, e))},
    {"zorvat_get_substring_index", kind::retrieval, writes::index, false, false,
     ZORVAT_ENTRY(zorvat_get_substring_index(in.handle, in.name, &out.index, e))},
    {"zorvat_get_named_substring", kind::retrieval, writes::substring, false, false,
     ZORVAT_ENTRY(zorvat_get_named_substring(in.handle, in.name, out.substring, e))},
    {"zorvat_get_named_substring_ba", kind::retrieval, writes::split, false, false,
     ZORVAT_ENTRY(
         zorvat_get_named_substring_ba(in.handle, in.name, out.before, out.capture, out.after, e))},
    {"zorvat_get_named_substring_by_index", kind::retrieval, writes::substring, false, false,
     ZORVAT_ENTRY(zorvat_get_named_substring_by_index(in.handle, in.index, out.substring, e))},
    {"zorvat_regex_string", kind::one_shot, writes::one_shot, false, false,
     ZORVAT_ENTRY(zorvat_regex_string(in.subject, in.pattern, &in.not_empty, out.s_before,
                                      out.s_match, out.s_after, in.offset, in.index, &out.start,
                                      &out.end, e))},
    {"zorvat_close", kind::close, writes::none, false, false,
     ZORVAT_ENTRY(zorvat_close(in.handle, e))},
    {"zorvat_create_owned", kind::create, writes::handle, false, false,
     ZORVAT_ENTRY(zorvat_create_owned(&out.created, in.pattern, in.flags, in.options, in.node, e))},
    {"zorvat_node_reserve", kind::node_callback, writes::none, false, false,
     ZORVAT_ENTRY((void)e; out.returned = zorvat_node_reserve(in.node))},
    {"zorvat_node_unreserve", kind::node_callback, writes::none, false, false,
     ZORVAT_ENTRY((void)e; out.returned = zorvat_node_unreserve(in.node))},
    {"zorvat_node_abort", kind::node_callback, writes::none, false, false,
     ZORVAT_ENTRY((void)e; out.returned = zorvat_node_abort(in.node))},
    {"zorvat_find_all", kind::all, writes::strings_2d, false, true,
     ZORVAT_ENTRY(zorvat_find_all(in.handle, in.subject, in.offset, one_word(in.flags, in.options),
                                  out.strings, &out.count, e))},
    {"zorvat_find_all2", kind::all, writes::strings_2d, false, false,
     ZORVAT_ENTRY(zorvat_find_all2(in.handle, in.subject, in.offset, in.flags, in.options,
                                   out.strings, &out.count, e))},
    {"zorvat_split", kind::all, writes::fields, false, true,
     ZORVAT_ENTRY(zorvat_split(in.handle, in.subject, in.offset, one_word(in.flags, in.options),
                               in.max, out.fields, &out.count, e))},
    {"zorvat_split2", kind::all, writes::fields, false, false,
     ZORVAT_ENTRY(zorvat_split2(in.handle, in.subject, in.offset, in.flags, in.options, in.max,
                                out.fields, &out.count, e))},
};

#undef ZORVAT_ENTRY

// The row of `name`; null for a name that is not an entry point.
inline const entry_point *find(const char *name) {
  for (const entry_point &ep : kEntryPoints)
    if (std::strcmp(ep.name, name) == 0) return &ep;
  return nullptr;
}

// The row of `name`, which must be an entry point's (the callers name them
// in their source).
inline const entry_point &named(const char *name) { return *find(name); }

}  // namespace entry
