// The LabVIEW boundary: the reporting routines' rules, PCRE's result table,
// and where the manager functions are looked up.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "codes/render.h"
#include "dynlib.h"
#include "engine/codes.h"
#include "labview/manager.h"
#include "labview/report.h"
#include "lv.h"

namespace {

// ---- reporting rules ----------------------------------------------------------

TEST(Report, ErrorInTheClusterIsNeverTouched) {
  lv::cluster error(1, 5, "first");
  report_code(2, "f", error.get());
  report_message(1, -1, "f", "m", error.get());
  report_message(0, 7, "f", "m", error.get());
  report_detail(1, -1, "f", "m", "d", error.get());
  report_engine_result(-6, "f", error.get());
  EXPECT_EQ(error.status(), 1);
  EXPECT_EQ(error.code(), 5);
  EXPECT_EQ(error.source(), "first");
}

TEST(Report, ReportCode) {
  lv::cluster clean;
  report_code(0, "zorvat_exec", clean.get());
  EXPECT_TRUE(clean.clean());
  EXPECT_EQ(clean.source(), "");
  report_code(2, "zorvat_exec", clean.get());
  EXPECT_EQ(clean.status(), 1);
  EXPECT_EQ(clean.code(), 2);
  EXPECT_EQ(clean.source(), "zorvat_exec");
  // A positive (manager) code is an error too, and it replaces a warning.
  lv::cluster warned(0, 65303, "w");
  report_code(17, "f", warned.get());
  EXPECT_EQ(warned.status(), 1);
  EXPECT_EQ(warned.code(), 17);
  EXPECT_EQ(warned.source(), "f");
}

TEST(Report, WarningsGoOnlyIntoACleanCluster) {
  lv::cluster error;
  report_engine_result(-1, "zorvat_exec", error.get());
  EXPECT_EQ(error.status(), 0);
  EXPECT_EQ(error.code(), 65303);
  EXPECT_EQ(error.source(), "zorvat_exec: no match");
  report_engine_result(-12, "zorvat_exec", error.get());
  EXPECT_EQ(error.code(), 65303) << "a later warning never replaces an earlier one";
  report_message(0, 0, "zorvat_exec", "zero", error.get());
  EXPECT_EQ(error.code(), 65303);
  report_engine_result(-6, "zorvat_exec", error.get());
  EXPECT_EQ(error.status(), 1);
  EXPECT_EQ(error.code(), -65306);
  EXPECT_EQ(error.source(), "zorvat_exec: no memory");

  lv::cluster clean;
  report_message(0, 0, "f", "m", clean.get());
  EXPECT_TRUE(clean.clean()) << "a warning with code 0 is no warning";
}

TEST(Report, StatusOtherThanOneIsAWarning) {
  lv::cluster warned(0, 1, "w");
  report_message(2, -5, "f", "m", warned.get());
  EXPECT_EQ(warned.code(), 1);
  lv::cluster clean;
  report_message(2, -5, "f", "m", clean.get());
  EXPECT_EQ(clean.status(), 2);
  EXPECT_EQ(clean.code(), -5);
}

TEST(Report, DetailForms) {
  struct row {
    const char *message;
    const char *detail;
    const char *expected;
  };
  for (const row &r : {row{"m", "d", "f: m (d)"}, row{"m", nullptr, "f: m"},
                       row{nullptr, "d", "f (d)"}, row{nullptr, nullptr, "f"}}) {
    lv::cluster error;
    report_detail(1, -65300, "f", r.message, r.detail, error.get());
    EXPECT_EQ(error.source(), r.expected);
    EXPECT_EQ(error.code(), -65300);
  }
}

TEST(Report, StatusAndCodeStandWhenTheTextCannotBeWritten) {
  lv::cluster error(0, 0, "old");
  standin_fail_printf(1);
  report_message(1, -65317, "f", "m", error.get());
  EXPECT_EQ(error.status(), 1);
  EXPECT_EQ(error.code(), -65317);
  EXPECT_EQ(error.source(), "old");
}

// LabVIEW may pass an empty source as a null handle; the text then goes into
// a handle the library makes there, and a refused resize leaves status and
// code standing with no handle made.
TEST(Report, ANullSourceGetsAHandleOfItsOwn) {
  const int64_t handles = standin_live_handles();
  ErrorCluster bare{0, 0, nullptr};
  report_message(1, -65317, "f", "m", &bare);
  EXPECT_EQ(bare.status, 1);
  EXPECT_EQ(bare.code, -65317);
  ASSERT_NE(bare.source, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>((*bare.source)->bytes),
                        static_cast<size_t>((*bare.source)->count)),
            "f: m");
  standin_free_handle(bare.source);

