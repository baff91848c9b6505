#include "codes/render.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/codes.h"

namespace {

std::vector<const code_entry *> all_rows() {
  std::vector<const code_entry *> rows;
  for (code_table t : {library_code_table(), engine_code_table()})
    for (size_t i = 0; i < t.count; i++) rows.push_back(&t.rows[i]);
  return rows;
}

// The name a row's source starts with: the function's own where only that
// function writes the row, else "name" for whichever function was called.
std::string name_of(const code_entry &row) {
  std::string by = row.raised_by;
  return by.rfind("zorvat_", 0) == 0 ? by : "name";
}

// Rows that share a code, a status and a name read as one line.
struct group {
  int32_t code;
  uint8_t status;
  std::string name;
  std::vector<const code_entry *> rows;
};

std::vector<group> groups() {
  std::vector<group> out;
  for (const code_entry *row : all_rows()) {
    auto same = [&](const group &g) {
      return g.code == row->code && g.status == row->status && g.name == name_of(*row);
    };
    auto found = std::find_if(out.begin(), out.end(), same);
    if (found == out.end())
      out.push_back({row->code, row->status, name_of(*row), {row}});
    else
      found->rows.push_back(row);
  }
  // By size of the code, errors before warnings, as a reader looks them up.
  std::stable_sort(out.begin(), out.end(), [](const group &a, const group &b) {
    if (std::abs(a.code) != std::abs(b.code)) return std::abs(a.code) < std::abs(b.code);
    return a.status > b.status;
  });
  return out;
}

// What stands after the function's name for a row whose text PCRE gives.
const char *shown_message(const code_entry &row) {
  if (row.id == code_id::bad_replacement) return "invalid replacement (offset N)";
  if (row.message != nullptr) return row.message;
  if (row.id == code_id::compile_failed && row.raised_by != nullptr)
    return "PCRE's message (offset N)";
  if (row.id == code_id::study_failed) return "PCRE's study message";
  return nullptr;
}

void add_unique(std::vector<std::string> *list, const char *text) {
  if (text != nullptr && std::find(list->begin(), list->end(), text) == list->end())
    list->push_back(text);
}

std::string joined(const std::vector<std::string> &parts, const char *between) {
  std::string out;
  for (size_t i = 0; i < parts.size(); i++) out += (i ? between : "") + parts[i];
  return out;
}

std::string source_of(const group &g) {
  std::vector<std::string> messages;
  for (const code_entry *row : g.rows) add_unique(&messages, shown_message(*row));
  return messages.empty() ? g.name : g.name + ": " + joined(messages, " / ");
}

std::string meaning_of(const group &g) {
  std::vector<std::string> parts;
  for (const code_entry *row : g.rows) add_unique(&parts, row->meaning);
  return joined(parts, "; ");
}

std::string remedy_of(const group &g) {
  std::vector<std::string> parts;
  for (const code_entry *row : g.rows) add_unique(&parts, row->remedy);
  return joined(parts, "; ");
}

}  // namespace

// LabVIEW's own codes (mgArgErr 1, mFullErr 2, the generic 42) have
// LabVIEW's texts already: an entry for them in a file under
// user.lib\errors would replace those texts for every VI that raises them.
bool codes_labview_owns(int32_t code) { return code > 0 && code < 65300; }

namespace {

const char *status_word(uint8_t status) { return status == kStatusError ? "error" : "warning"; }

std::string xml_escaped(const std::string &text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

std::string codes_markdown() {
  std::string out =
      "| Code | Status | Source | What happened | What to do |\n"
      "|---|---|---|---|---|\n";
  for (const group &g : groups())
    out += "| " + std::to_string(g.code) + " | " + status_word(g.status) + " | " + source_of(g) +
           " | " + meaning_of(g) + " | " + remedy_of(g) + " |\n";
  out +=
      "| other positive | error | name | LabVIEW's memory manager refused to resize an output "
      "(its own code) | free memory |\n";
  return out;
}

std::string codes_error_file() {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
      "<nidocument>\n"
      "<nicomment>\n"
      "The codes of zorvat, PCRE regular expressions for LabVIEW. Copy this file into\n"
      "LabVIEW's user.lib\\errors folder so that Explain Error describes them.\n"
      "<nifamily familyname=\"zorvat\" displayname=\"zorvat\"></nifamily>\n"
      "</nicomment>\n";
  std::vector<group> all = groups();
  for (size_t i = 0; i < all.size(); i++) {
    if (i > 0 && all[i].code == all[i - 1].code) continue;
    if (codes_labview_owns(all[i].code)) continue;
    out += "<nierror code=\"" + std::to_string(all[i].code) + "\">\n";
    for (size_t j = i; j < all.size() && all[j].code == all[i].code; j++) {
      const group &g = all[j];
      out += xml_escaped("zorvat " + std::string(status_word(g.status)) + ": " + meaning_of(g) +
                         ". What to do: " + remedy_of(g) + ". The source reads \"" + source_of(g) +
                         "\"" + (g.name == "name" ? ", name being the function called." : ".")) +
             "\n";
    }
    out += "</nierror>\n";
  }
  out += "</nidocument>\n";
  return out;
}
