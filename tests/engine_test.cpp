// PCRE's entry points and variables in the library's export table: which
// names the built library offers, the build configuration and version they
// report, the POSIX layer, and which PCRE answers in a process that holds
// another one.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "dynlib.h"
#include "engine/pcre.h"
#include "entry_points.h"
#include "heap_hooks.h"
#include "pcre_posix.h"

namespace {

using command_result = dynlib::child_result;
using dynlib::run;

// ---- the export table ---------------------------------------------------------

struct export_entry {
  std::string name;
  std::string origin;  // zorvat or pcre
  std::string kind;    // function or data
};

std::vector<export_entry> read_export_list() {
  std::vector<export_entry> entries;
  std::ifstream in(ZORVAT_EXPORTS_FILE);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    export_entry e;
    fields >> e.name >> e.origin >> e.kind;
    entries.push_back(e);
  }
  return entries;
}

TEST(ExportTable, TheListHoldsTheLibrarysNamesAndPcres) {
  auto entries = read_export_list();
  size_t own = 0, pcre_functions = 0, pcre_data = 0;
  std::set<std::string> names;
  for (const auto &e : entries) {
    EXPECT_TRUE(names.insert(e.name).second) << "listed twice: " << e.name;
    if (e.origin == "zorvat" && e.kind == "function")
      own++;
    else if (e.origin == "pcre" && e.kind == "function")
      pcre_functions++;
    else if (e.origin == "pcre" && e.kind == "data")
      pcre_data++;
    else
      ADD_FAILURE() << "unexpected line for " << e.name << ": " << e.origin << " " << e.kind;
  }
  EXPECT_EQ(entries.size(), 68u);
  EXPECT_EQ(own, 38u);  // SetLVRTModule and the 37 zorvat_ functions
  EXPECT_EQ(pcre_functions, 24u);
  EXPECT_EQ(pcre_data, 6u);
}

#ifndef _WIN32
// The library's dynamic symbol table holds exactly the listed names, each as
// what it is: no PCRE internals, no C++ run-time, nothing left out. (The
// DLL's export table is read with objdump: tests/check_dll.cmake.)
// The tests' table of entry points (support/entry_points.h), which the
// fault sweep, the every-entry-point tests, the fuzzer and zorvat-try walk,
// holds every function the library exports for LabVIEW, once each: a new
// export without a row would go unswept and unfuzzed.
TEST(ExportTable, TheEntryPointTableHoldsEveryLabviewFunction) {
  std::set<std::string> listed, rows;
  for (const auto &e : read_export_list())
    if (e.origin == "zorvat" && e.name.rfind("zorvat_", 0) == 0) listed.insert(e.name);
  for (const entry::entry_point &ep : entry::kEntryPoints)
    EXPECT_TRUE(rows.insert(ep.name).second) << "two rows for " << ep.name;
  EXPECT_EQ(rows, listed);
}

TEST(ExportTable, TheLibraryExportsExactlyTheList) {
  command_result nm = run({"nm", "-D", "--defined-only", ZORVAT_LIBRARY});
  ASSERT_EQ(nm.exit_code, 0) << nm.output;
  std::map<std::string, char> exported;
  std::istringstream lines(nm.output);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string address, type, name;
    if (!(fields >> address >> type >> name)) continue;
    exported[name.substr(0, name.find('@'))] = type[0];
  }

  for (const auto &e : read_export_list()) {
    auto found = exported.find(e.name);
    if (found == exported.end()) {
      ADD_FAILURE() << "not exported: " << e.name;
      continue;
    }
    char type = found->second;
    if (e.kind == "function")
      EXPECT_EQ(type, 'T') << e.name;
    else
      EXPECT_TRUE(type == 'D' || type == 'B') << e.name << " has type " << type;
    exported.erase(found);
  }
  for (const auto &extra : exported) ADD_FAILURE() << "exported but not listed: " << extra.first;
}
#endif

// The Windows module-definition file names the list in order, data as DATA.
TEST(ExportTable, DefinitionFileFollowsTheList) {
  std::ifstream in(ZORVAT_DEF_FILE);
  ASSERT_TRUE(in) << ZORVAT_DEF_FILE;
  std::string line;
  ASSERT_TRUE(std::getline(in, line));
  EXPECT_EQ(line, "EXPORTS");
  for (const auto &e : read_export_list()) {
    ASSERT_TRUE(std::getline(in, line)) << "missing " << e.name;
    std::istringstream fields(line);
    std::string name, data, rest;
    fields >> name >> data >> rest;
    EXPECT_EQ(name, e.name);
    EXPECT_EQ(data, e.kind == "data" ? "DATA" : "") << e.name;
    EXPECT_EQ(rest, "") << e.name;
  }
  EXPECT_FALSE(std::getline(in, line)) << "unlisted: " << line;
}