  for (uint8_t status : {uint8_t{1}, uint8_t{0}}) {
    ErrorCluster refused{0, 0, nullptr};
    standin_fail_resize(1, 2);
    report_message(status, status ? -65306 : 65303, "f", "m", &refused);
    standin_fail_resize(0, 0);
    EXPECT_EQ(refused.status, status);
    EXPECT_EQ(refused.code, status ? -65306 : 65303);
    EXPECT_EQ(refused.source, nullptr);
  }
  EXPECT_EQ(standin_live_handles(), handles);
}

TEST(Report, EngineTable) {
  struct row {
    int32_t result;
    uint8_t status;
    int32_t code;
    const char *message;
  };
  const row rows[] = {
      {0, 1, -65324, "output vector is not large enough"},
      {-1, 0, 65303, "no match"},
      {-2, 1, -65301, "null"},
      {-3, 1, -65302, "bad option"},
      {-4, 1, -65304, "the magic number was not found"},
      {-5, 1, -65304, "unknown opcode, unknown node"},
      {-6, 1, -65306, "no memory"},
      {-7, 1, -65307, "no substring"},
      {-8, 1, -65308, "match limit"},
      {-9, 1, -65308, "callout error"},
      {-10, 1, -65310, "bad utf-8"},
      {-11, 1, -65311, "bad utf-8 offset"},
      {-12, 0, 65312, "partial"},
      {-13, 1, -65313, "bad partial"},
      {-14, 1, -65314, "internal"},
      {-15, 1, -65315, "bad count"},
      {-16, 1, -65319, "item not supported"},
      {-17, 1, -65320, "condition item not supported"},
      {-18, 1, -65321, "match_limit not supported"},
      {-19, 1, -65322, "not enough workspace"},
      {-20, 1, -65323, "private output vector is not large enough"},
      {-21, 1, -65323, "recursion limit"},
      {-22, 1, -65326, "workspace limit"},
      {-23, 1, -65327, "invalid newline options"},
      {-24, 1, -65329, "invalid offset"},
      {-25, 1, -65330, "short UTF-8 sequence in subject"},
      {-26, 1, -65331, "recursion loop detected"},
      {-27, 1, -65332, "stack limit of the just in time processing reached"},
      {-28, 1, -65333, "pattern compiled in wrong mode (8 or 16 bit)"},
      {-29, 1, -65334, "pattern compiled with different endianess"},
      {-30, 1, -65336, "DFA restart check failed"},
      {-31, 1, -65337, "matching mode does not correspond to any JIT compilation mode"},
      {-32, 1, -65338, "bad length argument"},
      {-33, 1, -65339, "the requested field is not set"},
      {-34, 1, 42, "unknown error"},
      {1, 1, 42, "unknown error"},
      {5, 1, 42, "unknown error"},
      {INT32_MIN, 1, 42, "unknown error"},
      {INT32_MAX, 1, 42, "unknown error"},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.result);
    lv::cluster error;
    report_engine_result(r.result, "zorvat_exec", error.get());
    EXPECT_EQ(error.status(), r.status);
    EXPECT_EQ(error.code(), r.code);
    EXPECT_EQ(error.source(), std::string("zorvat_exec: ") + r.message);
  }
}

// ---- the error cluster's layout -----------------------------------------------

// What each LabVIEW lays out: 32-bit LabVIEW for Windows packs the cluster,
// every other LabVIEW aligns its elements naturally.
TEST(Layout, ErrorClusterMatchesLabVIEW) {
#if defined(_WIN32) && !defined(_WIN64)
  const size_t size = 9, code = 1, source = 5;
#else
  const size_t size = sizeof(void *) == 8 ? 16 : 12, code = 4, source = 8;
#endif
  EXPECT_EQ(sizeof(ErrorCluster), size);
  EXPECT_EQ(offsetof(ErrorCluster, code), code);
  EXPECT_EQ(offsetof(ErrorCluster, source), source);
}

// ---- the run-time lookup ------------------------------------------------------

using dynlib::child_result;

