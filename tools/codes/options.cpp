// The option table: every PCRE option a caller can pass and every library
// flag, with the values a LabVIEW user types into a constant. The values are
// written out here, not taken from pcre.h, so that the test that holds them
// against PCRE's header and zorvat.h checks something.
#include <cstdio>
#include <string>
#include <vector>

#include "codes/render.h"

namespace {

// Which of the library's functions take an option: compile, backtracking
// match, DFA match; as PCRE's header marks them C, E and D.
enum taken_by : unsigned { kCompile = 1, kMatch = 2, kDfa = 4 };

struct pcre_option {
  const char *name;
  uint32_t value;
  unsigned taken;
  const char *note;
};

const char *kBits28To31 =
    "not in the one-word form: there 0x10000000 is ZORVAT_KEEP_SUBJECT; use a `2` function";

const std::vector<pcre_option> &pcre_options() {
  static const std::vector<pcre_option> table = {
      {"PCRE_CASELESS", 0x00000001, kCompile, nullptr},
      {"PCRE_MULTILINE", 0x00000002, kCompile, nullptr},
      {"PCRE_DOTALL", 0x00000004, kCompile, nullptr},
      {"PCRE_EXTENDED", 0x00000008, kCompile, nullptr},
      {"PCRE_ANCHORED", 0x00000010, kCompile | kMatch | kDfa, nullptr},
      {"PCRE_DOLLAR_ENDONLY", 0x00000020, kCompile, nullptr},
      {"PCRE_EXTRA", 0x00000040, kCompile, nullptr},
      {"PCRE_NOTBOL", 0x00000080, kMatch | kDfa, nullptr},
      {"PCRE_NOTEOL", 0x00000100, kMatch | kDfa, nullptr},
      {"PCRE_UNGREEDY", 0x00000200, kCompile, nullptr},
      {"PCRE_NOTEMPTY", 0x00000400, kMatch | kDfa, nullptr},
      {"PCRE_UTF8", 0x00000800, kCompile, nullptr},
      {"PCRE_NO_AUTO_CAPTURE", 0x00001000, kCompile, nullptr},
      {"PCRE_NO_UTF8_CHECK", 0x00002000, kCompile | kMatch | kDfa,
       "accepted and dropped: the library never passes it on, and reports invalid UTF-8 instead"},
      {"PCRE_AUTO_CALLOUT", 0x00004000, kCompile, nullptr},
      {"PCRE_PARTIAL_SOFT", 0x00008000, kMatch | kDfa,
       "also named PCRE_PARTIAL; refused by the every-match functions (-65302)"},
      {"PCRE_NEVER_UTF", 0x00010000, kCompile, "the same bit as PCRE_DFA_SHORTEST"},
      {"PCRE_DFA_SHORTEST", 0x00010000, kDfa, "the same bit as PCRE_NEVER_UTF"},
      {"PCRE_NO_AUTO_POSSESS", 0x00020000, kCompile, "the same bit as PCRE_DFA_RESTART"},
      {"PCRE_DFA_RESTART", 0x00020000, kDfa,
       "the same bit as PCRE_NO_AUTO_POSSESS; without a partial match to resume it reports "
       "-65336"},
      {"PCRE_FIRSTLINE", 0x00040000, kCompile, nullptr},
      {"PCRE_DUPNAMES", 0x00080000, kCompile, "a match refuses it (-65302)"},
      {"PCRE_NEWLINE_CR", 0x00100000, kCompile | kMatch | kDfa, "give one newline option only"},
      {"PCRE_NEWLINE_LF", 0x00200000, kCompile | kMatch | kDfa, "give one newline option only"},
      {"PCRE_NEWLINE_CRLF", 0x00300000, kCompile | kMatch | kDfa, "give one newline option only"},
      {"PCRE_NEWLINE_ANY", 0x00400000, kCompile | kMatch | kDfa, "give one newline option only"},
      {"PCRE_NEWLINE_ANYCRLF", 0x00500000, kCompile | kMatch | kDfa,
       "give one newline option only"},
      {"PCRE_BSR_ANYCRLF", 0x00800000, kCompile | kMatch | kDfa, nullptr},
      {"PCRE_BSR_UNICODE", 0x01000000, kCompile | kMatch | kDfa, nullptr},
      {"PCRE_JAVASCRIPT_COMPAT", 0x02000000, kCompile, nullptr},
      {"PCRE_NO_START_OPTIMIZE", 0x04000000, kCompile | kMatch | kDfa,
       "also named PCRE_NO_START_OPTIMISE"},
      {"PCRE_PARTIAL_HARD", 0x08000000, kMatch | kDfa,
       "refused by the every-match functions (-65302)"},
      {"PCRE_NOTEMPTY_ATSTART", 0x10000000, kMatch | kDfa, kBits28To31},
      {"PCRE_UCP", 0x20000000, kCompile,
       "not in the one-word form: zorvat_create reads 0x20000000 as ZORVAT_NO_STUDY, silently, "
       "and compiles without Unicode properties; use zorvat_create2 or zorvat_create_owned"},
  };
  return table;
}

struct library_flag {
  const char *name;
  uint32_t value;
  unsigned taken;
  const char *effect;
};

const std::vector<library_flag> &library_flags() {
  static const std::vector<library_flag> table = {
      {"ZORVAT_KEEP_SUBJECT", 1, kCompile | kMatch | kDfa,
       "every match keeps a private copy of its subject, so captures can be read later without "
       "passing the subject again"},
      {"ZORVAT_NO_STUDY", 2, kCompile,
       "compile without PCRE's study step (faster compile, maybe slower matches)"},
      {"ZORVAT_NOMATCH_WARNING", 4, kCompile | kMatch | kDfa,
       "reading a capture after a failed match gives the warning 65303 instead of the error "
       "-65303"},
  };
  return table;
}

std::string hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
  return text;
}