// ---- configuration, variables, version ---------------------------------------------

TEST(EngineConfig, ReportsTheBuildConfiguration) {
  enum class kind { integer, long_integer, text };
  struct row {
    int what;
    const char *name;
    kind type;
    long expected;  // for text: 0 means a null pointer
    int rc;
  };
  const row rows[] = {
      {PCRE_CONFIG_UTF8, "UTF8", kind::integer, 1, 0},
      {PCRE_CONFIG_UNICODE_PROPERTIES, "UNICODE_PROPERTIES", kind::integer, 1, 0},
      {PCRE_CONFIG_JIT, "JIT", kind::integer, 0, 0},
      {PCRE_CONFIG_JITTARGET, "JITTARGET", kind::text, 0, 0},
      {PCRE_CONFIG_UTF16, "UTF16", kind::integer, 0, PCRE_ERROR_BADOPTION},
      {PCRE_CONFIG_UTF32, "UTF32", kind::integer, 0, PCRE_ERROR_BADOPTION},
      {PCRE_CONFIG_NEWLINE, "NEWLINE", kind::integer, 10, 0},
      {PCRE_CONFIG_BSR, "BSR", kind::integer, 0, 0},
      {PCRE_CONFIG_LINK_SIZE, "LINK_SIZE", kind::integer, 2, 0},
      {PCRE_CONFIG_POSIX_MALLOC_THRESHOLD, "POSIX_MALLOC_THRESHOLD", kind::integer, 10, 0},
      {PCRE_CONFIG_PARENS_LIMIT, "PARENS_LIMIT", kind::long_integer, 250, 0},
      {PCRE_CONFIG_MATCH_LIMIT, "MATCH_LIMIT", kind::long_integer, 10000000, 0},
      {PCRE_CONFIG_MATCH_LIMIT_RECURSION, "MATCH_LIMIT_RECURSION", kind::long_integer, 10000000, 0},
      {PCRE_CONFIG_STACKRECURSE, "STACKRECURSE", kind::integer, 1, 0},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    // Prefilled, so that a value of the wrong width or no write at all shows.
    union {
      int integer;
      unsigned long long_integer;
      const char *text;
      unsigned char bytes[16];
    } out;
    std::memset(&out, 0x5a, sizeof out);
    EXPECT_EQ(pcre_config(r.what, &out), r.rc);
    switch (r.type) {
      case kind::integer:
        EXPECT_EQ(out.integer, r.expected);
        EXPECT_EQ(out.bytes[sizeof(int)], 0x5a) << "wrote more than an int";
        break;
      case kind::long_integer:
        EXPECT_EQ(out.long_integer, static_cast<unsigned long>(r.expected));
        break;
      case kind::text: EXPECT_EQ(out.text, nullptr); break;
    }
  }
  for (int unknown : {-1, 14, 15, 1000}) {
    int out = 0x5a5a;
    EXPECT_EQ(pcre_config(unknown, &out), PCRE_ERROR_BADOPTION) << unknown;
    EXPECT_EQ(out, 0x5a5a) << unknown;
  }
}

// The function a function pointer ends in. On Windows a module's address of
// an imported function such as malloc is its own stub, a jump through the
// module's import address table: the library's and this program's stubs
// differ, the function they jump to is the same.
template <typename Fn>
const void *callee(Fn *fn) {
  auto *code = reinterpret_cast<const unsigned char *>(fn);
#ifdef _WIN32
  if (code[0] == 0xff && code[1] == 0x25) {  // jmp *slot
    int32_t operand;
    std::memcpy(&operand, code + 2, sizeof operand);
#ifdef _WIN64
    const unsigned char *slot = code + 6 + operand;  // RIP-relative
#else
    auto *slot = reinterpret_cast<const unsigned char *>(static_cast<uintptr_t>(uint32_t(operand)));
#endif
    return *reinterpret_cast<void *const *>(slot);
  }
#endif
  return code;
}

TEST(EngineVariables, StartAsTheHeapsFunctionsAndNull) {
  EXPECT_EQ(callee(pcre_malloc), callee(&malloc));
  EXPECT_EQ(callee(pcre_free), callee(&free));
  EXPECT_EQ(callee(pcre_stack_malloc), callee(&malloc));
  EXPECT_EQ(callee(pcre_stack_free), callee(&free));
  EXPECT_EQ(pcre_callout, nullptr);
  EXPECT_EQ(pcre_stack_guard, nullptr);
}

// The PCRE linked into the library, not the release the interface follows.
TEST(EngineVersion, IsThatOfTheLinkedPcre) { EXPECT_STREQ(pcre_version(), "8.39 2016-06-14"); }