// Arguments for lookup_probe: the library, then modules to load first.
std::vector<std::string> probe(const char *program, std::vector<std::string> modules = {}) {
  std::vector<std::string> argv{program, ZORVAT_LIBRARY};
  argv.insert(argv.end(), modules.begin(), modules.end());
  return argv;
}

const std::string kCompiled = "status=1 code=-65300 source=zorvat_create: missing ) (offset 2)\n";

TEST(RuntimeLookup, OrderOfModules) {
  struct row {
    const char *name;
    std::vector<std::string> argv;
    std::string served;  // the only module with calls
  };
  const std::vector<row> rows = {
      {"the module named by SetLVRTModule comes first",
       probe(LOOKUP_PROBE_LVMAIN, {"--load", LVRT_STANDIN, "--set-module", LVRT_ALT}), "alt"},
      {"then a main program that exports gLVRTVersion",
       probe(LOOKUP_PROBE_LVMAIN, {"--load", LVRT_STANDIN}), "main"},
      {"or one that exports AZNewHandle", probe(LOOKUP_PROBE_AZMAIN, {"--load", LVRT_STANDIN}),
       "main"},
      {"then a loaded run-time", probe(LOOKUP_PROBE, {"--load", LVRT_STANDIN}), "lvrt"},
#ifdef LVFFRT_STANDIN
      {"then a loaded application run-time", probe(LOOKUP_PROBE, {"--load", LVFFRT_STANDIN}),
       "lvffrt"},
      {"the full run-time before the application run-time",
       probe(LOOKUP_PROBE, {"--load", LVFFRT_STANDIN, "--load", LVRT_STANDIN}), "lvrt"},
#endif
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    child_result result = dynlib::run(r.argv);
    ASSERT_EQ(result.exit_code, 0) << result.output;
    EXPECT_EQ(result.output.rfind(kCompiled, 0), 0u) << result.output;
    bool served = false;
    for (const char *identity : {"alt", "main", "lvrt", "lvffrt"}) {
      std::string line = std::string(identity) + " calls=";
      size_t at = result.output.find(line);
      if (at == std::string::npos) continue;
      long calls = std::stol(result.output.substr(at + line.size()));
      if (r.served == identity) {
        EXPECT_GT(calls, 0) << identity;
        served = true;
      } else {
        EXPECT_EQ(calls, 0) << identity;
      }
    }
    EXPECT_TRUE(served) << result.output;
  }
}

TEST(RuntimeLookup, FatalWhenNoRuntimeIsFound) {
  child_result result = dynlib::run(probe(LOOKUP_PROBE));
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.output, "Fatal Error: labview.lib was not called from a LabVIEW process.\n");
}

TEST(RuntimeLookup, FatalWhenTheModuleLacksAFunction) {
  // The library itself is a module without manager functions.
  child_result result = dynlib::run(probe(LOOKUP_PROBE, {"--set-module", ZORVAT_LIBRARY}));
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.output, "Fatal Error: labview.lib could not locate \"NumericArrayResize\".\n");
}

// LabVIEW may make the first calls of the manager functions on several
// threads at once: each looks the run-time up, and each must find it. (Run
// under ThreadSanitizer by tools/sanitize.sh, which fails on a data race in
// the lookup.)
TEST(RuntimeLookup, FirstCallsOnManyThreadsAtOnce) {
  lv::string resized, formatted;
  StringHandle resized_handle = resized.handle();
  char offset[64] = "";
  const char source[] = "moved";
  char moved[sizeof source] = "";
  int32_t resize_rc = -1;

  std::atomic<int> waiting{4};
  auto together = [&waiting] {
    waiting.fetch_sub(1);
    while (waiting.load() > 0) std::this_thread::yield();
  };
  std::thread calls[] = {
      std::thread([&] {
        together();
        resize_rc = lv_resize(kLvTypeUInt8, &resized_handle, 3);
      }),
      std::thread([&] {
        together();
        lv_format(formatted.handle(), "%s-%s-%s", "a", "b", "c");
      }),
      std::thread([&] {
        together();
        lv_format_offset(offset, 7);
      }),
      std::thread([&] {
        together();
        lv_move_block(source, moved, sizeof source);
      }),
  };
  for (std::thread &call : calls) call.join();

  EXPECT_EQ(resize_rc, 0);
  EXPECT_EQ(resized_handle, resized.handle());
  EXPECT_EQ(formatted.text(), "a-b-c");
  EXPECT_STREQ(offset, "offset 7");
  EXPECT_STREQ(moved, "moved");
}

}  // namespace

