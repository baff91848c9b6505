// zorvat-try: plays LabVIEW's part for one match. The stand-in run-time
// supplies the manager functions; every call goes through the library's
// exported functions, picked from the tests' table of entry points
// (tests/support/entry_points.h), and what a diagram would see is printed.
//
//   zorvat-try PATTERN SUBJECT [--dfa] [--capture N] [--offset N]
//              [--flags N] [--compile-options N] [--options N] [--name NAME]
//   zorvat-try PATTERN SUBJECT --one-shot [--capture N] [--offset N]
//   zorvat-try PATTERN SUBJECT --all [--offset N] [--flags N] ...
//   zorvat-try PATTERN SUBJECT --replace TEXT [--max N] [--offset N] ...
//   zorvat-try PATTERN SUBJECT --find-all [--offset N] [--flags N] ...
//   zorvat-try PATTERN SUBJECT --split [--max N] [--offset N] ...
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "entry_points.h"
#include "lv.h"
#include "lvrt_standin.h"
#include "try_runtime.h"
#include "zorvat.h"

namespace {

struct settings {
  const char *pattern = nullptr;
  const char *subject = nullptr;
  bool dfa = false;
  bool one_shot = false;
  bool all = false;
  bool find_all = false;
  bool split = false;
  const char *replacement = nullptr;
  int32_t max = 0;
  const char *name = nullptr;
  int32_t capture = 0;
  int32_t offset = 0;
  int32_t flags = 0;
  int32_t compile_options = 0;
  int32_t options = 0;
};

int usage() {
  std::fprintf(stderr,
               "usage: zorvat-try PATTERN SUBJECT [--dfa] [--capture N] [--offset N]\n"
               "                  [--flags N] [--compile-options N] [--options N]\n"
               "                  [--name NAME]\n"
               "       zorvat-try PATTERN SUBJECT --one-shot [--capture N] [--offset N]\n"
               "       zorvat-try PATTERN SUBJECT --all [--offset N] [--flags N] [--options N]\n"
               "       zorvat-try PATTERN SUBJECT --replace TEXT [--max N] [--offset N]\n"
               "                  [--flags N] [--options N]\n"
               "       zorvat-try PATTERN SUBJECT --find-all [--offset N] [--flags N]\n"
               "                  [--options N]\n"
               "       zorvat-try PATTERN SUBJECT --split [--max N] [--offset N] [--flags N]\n"
               "                  [--options N]\n"
               "  numbers may be decimal or 0x hex; flags: 1 keep subject, 2 no study,\n"
               "  4 no-match warning; --name looks a named group up after the match;\n"
               "  --one-shot matches without a handle (zorvat_regex_string);\n"
               "  --all lists every match (zorvat_exec_all2); --replace replaces them,\n"
               "  the first N with --max N ($n, ${n}, ${name}, $$; zorvat_replace2);\n"
               "  --find-all gives every match and group as text (zorvat_find_all2);\n"
               "  --split cuts the subject at the matches, at the first N with --max N\n"
               "  (zorvat_split2)\n");
  return 2;
}

bool parse(int argc, char **argv, settings *s) {
  std::vector<const char *> positional;
  for (int i = 1; i < argc; i++) {
    std::string arg = argv[i];
    auto number = [&](int32_t *out) {
      if (i + 1 >= argc) return false;
      *out = static_cast<int32_t>(std::strtoll(argv[++i], nullptr, 0));
      return true;
    };
    if (arg == "--dfa") {
      s->dfa = true;
    } else if (arg == "--one-shot") {
      s->one_shot = true;
    } else if (arg == "--all") {
      s->all = true;
    } else if (arg == "--find-all") {
      s->find_all = true;
    } else if (arg == "--split") {
      s->split = true;
    } else if (arg == "--replace") {
      if (i + 1 >= argc) return false;
      s->replacement = argv[++i];
    } else if (arg == "--max") {
      if (!number(&s->max)) return false;
    } else if (arg == "--name") {
      if (i + 1 >= argc) return false;
      s->name = argv[++i];
    } else if (arg == "--capture") {
      if (!number(&s->capture)) return false;
    } else if (arg == "--offset") {
      if (!number(&s->offset)) return false;
    } else if (arg == "--flags") {
      if (!number(&s->flags)) return false;
    } else if (arg == "--compile-options") {
      if (!number(&s->compile_options)) return false;
    } else if (arg == "--options") {
      if (!number(&s->options)) return false;
    } else if (arg.rfind("--", 0) == 0) {
      return false;
    } else {
      positional.push_back(argv[i]);
    }
  }
  if (positional.size() != 2) return false;
  if (s->one_shot && (s->dfa || s->name != nullptr)) return false;
  int modes = int(s->one_shot) + int(s->all) + int(s->replacement != nullptr) + int(s->find_all) +
              int(s->split);
  if (modes > 1 || (modes == 1 && !s->one_shot && s->dfa)) return false;
  s->pattern = positional[0];
  s->subject = positional[1];
  return true;
}

using lv::new_handle;

StringHandle new_string(const char *text) { return lv::new_string(text); }

std::string quoted(const uint8_t *bytes, int32_t count) {
  std::string out = "\"";
  for (int32_t i = 0; i < count; i++) {
    char c = static_cast<char>(bytes[i]);
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string quoted(StringHandle text) { return quoted((*text)->bytes, (*text)->count); }

void print_cluster(const ErrorCluster &error) {
  std::printf("error    status=%d code=%d source=%s\n", error.status, error.code,
              quoted(error.source).c_str());
}

// The one-shot match: no handle, the subject split around one capture.
int run_one_shot(const settings &s, StringHandle pattern, StringHandle subject,
                 ErrorCluster *error) {
  entry::inputs in;
  in.subject = subject;
  in.pattern = pattern;
  in.offset = s.offset;
  in.index = s.capture;
  entry::outputs out;
  StringHandle before = out.s_before = new_string("");
  StringHandle match = out.s_match = new_string("");
  StringHandle after = out.s_after = new_string("");
  entry::named("zorvat_regex_string").call(in, out, error);
  std::printf("one-shot capture %d: before %s | match %s | after %s\n", s.capture,
              quoted(before).c_str(), quoted(match).c_str(), quoted(after).c_str());
  std::printf("         offsets %d..%d\n", out.start, out.end);
  print_cluster(*error);
  return error->status != 0 ? 1 : 0;
}

// Every match, one row each: the pairs and their text.
// The arguments of a call on the handle, from the command line.
entry::inputs on_handle(const settings &s, zorvat_handle handle, StringHandle subject) {
  entry::inputs in;
  in.handle = handle;
  in.subject = subject;
  in.offset = s.offset;
  in.flags = s.flags;
  in.options = s.options;
  in.index = s.capture;
  in.max = s.max;
  return in;
}

void run_all(const settings &s, zorvat_handle handle, StringHandle subject, ErrorCluster *error) {
  entry::outputs out;
  auto offsets = out.offsets = lv::new_int32s_2d();
  entry::named("zorvat_exec_all2").call(on_handle(s, handle, subject), out, error);
  int32_t count = out.count;
  int32_t columns = (*offsets)->dimensions[1];
  std::printf("all      %d match(es), %d x %d offsets\n", count, (*offsets)->dimensions[0],
              columns);
  for (int32_t row = 0; row < (*offsets)->dimensions[0]; row++) {
    const int32_t *pairs = (*offsets)->elements + row * columns;
    std::printf("  %-6d", row);
    for (int32_t pair = 0; pair < columns / 2; pair++) {
      int32_t a = pairs[2 * pair], b = pairs[2 * pair + 1];
      std::string text = a >= 0 && b >= a ? quoted((*subject)->bytes + a, b - a) : "(unset)";
      std::printf(" %d..%d %s", a, b, text.c_str());
    }
    std::printf("\n");
  }
  standin_free_handle(offsets);
}

void run_replace(const settings &s, zorvat_handle handle, StringHandle subject,
                 ErrorCluster *error) {
  entry::inputs in = on_handle(s, handle, subject);
  StringHandle text = in.replacement = new_string(s.replacement);
  entry::outputs out;
  StringHandle result = out.result = new_string("");
  entry::named("zorvat_replace2").call(in, out, error);
  std::printf("replace  %s, %d replaced\n", quoted(text).c_str(), out.count);
  std::printf("result   %s\n", quoted(result).c_str());
  standin_free_handle(text);
  standin_free_handle(result);
}

// Every match as strings, one row each.
void run_find_all(const settings &s, zorvat_handle handle, StringHandle subject,
                  ErrorCluster *error) {
  entry::outputs out;
  lv::strings_2d strings;
  out.strings = strings;
  entry::named("zorvat_find_all2").call(on_handle(s, handle, subject), out, error);
  std::printf("find all %d match(es), %d x %d strings\n", out.count, strings.rows(),
              strings.columns());
  for (int32_t row = 0; row < strings.rows(); row++) {
    std::printf("  %-6d", row);
    for (int32_t column = 0; column < strings.columns(); column++) {
      std::string text = strings.at(int64_t{row} * strings.columns() + column);
      std::printf(" %s", quoted(reinterpret_cast<const uint8_t *>(text.data()),
                                static_cast<int32_t>(text.size()))
                             .c_str());
    }
    std::printf("\n");
  }
}

// The subject cut at the matches, one field a line.
void run_split(const settings &s, zorvat_handle handle, StringHandle subject, ErrorCluster *error) {
  entry::outputs out;
  lv::strings fields;
  out.fields = fields;
  entry::named("zorvat_split2").call(on_handle(s, handle, subject), out, error);
  std::printf("split    %d field(s)\n", out.count);
  for (int32_t i = 0; i < fields.count(); i++) {
    std::string text = fields.at(i);
    std::printf(
        "  %-6d %s\n", i,
        quoted(reinterpret_cast<const uint8_t *>(text.data()), static_cast<int32_t>(text.size()))
            .c_str());
  }
}

// A named group of the latest match: its number, then its text.
void print_named(zorvat_handle handle, const char *group) {
  entry::inputs in;
  in.handle = handle;
  StringHandle name = in.name = new_string(group);
  ErrorCluster error{0, 0, new_string("")};
  entry::outputs number;
  number.index = -1;
  entry::named("zorvat_get_named_substring_index").call(in, number, &error);
  ErrorCluster text_error{0, 0, new_string("")};
  entry::outputs named;
  StringHandle text = named.substring = new_string("");
  entry::named("zorvat_get_named_substring").call(in, named, &text_error);
  std::printf("name     %s: group %d, text %s\n", quoted(name).c_str(), number.index,
              quoted(text).c_str());
  if (error.code != 0) {
    std::printf("name  ");
    print_cluster(error);
  }
  if (text_error.code != 0) {
    std::printf("named ");
    print_cluster(text_error);
  }
}

void close(zorvat_handle handle, ErrorCluster *error) {
  entry::inputs in;
  in.handle = handle;
  entry::outputs none;
  entry::named("zorvat_close").call(in, none, error);
}

}  // namespace

int main(int argc, char **argv) {
  settings s;
  if (!parse(argc, argv, &s)) return usage();
  if (void *runtime = try_runtime_module()) SetLVRTModule(runtime);

  StringHandle source = new_string("");
  ErrorCluster error{0, 0, source};
  StringHandle pattern = new_string(s.pattern);
  StringHandle subject = new_string(s.subject);
  zorvat_handle handle = 0;

  std::printf("pattern  %s\n", quoted(reinterpret_cast<const uint8_t *>(s.pattern),
                                      static_cast<int32_t>(std::strlen(s.pattern)))
                                   .c_str());
  std::printf("subject  %s\n", quoted(subject).c_str());
  if (s.one_shot) return run_one_shot(s, pattern, subject, &error);
  entry::inputs compile;
  compile.pattern = pattern;
  compile.flags = s.flags;
  compile.options = s.compile_options;
  entry::outputs created;
  entry::named("zorvat_create2").call(compile, created, &error);
  handle = created.created;
  if (error.status != 0) {
    print_cluster(error);
    return 1;
  }

  if (s.all || s.replacement != nullptr || s.find_all || s.split) {
    if (s.all)
      run_all(s, handle, subject, &error);
    else if (s.find_all)
      run_find_all(s, handle, subject, &error);
    else if (s.split)
      run_split(s, handle, subject, &error);
    else
      run_replace(s, handle, subject, &error);
    if (s.name != nullptr) print_named(handle, s.name);
    print_cluster(error);
    close(handle, &error);
    return error.status != 0 ? 1 : 0;
  }

  entry::inputs in = on_handle(s, handle, subject);
  entry::outputs pairs;
  auto starts = pairs.starts = new_handle<Int32ArrayHandle>(4, nullptr, 0);
  auto ends = pairs.ends = new_handle<Int32ArrayHandle>(4, nullptr, 0);
  entry::named(s.dfa ? "zorvat_dfa_exec2" : "zorvat_exec2").call(in, pairs, &error);
  std::printf("%s %d pair(s)\n", s.dfa ? "dfa     " : "match   ", (*starts)->count);
  for (int32_t i = 0; i < (*starts)->count; i++) {
    int32_t a = (*starts)->elements[i], b = (*ends)->elements[i];
    std::string text = a >= 0 ? quoted((*subject)->bytes + a, b - a) : "(unset)";
    std::printf("  %-6d %d..%d  %s\n", i, a, b, text.c_str());
  }

  entry::outputs split;
  auto before = split.before = new_handle<ByteArrayHandle>(1, nullptr, 0);
  auto capture = split.capture = new_handle<ByteArrayHandle>(1, nullptr, 0);
  auto after = split.after = new_handle<ByteArrayHandle>(1, nullptr, 0);
  ErrorCluster split_error{0, 0, new_string("")};
  entry::named(s.dfa ? "zorvat_dfa_exec_substring_ba2" : "zorvat_exec_substring_ba2")
      .call(in, split, &split_error);
  std::printf("split    capture %d: before %s | capture %s | after %s\n", s.capture,
              quoted((*before)->elements, (*before)->count).c_str(),
              quoted((*capture)->elements, (*capture)->count).c_str(),
              quoted((*after)->elements, (*after)->count).c_str());
  if (s.name != nullptr) print_named(handle, s.name);
  print_cluster(error);
  if (split_error.code != 0) {
    std::printf("split ");
    print_cluster(split_error);
  }
  close(handle, &error);
  return error.status != 0 ? 1 : 0;
}