// ---- the POSIX layer ------------------------------------------------------------------

using pcre_posix::span;

TEST(EnginePosix, MatchesWithPcreSemantics) {
  using namespace pcre_posix;
  struct row {
    const char *pattern;
    int cflags;
    const char *subject;
    int eflags;
    size_t slots;
    int rc;
    size_t subexpressions;
    std::vector<span> spans;
  };
  const std::vector<span> none = {{-7, -7}};
  const row rows[] = {
      // \d and (?i) are PCRE's; the C library's regcomp reads them otherwise.
      {"(\\d+)-(\\d+)", 0, "order 12-345", 0, 3, 0, 2, {{6, 12}, {6, 8}, {9, 12}}},
      {"(?i)abc", 0, "xABC", 0, 1, 0, 0, {{1, 4}}},
      {"abc", kIcase, "ABC", 0, 1, 0, 0, {{0, 3}}},
      {"^b", 0, "a\nb", 0, 1, kNomatch, 0, none},
      {"^b", kNewline, "a\nb", 0, 1, 0, 0, {{2, 3}}},
      {"a.c", 0, "a\nc", 0, 1, kNomatch, 0, none},
      {"a.c", kDotall, "a\nc", 0, 1, 0, 0, {{0, 3}}},
      {"^a", 0, "a", kNotbol, 1, kNomatch, 0, none},
      {"a$", 0, "a", kNoteol, 1, kNomatch, 0, none},
      {"a+", kUngreedy, "aaa", 0, 1, 0, 0, {{0, 1}}},
      {"^.$", kUtf8, "\xc3\xa9", 0, 1, 0, 0, {{0, 2}}},
      {"^.$", 0, "\xc3\xa9", 0, 1, kNomatch, 0, none},
      // Groups that took no part and slots past the last group are -1.
      {"(a)|(b)", 0, "b", 0, 4, 0, 2, {{0, 1}, {-1, -1}, {0, 1}, {-1, -1}}},
      // More slots than fit on the stack below the malloc threshold.
      {"(a)",
       0,
       "a",
       0,
       12,
       0,
       1,
       {{0, 1},
        {0, 1},
        {-1, -1},
        {-1, -1},
        {-1, -1},
        {-1, -1},
        {-1, -1},
        {-1, -1},
        {-1, -1},
        {-1, -1},
        {-1, -1},
        {-1, -1}}},
      // Without subexpressions the slots are left alone.
      {"(a)(b)", kNosub, "ab", 0, 2, 0, 0, {{-7, -7}, {-7, -7}}},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.pattern);
    heap_hooks::scope heap;
    {
      regex re(r.pattern, r.cflags);
      ASSERT_EQ(re.compiled(), 0);
      EXPECT_EQ(re.subexpressions(), r.subexpressions);
      std::vector<span> spans;
      EXPECT_EQ(re.exec(r.subject, r.slots, r.eflags, &spans), r.rc);
      EXPECT_EQ(spans, r.spans);
    }
    EXPECT_GT(heap.allocations(), 0) << "regcomp compiles through pcre_malloc";
    EXPECT_EQ(heap.live(), 0) << "regfree releases what regcomp took";
  }
}

TEST(EnginePosix, CompileErrorsAndTheirTexts) {
  using namespace pcre_posix;
  struct row {
    const char *pattern;
    int code;
    const char *text;
  };
  // regerror appends the offset of the error, padded to six places.
  const row rows[] = {
      {"a(", kEparen, "unbalanced () at offset 2     "},
      {"a{2,1}", kBadbr, "invalid repeat counts in {} at offset 5     "},
      {"*a", kBadrpt, "? * + invalid at offset 0     "},
      {"[a", kEbrack, "unbalanced [] at offset 2     "},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.pattern);
    heap_hooks::scope heap;
    {
      regex re(r.pattern, 0);
      EXPECT_EQ(re.compiled(), r.code);
      size_t needed = 0;
      EXPECT_EQ(re.error_text(r.code, 64, &needed), r.text);
      EXPECT_EQ(needed, std::strlen(r.text) + 1);
    }
    EXPECT_EQ(heap.live(), 0);
  }
}

TEST(EnginePosix, ErrorTextFitsTheBuffer) {
  using namespace pcre_posix;
  size_t needed = 0;
  EXPECT_EQ(error_text(kNomatch, 64, &needed), "match failed");
  EXPECT_EQ(needed, 13u);
  // Too small for the message and the offset: the message alone, cut short.
  regex re("a(", 0);
  EXPECT_EQ(re.error_text(kEparen, 20, &needed), "unbalanced ()");
  EXPECT_EQ(needed, 31u);
  EXPECT_EQ(re.error_text(kEparen, 5, &needed), "unba");
  EXPECT_EQ(needed, 31u);
  EXPECT_EQ(re.error_text(kEparen, 0, &needed), "");
  EXPECT_EQ(needed, 31u);
  EXPECT_EQ(error_text(99, 64, &needed), "unknown error code");
}