// ---- the table of codes against the header and the guide ------------------------------

namespace {

std::string read_file(const char *path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<code_entry> every_row() {
  std::vector<code_entry> rows;
  for (code_table t : {library_code_table(), engine_code_table()})
    rows.insert(rows.end(), t.rows, t.rows + t.count);
  return rows;
}

// The header's code constants: name to value.
std::map<std::string, int32_t> header_constants() {
  std::map<std::string, int32_t> found;
  std::regex define(R"(#define (ZORVAT_(?:ERR|WARN)_\w+) +\(?(-?\d+)\)?)");
  std::string header = read_file(ZORVAT_HEADER);
  for (std::sregex_iterator i(header.begin(), header.end(), define), end; i != end; ++i)
    found[(*i)[1]] = std::stoi((*i)[2]);
  return found;
}

// The guide's table of codes, from its header line to the blank line after.
std::string guide_table() {
  std::string guide = read_file(ZORVAT_GUIDE);
  size_t begin = guide.find("| Code | Status |", guide.find("\n## Codes\n"));
  if (begin == std::string::npos) return "";
  size_t end = guide.find("\n\n", begin);
  return guide.substr(begin, end == std::string::npos ? std::string::npos : end - begin + 1);
}

// A small well-formedness check: every tag closes in order, attributes are
// quoted, and entities are XML's own.
bool well_formed(const std::string &xml, std::string *why) {
  std::vector<std::string> open;
  std::regex tag(R"(<(/?)([A-Za-z?!][\w:.-]*)((?:\s+[\w:.-]+="[^"<]*")*)\s*(/?|\?)>)");
  size_t at = 0;
  for (std::sregex_iterator i(xml.begin(), xml.end(), tag), e; i != e; ++i) {
    std::string between = xml.substr(at, i->position() - at);
    if (between.find('<') != std::string::npos || between.find('>') != std::string::npos) {
      *why = "a stray angle bracket before offset " + std::to_string(i->position());
      return false;
    }
    std::regex entity(R"(&(?!amp;|lt;|gt;|quot;|apos;))");
    if (std::regex_search(between, entity)) {
      *why = "an entity XML does not know before offset " + std::to_string(i->position());
      return false;
    }
    at = i->position() + i->length();
    std::string name = (*i)[2];
    if (name[0] == '?') continue;  // the declaration
    if ((*i)[1] == "/") {
      if (open.empty() || open.back() != name) {
        *why = "</" + name + "> closes nothing open";
        return false;
      }
      open.pop_back();
    } else if ((*i)[4] != "/") {
      open.push_back(name);
    }
  }
  if (!open.empty()) *why = "<" + open.back() + "> is never closed";
  return open.empty() && xml.find('<', at) == std::string::npos;
}

}  // namespace

TEST(CodeTable, LibraryRowsFollowTheirIds) {
  code_table t = library_code_table();
  for (size_t i = 0; i < t.count; i++) {
    EXPECT_EQ(static_cast<size_t>(t.rows[i].id), i);
    EXPECT_EQ(&code_entry_of(t.rows[i].id), &t.rows[i]);
  }
  EXPECT_EQ(&engine_result_entry(1), &code_entry_of(code_id::unknown_result));
  EXPECT_EQ(&engine_result_entry(-34), &code_entry_of(code_id::unknown_result));
}

TEST(CodeTable, TheHeadersConstantsAreTheTablesCodes) {
  std::map<std::string, int32_t> constants = header_constants();
  ASSERT_FALSE(constants.empty());
  std::set<std::string> named;
  for (const code_entry &row : every_row()) {
    if (row.constant == nullptr) continue;
    named.insert(row.constant);
    ASSERT_EQ(constants.count(row.constant), 1u) << row.constant << " is not in zorvat.h";
    EXPECT_EQ(constants[row.constant], row.code) << row.constant;
  }
  for (const auto &[name, value] : constants)
    EXPECT_EQ(named.count(name), 1u) << name << " (" << value << ") names no row of the table";
}

// The guide's table is the one the table of codes writes: run
// build/zorvat-codes --markdown FILE and paste it after changing a code.
TEST(CodeTable, TheGuidesTableIsTheTableOfCodes) { EXPECT_EQ(guide_table(), codes_markdown()); }

