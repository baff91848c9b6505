// zorvat-try: plays LabVIEW's part for one match. The stand-in run-time
// supplies the manager functions; every call goes through the library's
// exported functions, and what a diagram would see is printed.
//
//   zorvat-try PATTERN SUBJECT [--dfa] [--capture N] [--offset N]
//              [--flags N] [--compile-options N] [--options N] [--name NAME]
//   zorvat-try PATTERN SUBJECT --one-shot [--capture N] [--offset N]
//   zorvat-try PATTERN SUBJECT --all [--offset N] [--flags N] ...
//   zorvat-try PATTERN SUBJECT --replace TEXT [--max N] [--offset N] ...
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "lvrt_standin.h"
#include "zorvat.h"

namespace {

struct settings {
  const char *pattern = nullptr;
  const char *subject = nullptr;
  bool dfa = false;
  bool one_shot = false;
  bool all = false;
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
               "  numbers may be decimal or 0x hex; flags: 1 keep subject, 2 no study,\n"
               "  4 no-match warning; --name looks a named group up after the match;\n"
               "  --one-shot matches without a handle (zorvat_regex_string);\n"
               "  --all lists every match (zorvat_exec_all2); --replace replaces them,\n"
               "  the first N with --max N ($n, ${n}, ${name}, $$; zorvat_replace2)\n");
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
  int modes = int(s->one_shot) + int(s->all) + int(s->replacement != nullptr);
  if (modes > 1 || ((s->all || s->replacement != nullptr) && s->dfa)) return false;
  s->pattern = positional[0];
  s->subject = positional[1];
  return true;
}

template <typename Handle>
Handle new_handle(int32_t element_size, const void *data, int32_t count) {
  return static_cast<Handle>(standin_new_handle(element_size, data, count));
}

StringHandle new_string(const char *text) {
  return new_handle<StringHandle>(1, text, static_cast<int32_t>(std::strlen(text)));
}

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
  StringHandle before = new_string("");
  StringHandle match = new_string("");
  StringHandle after = new_string("");
  const uint8_t not_empty = 0;
  int32_t start = 0, end = 0;
  zorvat_regex_string(subject, pattern, &not_empty, before, match, after, s.offset, s.capture,
                      &start, &end, error);
  std::printf("one-shot capture %d: before %s | match %s | after %s\n", s.capture,
              quoted(before).c_str(), quoted(match).c_str(), quoted(after).c_str());
  std::printf("         offsets %d..%d\n", start, end);
  print_cluster(*error);
  return error->status != 0 ? 1 : 0;
}

// Every match, one row each: the pairs and their text.
void run_all(const settings &s, zorvat_handle handle, StringHandle subject, ErrorCluster *error) {
  auto offsets = static_cast<Int32Array2DHandle>(standin_new_handle_2d(4, nullptr, 0, 0));
  int32_t count = 0;
  zorvat_exec_all2(handle, subject, s.offset, s.flags, s.options, offsets, &count, error);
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
  StringHandle text = new_string(s.replacement);
  StringHandle result = new_string("");
  int32_t count = 0;
  zorvat_replace2(handle, subject, s.offset, s.flags, s.options, text, s.max, result, &count,
                  error);
  std::printf("replace  %s, %d replaced\n", quoted(text).c_str(), count);
  std::printf("result   %s\n", quoted(result).c_str());
  standin_free_handle(text);
  standin_free_handle(result);
}

// A named group of the latest match: its number, then its text.
void print_named(zorvat_handle handle, const char *group) {
  StringHandle name = new_string(group);
  ErrorCluster error{0, 0, new_string("")};
  int32_t index = -1;
  zorvat_get_named_substring_index(handle, name, &index, &error);
  ErrorCluster text_error{0, 0, new_string("")};
  StringHandle text = new_string("");
  zorvat_get_named_substring(handle, name, text, &text_error);
  std::printf("name     %s: group %d, text %s\n", quoted(name).c_str(), index,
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

}  // namespace

int main(int argc, char **argv) {
  settings s;
  if (!parse(argc, argv, &s)) return usage();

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
  zorvat_create2(&handle, pattern, s.flags, s.compile_options, &error);
  if (error.status != 0) {
    print_cluster(error);
    return 1;
  }

  if (s.all || s.replacement != nullptr) {
    if (s.all)
      run_all(s, handle, subject, &error);
    else
      run_replace(s, handle, subject, &error);
    if (s.name != nullptr) print_named(handle, s.name);
    print_cluster(error);
    zorvat_close(handle, &error);
    return error.status != 0 ? 1 : 0;
  }

  auto starts = new_handle<Int32ArrayHandle>(4, nullptr, 0);
  auto ends = new_handle<Int32ArrayHandle>(4, nullptr, 0);
  if (s.dfa)
    zorvat_dfa_exec2(handle, subject, s.offset, s.flags, s.options, 0, 0, starts, ends, &error);
  else
    zorvat_exec2(handle, subject, s.offset, s.flags, s.options, starts, ends, &error);
  std::printf("%s %d pair(s)\n", s.dfa ? "dfa     " : "match   ", (*starts)->count);
  for (int32_t i = 0; i < (*starts)->count; i++) {
    int32_t a = (*starts)->elements[i], b = (*ends)->elements[i];
    std::string text = a >= 0 ? quoted((*subject)->bytes + a, b - a) : "(unset)";
    std::printf("  %-6d %d..%d  %s\n", i, a, b, text.c_str());
  }

  auto before = new_handle<ByteArrayHandle>(1, nullptr, 0);
  auto capture = new_handle<ByteArrayHandle>(1, nullptr, 0);
  auto after = new_handle<ByteArrayHandle>(1, nullptr, 0);
  ErrorCluster split_error{0, 0, new_string("")};
  if (s.dfa)
    zorvat_dfa_exec_substring_ba2(handle, subject, s.offset, s.flags, s.options, s.capture, 0, 0,
                                  before, capture, after, &split_error);
  else
    zorvat_exec_substring_ba2(handle, subject, s.offset, s.flags, s.options, s.capture, before,
                              capture, after, &split_error);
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
  zorvat_close(handle, &error);
  return error.status != 0 ? 1 : 0;
}
