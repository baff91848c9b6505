// The node reference: every exported function of the library with each
// parameter as the header declares it and as the Call Library Function
// dialog wants it. The dialog's settings follow from the C type; what a type
// cannot say (whether a parameter may be marked Constant) is each row's.
#include <string>
#include <vector>

#include "codes/render.h"

namespace {

// Whether the node's Constant option may be ticked: only on what the library
// never writes. Numerics passed by value have no use for it.
enum class constant { not_applicable, allowed, not_allowed };

struct parameter {
  const char *name;
  const char *c_type;
  constant mark;
};

struct node {
  const char *name;
  const char *returns;
  std::vector<parameter> parameters;
  const char *note;
};

constexpr constant kNa = constant::not_applicable;
constexpr constant kYes = constant::allowed;
constexpr constant kNo = constant::not_allowed;

// Parameters that recur across the matching functions.
const parameter kHandle{"handle", "zorvat_handle", kNa};
const parameter kSubject{"subject", "StringHandle", kYes};
const parameter kStart{"start_offset", "int32_t", kNa};
const parameter kFlags{"flags", "int32_t", kNa};
const parameter kOptions{"options", "int32_t", kNa};
const parameter kCapture{"capture_index", "int32_t", kNa};
const parameter kSlots{"ovector_count", "int32_t", kNa};
const parameter kWorkspace{"workspace_count", "int32_t", kNa};
const parameter kStarts{"starts", "Int32ArrayHandle", kNo};
const parameter kEnds{"ends", "Int32ArrayHandle", kNo};
const parameter kSubstring{"substring", "StringHandle", kNo};
const parameter kBefore{"before", "ByteArrayHandle", kNo};
const parameter kCaptured{"capture", "ByteArrayHandle", kNo};
const parameter kAfter{"after", "ByteArrayHandle", kNo};
const parameter kIndex{"index", "int32_t", kNa};
const parameter kName{"name", "StringHandle", kNo};
const parameter kError{"error", "ErrorCluster *", kNo};
const parameter kInstance{"instance_data", "void **", kNa};

const char *kGrown =
    "the library grows a pattern or group-name string by one byte for a terminating zero, so "
    "Constant stays unticked there";
const char *kCallback =
    "a Callbacks-tab function of zorvat_create_owned's node, not a node of its own";

const std::vector<node> &nodes() {
  static const std::vector<node> table = {
      {"SetLVRTModule",
       "void",
       {{"module", "void *", kNa}},
       "for hosts that are not LabVIEW; never placed on a diagram"},
      {"zorvat_create",
       "void",
       {{"handle_out", "zorvat_handle *", kNo}, {"pattern", "StringHandle", kNo}, kOptions, kError},
       kGrown},
      {"zorvat_create2",
       "void",
       {{"handle_out", "zorvat_handle *", kNo},
        {"pattern", "StringHandle", kNo},
        kFlags,
        kOptions,
        kError},
       kGrown},
      {"zorvat_close", "void", {kHandle, kError}, nullptr},
      {"zorvat_create_owned",
       "void",
       {{"handle_out", "zorvat_handle *", kNo},
        {"pattern", "StringHandle", kNo},
        kFlags,
        kOptions,
        kInstance,
        kError},
       "Callbacks tab: Reserve zorvat_node_reserve, Unreserve zorvat_node_unreserve, Abort "
       "zorvat_node_abort"},
      {"zorvat_node_reserve", "int32_t", {kInstance}, kCallback},
      {"zorvat_node_unreserve", "int32_t", {kInstance}, kCallback},
      {"zorvat_node_abort", "int32_t", {kInstance}, kCallback},
      {"zorvat_exec",
       "void",
       {kHandle, kSubject, kStart, kOptions, kStarts, kEnds, kError},
       nullptr},
      {"zorvat_exec2",
       "void",
       {kHandle, kSubject, kStart, kFlags, kOptions, kStarts, kEnds, kError},
       nullptr},
      {"zorvat_dfa_exec",
       "void",
       {kHandle, kSubject, kStart, kOptions, kSlots, kWorkspace, kStarts, kEnds, kError},
       nullptr},
      {"zorvat_dfa_exec2",
       "void",
       {kHandle, kSubject, kStart, kFlags, kOptions, kSlots, kWorkspace, kStarts, kEnds, kError},
       nullptr},
      {"zorvat_exec_substring",
       "void",
       {kHandle, kSubject, kStart, kOptions, kCapture, kSubstring, kError},
       nullptr},
      {"zorvat_exec_substring2",
       "void",
       {kHandle, kSubject, kStart, kFlags, kOptions, kCapture, kSubstring, kError},
       nullptr},
      {"zorvat_dfa_exec_substring",
       "void",
       {kHandle, kSubject, kStart, kOptions, kCapture, kSlots, kWorkspace, kSubstring, kError},
       nullptr},
      {"zorvat_dfa_exec_substring2",
       "void",
       {kHandle, kSubject, kStart, kFlags, kOptions, kCapture, kSlots, kWorkspace, kSubstring,
        kError},
       nullptr},
      {"zorvat_exec_substring_ba",
       "void",
       {kHandle, kSubject, kStart, kOptions, kCapture, kBefore, kCaptured, kAfter, kError},
       nullptr},
      {"zorvat_exec_substring_ba2",
       "void",
       {kHandle, kSubject, kStart, kFlags, kOptions, kCapture, kBefore, kCaptured, kAfter, kError},
       nullptr},
      {"zorvat_dfa_exec_substring_ba",
       "void",
       {kHandle, kSubject, kStart, kOptions, kCapture, kSlots, kWorkspace, kBefore, kCaptured,
        kAfter, kError},
       nullptr},
      {"zorvat_dfa_exec_substring_ba2",
       "void",
       {kHandle, kSubject, kStart, kFlags, kOptions, kCapture, kSlots, kWorkspace, kBefore,
        kCaptured, kAfter, kError},
       nullptr},
      {"zorvat_exec_all",
       "void",
       {kHandle,
        kSubject,
        kStart,
        kOptions,
        {"offsets", "Int32Array2DHandle", kNo},
        {"match_count", "int32_t *", kNo},
        kError},
       nullptr},
      {"zorvat_exec_all2",
       "void",
       {kHandle,
        kSubject,
        kStart,
        kFlags,
        kOptions,
        {"offsets", "Int32Array2DHandle", kNo},
        {"match_count", "int32_t *", kNo},
        kError},
       nullptr},
      {"zorvat_replace",
       "void",
       {kHandle,
        kSubject,
        kStart,
        kOptions,
        {"replacement", "StringHandle", kYes},
        {"max_count", "int32_t", kNa},
        {"result", "StringHandle", kNo},
        {"replaced_count", "int32_t *", kNo},
        kError},
       nullptr},
      {"zorvat_replace2",
       "void",
       {kHandle,
        kSubject,
        kStart,
        kFlags,
        kOptions,
        {"replacement", "StringHandle", kYes},
        {"max_count", "int32_t", kNa},
        {"result", "StringHandle", kNo},
        {"replaced_count", "int32_t *", kNo},
        kError},
       nullptr},
      {"zorvat_find_all",
       "void",
       {kHandle,
        kSubject,
        kStart,
        kOptions,
        {"strings", "StringArray2DHandle", kNo},
        {"match_count", "int32_t *", kNo},
        kError},
       nullptr},
      {"zorvat_find_all2",
       "void",
       {kHandle,
        kSubject,
        kStart,
        kFlags,
        kOptions,
        {"strings", "StringArray2DHandle", kNo},
        {"match_count", "int32_t *", kNo},
        kError},
       nullptr},
      {"zorvat_split",
       "void",
       {kHandle,
        kSubject,
        kStart,
        kOptions,
        {"max_count", "int32_t", kNa},
        {"fields", "StringArrayHandle", kNo},
        {"field_count", "int32_t *", kNo},
        kError},
       nullptr},
      {"zorvat_split2",
       "void",
       {kHandle,
        kSubject,
        kStart,
        kFlags,
        kOptions,
        {"max_count", "int32_t", kNa},
        {"fields", "StringArrayHandle", kNo},
        {"field_count", "int32_t *", kNo},
        kError},
       nullptr},
      {"zorvat_get_substring_by_index", "void", {kHandle, kIndex, kSubstring, kError}, nullptr},
      {"zorvat_get_substring_by_index_ba",
       "void",
       {kHandle, kIndex, kBefore, kCaptured, kAfter, kError},
       nullptr},
      {"zorvat_get_substring_from_subject",
       "void",
       {kHandle, kSubject, kIndex, kSubstring, kError},
       nullptr},
      {"zorvat_get_substring",
       "void",
       {kHandle, kSubject, kIndex, kSubstring, kError},
       "the same function as zorvat_get_substring_from_subject"},
      {"zorvat_get_named_substring_index",
       "void",
       {kHandle, kName, {"index", "int32_t *", kNo}, kError},
       kGrown},
      {"zorvat_get_substring_index",
       "void",
       {kHandle, kName, {"index", "int32_t *", kNo}, kError},
       "the same function as zorvat_get_named_substring_index"},
      {"zorvat_get_named_substring", "void", {kHandle, kName, kSubstring, kError}, kGrown},
      {"zorvat_get_named_substring_ba",
       "void",
       {kHandle, kName, kBefore, kCaptured, kAfter, kError},
       kGrown},
      {"zorvat_get_named_substring_by_index",
       "void",
       {kHandle, kIndex, kSubstring, kError},
       "the same function as zorvat_get_substring_by_index"},
      {"zorvat_regex_string",
       "void",
       {kSubject,
        {"pattern", "StringHandle", kNo},
        {"not_empty", "const uint8_t *", kYes},
        {"before", "StringHandle", kNo},
        {"match", "StringHandle", kNo},
        {"after", "StringHandle", kNo},
        kStart,
        kCapture,
        {"capture_start", "int32_t *", kNo},
        {"capture_end", "int32_t *", kNo},
        kError},
       "not_empty is a Boolean passed as a U8 by pointer: wire a U8 numeric, 1 for TRUE and 0 "
       "for FALSE (Boolean To (0,1), then To Unsigned Byte Integer)"},
  };
  return table;
}

// The dialog's settings for a C type: its Type, what it is made of, how it
// is passed.
struct dialog_setting {
  const char *type;
  const char *data;
  const char *pass;
};

dialog_setting setting_of(const std::string &c_type) {
  if (c_type == "zorvat_handle") return {"Numeric", "Unsigned Pointer-sized Integer", "Value"};
  if (c_type == "zorvat_handle *")
    return {"Numeric", "Unsigned Pointer-sized Integer", "Pointer to Value"};
  if (c_type == "int32_t") return {"Numeric", "Signed 32-bit Integer", "Value"};
  if (c_type == "int32_t *") return {"Numeric", "Signed 32-bit Integer", "Pointer to Value"};
  if (c_type == "const uint8_t *") return {"Numeric", "Unsigned 8-bit Integer", "Pointer to Value"};
  if (c_type == "StringHandle") return {"String", "String Handle", "(handle, by value)"};
  if (c_type == "Int32ArrayHandle")
    return {"Array", "Signed 32-bit Integer, 1 dimension", "Array Handle"};
  if (c_type == "ByteArrayHandle")
    return {"Array", "Unsigned 8-bit Integer, 1 dimension", "Array Handle"};
  if (c_type == "Int32Array2DHandle")
    return {"Array", "Signed 32-bit Integer, 2 dimensions", "Array Handle"};
  // The node's Array type takes numeric elements only: an array of strings
  // is passed as LabVIEW holds it.
  if (c_type == "StringArrayHandle")
    return {"Adapt to Type", "an array of strings, 1 dimension", "Handles by Value"};
  if (c_type == "StringArray2DHandle")
    return {"Adapt to Type", "an array of strings, 2 dimensions", "Handles by Value"};
  if (c_type == "ErrorCluster *")
    return {"Adapt to Type", "an error cluster (status, code, source)", "Handles by Value"};
  if (c_type == "void **") return {"Instance Data Pointer", "nothing is wired", "(LabVIEW's)"};
  return {"—", "not set from a diagram", "—"};
}

const char *constant_word(constant mark) {
  switch (mark) {
    case constant::allowed: return "allowed";
    case constant::not_allowed: return "no";
    case constant::not_applicable: break;
  }
  return "—";
}

}  // namespace

std::vector<node_prototype> node_prototypes() {
  std::vector<node_prototype> out;
  for (const node &n : nodes()) {
    node_prototype p{n.name, n.returns, {}};
    for (const parameter &each : n.parameters) p.parameters.push_back({each.name, each.c_type});
    out.push_back(p);
  }
  return out;
}

std::string nodes_markdown() {
  std::string out;
  for (const node &n : nodes()) {
    out += "**" + std::string(n.name) + "** returns " +
           (std::string(n.returns) == "void" ? std::string("void")
                                             : std::string(n.returns) + " (MgErr)");
    out += n.note != nullptr ? std::string("; ") + n.note + ".\n\n" : std::string(".\n\n");
    out +=
        "| # | Parameter | C type | Type | Data type, format | Pass | Constant |\n"
        "|---|---|---|---|---|---|---|\n";
    int position = 1;
    for (const parameter &each : n.parameters) {
      dialog_setting s = setting_of(each.c_type);
      out += "| " + std::to_string(position++) + " | " + each.name + " | `" + each.c_type + "` | " +
             s.type + " | " + s.data + " | " + s.pass + " | " + constant_word(each.mark) + " |\n";
    }
    out += "\n";
  }
  return out;
}