TEST(CodeTable, TheErrorFileDescribesEveryCode) {
  std::string file = codes_error_file();
  std::string why;
  EXPECT_TRUE(well_formed(file, &why)) << why;
  EXPECT_EQ(file.rfind("<?xml version=\"1.0\"", 0), 0u);
  for (const code_entry &row : every_row()) {
    std::string entry = "<nierror code=\"" + std::to_string(row.code) + "\">";
    size_t at = file.find(entry);
    if (codes_labview_owns(row.code)) {
      EXPECT_EQ(at, std::string::npos) << row.code << " is LabVIEW's: its text stays LabVIEW's";
      continue;
    }
    ASSERT_NE(at, std::string::npos) << row.code;
    EXPECT_EQ(file.find(entry, at + 1), std::string::npos) << row.code << " twice";
    std::string body = file.substr(at, file.find("</nierror>", at) - at);
    if (row.message != nullptr) {
      EXPECT_NE(body.find(row.message), std::string::npos) << row.code << " " << row.message;
    }
  }
#ifdef ZORVAT_ERROR_FILE
  EXPECT_EQ(read_file(ZORVAT_ERROR_FILE), file) << "the built file is the table's";
#endif
}

// The codes the library owns are its range; LabVIEW's manager codes that it
// passes on (1, 2, 42, and whatever a refused resize returns) are not.
TEST(CodeTable, TheErrorFileHoldsTheLibrarysCodesAndNoneOfLabVIEWs) {
  std::string file = codes_error_file();
  std::set<int32_t> in_file;
  std::regex entry(R"re(<nierror code="(-?\d+)">)re");
  for (std::sregex_iterator i(file.begin(), file.end(), entry), e; i != e; ++i)
    in_file.insert(std::stoi((*i)[1]));
  std::set<int32_t> owned;
  for (const code_entry &row : every_row())
    if (std::abs(row.code) >= 65300 && std::abs(row.code) <= 65399) owned.insert(row.code);
  EXPECT_EQ(in_file, owned);
  for (int32_t labviews : {1, 2, 42}) {
    EXPECT_TRUE(codes_labview_owns(labviews)) << labviews;
    EXPECT_EQ(in_file.count(labviews), 0u) << labviews;
  }
}

TEST(CodeTable, TheWellFormedCheckFindsFaults) {
  std::string why;
  for (const char *bad : {"<a><b></a></b>", "<a>", "<a>x & y</a>", "<a>1 < 2</a>"})
    EXPECT_FALSE(well_formed(bad, &why)) << bad;
  EXPECT_TRUE(well_formed("<?xml version=\"1.0\"?><a k=\"v\"><b/>&amp;</a>", &why)) << why;
}

// ---- the node reference and the option table against the headers and the guide ----