TEST(EnginePosix, ExhaustedHeapIsReported) {
  using namespace pcre_posix;
  heap_hooks::scope heap;
  heap.fail_at(1);
  {
    regex re("(a)b", 0);
    EXPECT_EQ(re.compiled(), kEspace);
    size_t needed = 0;
    EXPECT_EQ(re.error_text(re.compiled(), 64, &needed).rfind("failed to get memory", 0), 0u);
  }
  EXPECT_EQ(heap.live(), 0);
}

// ---- binding in a process that holds another PCRE ---------------------------------------
//
// An ELF question: the global scope lets another PCRE's names stand in for
// ours. A Windows module binds each import to the DLL it names. (Built where
// a system PCRE is there to load: not on Windows, not under qemu; see
// tests/CMakeLists.txt.)
#ifdef ENGINE_PROBE

// The probe's lines: a label, then key=value pairs.
std::map<std::string, std::map<std::string, std::string>> parse_probe(const std::string &output) {
  std::map<std::string, std::map<std::string, std::string>> lines;
  std::istringstream in(output);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string label, field;
    fields >> label;
    auto &values = lines[label];
    while (fields >> field) {
      size_t eq = field.find('=');
      if (eq != std::string::npos) values[field.substr(0, eq)] = field.substr(eq + 1);
    }
    // The version holds a space: keep the rest of the line.
    size_t at = line.find("version=");
    if (at != std::string::npos) values["version"] = line.substr(at + 8);
  }
  return lines;
}

// With the system's libpcre.so.3 (built with JIT) loaded into the global
// scope first, the library's own functions and its POSIX layer still run our
// PCRE: every allocation and callout comes from inside the library.
TEST(EngineBinding, OurPcreAnswersBesideAnotherOne) {
  command_result probe = run({ENGINE_PROBE, ZORVAT_LIBRARY, LVRT_STANDIN, SYSTEM_PCRE});
  ASSERT_EQ(probe.exit_code, 0) << probe.output;
  auto lines = parse_probe(probe.output);
  SCOPED_TRACE(probe.output);

  EXPECT_EQ(lines["system-config"]["jit"], "1") << "the other PCRE is not the one we link";
  EXPECT_EQ(lines["zorvat-config"]["jit"], "0");
  EXPECT_EQ(lines["zorvat-config"]["version"], "8.39 2016-06-14");
  // The process's own regcomp is still the C library's.
  EXPECT_EQ(lines["global-regcomp"]["other"], "1");

  for (const char *step : {"zorvat_create", "regcomp", "regexec"}) {
    SCOPED_TRACE(step);
    ASSERT_EQ(lines.count(step), 1u);
    auto &values = lines[step];
    EXPECT_GT(std::stoi(values["zorvat"]), 0);
    EXPECT_EQ(values["system"], "0");
    EXPECT_EQ(values["other"], "0");
  }
  EXPECT_EQ(lines["zorvat_create"]["status"], "0");
  EXPECT_EQ(lines["zorvat_create"]["code"], "0");
  EXPECT_EQ(lines["regcomp"]["rc"], "0");
  EXPECT_EQ(lines["regcomp"]["tail"], "untouched")
      << "the C library's regcomp fills a larger record";
  EXPECT_EQ(lines["regexec"]["rc"], "0");
  EXPECT_EQ(lines["regexec"]["match"], "1,3");
}
#endif

}  // namespace

namespace {

std::string file_text(const char *path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A name counts as documented where it stands as a whole word.
bool mentions(const std::string &text, const std::string &name) {
  auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
    bool starts = at == 0 || !word(text[at - 1]);
    bool ends = at + name.size() >= text.size() || !word(text[at + name.size()]);
    if (starts && ends) return true;
  }
  return false;
}

// A function added to the export list cannot ship undocumented.
TEST(ExportTable, EveryNameIsDocumented) {
  const std::string guide = file_text(ZORVAT_GUIDE), header = file_text(ZORVAT_HEADER);
  ASSERT_FALSE(guide.empty());
  ASSERT_FALSE(header.empty());
  for (const auto &e : read_export_list()) {
    EXPECT_TRUE(mentions(guide, e.name)) << e.name << " is not in docs/labview.md";
    EXPECT_TRUE(mentions(header, e.name)) << e.name << " is not in zorvat.h";
    if (e.origin == "zorvat") {
      EXPECT_NE(header.find(e.name + "("), std::string::npos) << e.name << " is not declared";
    }
  }
}

}  // namespace