// Decimal as a LabVIEW I32 constant shows it.
std::string decimal(uint32_t value) { return std::to_string(static_cast<int32_t>(value)); }

std::string takers(unsigned taken) {
  std::string out;
  for (auto [bit, word] : {std::pair<unsigned, const char *>{kCompile, "compile"},
                           {kMatch, "match"},
                           {kDfa, "DFA match"}})
    if (taken & bit) out += (out.empty() ? "" : ", ") + std::string(word);
  return out;
}

}  // namespace

std::vector<option_value> option_values() {
  std::vector<option_value> out;
  for (const pcre_option &o : pcre_options())
    out.push_back({o.name, o.value, (o.taken & kCompile) != 0, (o.taken & kMatch) != 0,
                   (o.taken & kDfa) != 0});
  for (const library_flag &f : library_flags())
    out.push_back({f.name, f.value, (f.taken & kCompile) != 0, (f.taken & kMatch) != 0,
                   (f.taken & kDfa) != 0});
  return out;
}

std::string options_markdown() {
  std::string out =
      "Which functions take what: *compile* is `zorvat_create` (one-word form), "
      "`zorvat_create2` and `zorvat_create_owned`; *match* every backtracking matching "
      "function (`zorvat_exec`, `zorvat_exec_substring`, `zorvat_exec_substring_ba`, "
      "and the every-match functions `zorvat_exec_all`, `zorvat_replace`, `zorvat_find_all`, "
      "`zorvat_split`, and their `2` forms); *DFA match* the "
      "`zorvat_dfa_` functions. `zorvat_regex_string` takes no options word: set options "
      "inside its pattern.\n\n"
      "| PCRE option | Hex | Decimal | Taken by | Note |\n"
      "|---|---|---|---|---|\n";
  for (const pcre_option &o : pcre_options())
    out += "| `" + std::string(o.name) + "` | " + hex(o.value) + " | " + decimal(o.value) + " | " +
           takers(o.taken) + " | " + (o.note != nullptr ? o.note : "") + " |\n";
  out +=
      "\nThe library's flags. The functions whose names end in `2` (and "
      "`zorvat_create_owned`) take them as their own int32, before PCRE's options, which then "
      "have all 32 bits. The others take one options word: PCRE's options in bits 0 to 27 and "
      "the flags in bits 28 to 31 (flag value × 2^28); what a PCRE option sets in bits 28 to "
      "31 is read as flags there, and flag bits the library does not know are accepted, both "
      "without a warning. Setting bit 31 sets every flag bit from 3 up: leave it clear.\n\n"
      "| Flag | Flags word (hex, decimal) | One-word form (hex, decimal) | Taken by | Effect |\n"
      "|---|---|---|---|---|\n";
  for (const library_flag &f : library_flags()) {
    uint32_t shifted = f.value << 28;
    out += "| `" + std::string(f.name) + "` | " + hex(f.value) + ", " + decimal(f.value) + " | " +
           hex(shifted) + ", " + decimal(shifted) + " | " + takers(f.taken) + " | " + f.effect +
           " |\n";
  }
  out +=
      "\nOptions and flags add up: `PCRE_CASELESS` and `PCRE_MULTILINE` together are 0x00000003 "
      "(3); in the one-word form `PCRE_CASELESS` with `ZORVAT_KEEP_SUBJECT` is 0x10000001 "
      "(268435457). A flag counts when it is given at compile or at the latest match.\n";
  return out;
}