namespace {

// The header without its comments, whitespace runs as one space.
std::string header_code() {
  std::string text = read_file(ZORVAT_HEADER);
  text = std::regex_replace(text, std::regex(R"(/\*[\s\S]*?\*/)"), " ");
  return std::regex_replace(text, std::regex(R"(\s+)"), " ");
}

// "const uint8_t * not_empty" as type and name, the type spaced as the
// reference writes it ("int32_t *").
node_parameter parsed_parameter(std::string text) {
  text = std::regex_replace(text, std::regex(R"(^\s+|\s+$)"), "");
  std::smatch m;
  if (!std::regex_match(text, m, std::regex(R"((.*?)\s*(\**)\s*(\w+))"))) return {"", text};
  std::string type = m[1].str();
  if (m[2].length() > 0) type += " " + m[2].str();
  return {m[3].str(), type};
}

std::map<std::string, node_prototype> header_prototypes(const std::string &code) {
  std::map<std::string, node_prototype> found;
  std::regex prototype(R"(ZORVAT_API (\w+) ZORVAT_CALL (\w+) ?\(([^)]*)\);)");
  for (std::sregex_iterator i(code.begin(), code.end(), prototype), e; i != e; ++i) {
    node_prototype p{(*i)[2].str(), (*i)[1].str(), {}};
    std::string list = (*i)[3].str();
    std::stringstream parts(list);
    for (std::string part; std::getline(parts, part, ',');)
      p.parameters.push_back(parsed_parameter(part));
    found[p.name] = p;
  }
  return found;
}

std::string describe(const node_prototype &p) {
  std::string out = p.returns + " " + p.name + "(";
  for (size_t i = 0; i < p.parameters.size(); i++)
    out += (i ? ", " : "") + p.parameters[i].c_type + " " + p.parameters[i].name;
  return out + ")";
}

// Each prototype of the header against the reference's rows, both ways.
std::vector<std::string> reference_mismatches(const std::string &code,
                                              const std::vector<node_prototype> &rows) {
  std::vector<std::string> faults;
  std::map<std::string, node_prototype> declared = header_prototypes(code);
  std::set<std::string> listed;
  for (const node_prototype &row : rows) {
    listed.insert(row.name);
    auto found = declared.find(row.name);
    if (found == declared.end())
      faults.push_back(row.name + " is in the reference, not in zorvat.h");
    else if (describe(found->second) != describe(row))
      faults.push_back("zorvat.h: " + describe(found->second) + "; reference: " + describe(row));
  }
  for (const auto &[name, p] : declared)
    if (listed.count(name) == 0) faults.push_back(name + " is in zorvat.h, not in the reference");
  return faults;
}

// The text between a marker line and the next one, as the guide holds a
// generated block.
std::string generated_block(const std::string &which) {
  std::string guide = read_file(ZORVAT_GUIDE);
  std::string open = "<!-- generated: " + which + " -->\n", close = "<!-- end: " + which + " -->";
  size_t begin = guide.find(open);
  size_t end = guide.find(close);
  if (begin == std::string::npos || end == std::string::npos || end < begin) return "";
  begin += open.size();
  return guide.substr(begin, end - begin);
}

}  // namespace

TEST(NodeReference, EveryPrototypeOfTheHeaderIsARowAndNoMore) {
  std::string code = header_code();
  ASSERT_GE(header_prototypes(code).size(), 30u) << "the header's prototypes not read";
  for (const std::string &fault : reference_mismatches(code, node_prototypes()))
    ADD_FAILURE() << fault;
}

// The comparison finds a function or a parameter that one side lacks.
TEST(NodeReference, TheComparisonFindsWhatOneSideLacks) {
  const std::string code = header_code();
  const std::vector<node_prototype> rows = node_prototypes();
  std::vector<node_prototype> fewer(rows.begin() + 1, rows.end());
  EXPECT_EQ(reference_mismatches(code, fewer).size(), 1u) << "a function missing from the table";
  std::vector<node_prototype> shorter = rows;
  shorter.back().parameters.pop_back();
  EXPECT_EQ(reference_mismatches(code, shorter).size(), 1u) << "a parameter missing";
  const std::string added =
      code + " ZORVAT_API void ZORVAT_CALL zorvat_new(zorvat_handle handle, ErrorCluster *error);";
  EXPECT_EQ(reference_mismatches(added, rows).size(), 1u) << "a function the table lacks";
  std::vector<node_prototype> retyped = rows;
  retyped.front().parameters.front().c_type = "int32_t";
  EXPECT_EQ(reference_mismatches(code, retyped).size(), 1u) << "a type that differs";
}

// A C type the renderer does not know (a new kind of LabVIEW array, say)
// would show as "not set from a diagram": only SetLVRTModule's module is.
TEST(NodeReference, EveryParameterHasADialogSetting) {
  const std::string reference = nodes_markdown(), unset = "not set from a diagram";
  size_t first = reference.find(unset);
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(reference.rfind("**SetLVRTModule**", first), 0u) << "only SetLVRTModule's is unset";
  EXPECT_EQ(reference.find(unset, first + 1), std::string::npos)
      << "a parameter whose C type has no dialog setting in tools/codes/nodes.cpp";
}

// Paste the output of build/zorvat-codes --nodes FILE between the markers.
TEST(NodeReference, TheGuideHoldsTheReference) {
  EXPECT_EQ(generated_block("node reference"), nodes_markdown());
}

namespace {

// PCRE's option constants with the functions its header marks them for:
// C compile, E exec, D dfa_exec. The 16- and 32-bit synonyms are left out.
struct pcre_header_option {
  uint32_t value;
  bool compile, match, dfa;
};
std::map<std::string, pcre_header_option> pcre_header_options() {
  std::map<std::string, pcre_header_option> found;
  std::string header = read_file(ZORVAT_PCRE_HEADER);
  std::regex define(R"(#define (PCRE_\w+) +0x([0-9A-Fa-f]{8}) +/\*([^*]*)\*/)");
  for (std::sregex_iterator i(header.begin(), header.end(), define), e; i != e; ++i) {
    std::string name = (*i)[1], marks = (*i)[3];
    if (name.find("UTF16") != std::string::npos || name.find("UTF32") != std::string::npos)
      continue;
    std::string uses = marks.substr(0, marks.find(')'));
    found[name] = {static_cast<uint32_t>(std::stoul((*i)[2], nullptr, 16)),
                   uses.find('C') != std::string::npos, uses.find('E') != std::string::npos,
                   uses.find('D') != std::string::npos};
  }
  return found;
}

std::map<std::string, uint32_t> zorvat_header_values() {
  std::map<std::string, uint32_t> found;
  std::string header = read_file(ZORVAT_HEADER);
  std::regex define(R"(#define (ZORVAT_\w+) +(0x[0-9A-Fa-f]+|\d+)\b)");
  for (std::sregex_iterator i(header.begin(), header.end(), define), e; i != e; ++i)
    found[(*i)[1]] = static_cast<uint32_t>(std::stoul((*i)[2], nullptr, 0));
  return found;
}

}  // namespace

TEST(OptionTable, EveryPcreOptionWithItsValueAndItsFunctions) {
  std::map<std::string, pcre_header_option> pcre = pcre_header_options();
  ASSERT_GE(pcre.size(), 30u) << "PCRE's header not read: " << ZORVAT_PCRE_HEADER;
  // Synonyms share a row: the table names them in its notes.
  const std::set<std::string> synonyms = {"PCRE_PARTIAL", "PCRE_NO_START_OPTIMISE"};
  std::set<std::string> listed;
  for (const option_value &row : option_values()) {
    if (row.name.rfind("PCRE_", 0) != 0) continue;
    listed.insert(row.name);
    auto found = pcre.find(row.name);
    ASSERT_NE(found, pcre.end()) << row.name << " is not in pcre.h";
    EXPECT_EQ(row.value, found->second.value) << row.name;
    EXPECT_EQ(row.compile, found->second.compile) << row.name;
    EXPECT_EQ(row.match, found->second.match) << row.name;
    EXPECT_EQ(row.dfa, found->second.dfa) << row.name;
  }
  for (const auto &[name, option] : pcre) {
    if (synonyms.count(name) == 0) {
      EXPECT_EQ(listed.count(name), 1u) << name << " has no row";
    }
  }
}

TEST(OptionTable, TheFlagsAreTheHeadersInBothForms) {
  std::map<std::string, uint32_t> header = zorvat_header_values();
  ASSERT_EQ(header.count("ZORVAT_OPTION_FLAGS_SHIFT"), 1u);
  const uint32_t shift = header["ZORVAT_OPTION_FLAGS_SHIFT"];
  int flags = 0;
  for (const option_value &row : option_values()) {
    if (row.name.rfind("ZORVAT_", 0) != 0) continue;
    flags++;
    ASSERT_EQ(header.count(row.name), 1u) << row.name;
    EXPECT_EQ(row.value, header[row.name]) << row.name;
    const std::string one_word = "ZORVAT_OPT_" + row.name.substr(7);
    ASSERT_EQ(header.count(one_word), 1u) << one_word;
    EXPECT_EQ(row.value << shift, header[one_word]) << one_word;
    // The guide shows the one-word value beside the flag's.
    char shown[32];
    std::snprintf(shown, sizeof shown, "0x%08X", static_cast<unsigned>(header[one_word]));
    EXPECT_NE(options_markdown().find(shown), std::string::npos) << one_word;
  }
  EXPECT_EQ(flags, 3);
  // The bits 28 to 31 collision is where a user looks: PCRE_UCP's row.
  std::string table = options_markdown();
  size_t ucp = table.find("| `PCRE_UCP` |");
  ASSERT_NE(ucp, std::string::npos);
  std::string row = table.substr(ucp, table.find('\n', ucp) - ucp);
  EXPECT_NE(row.find("ZORVAT_NO_STUDY"), std::string::npos) << row;
  EXPECT_NE(row.find("zorvat_create2"), std::string::npos) << row;
}

// Paste the output of build/zorvat-codes --options FILE between the markers.
TEST(OptionTable, TheGuideHoldsTheTable) {
  EXPECT_EQ(generated_block("option table"), options_markdown());
}
