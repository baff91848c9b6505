// Writes the library's table of codes as LabVIEW's error-code file
// (--error-file PATH) or as the guide's Markdown table (--markdown PATH), and
// the guide's node reference (--nodes PATH) and option table (--options PATH).
#include <cstdio>
#include <cstring>
#include <string>

#include "codes/render.h"

int main(int argc, char **argv) {
  struct form {
    const char *flag;
    std::string (*render)();
  };
  const form forms[] = {{"--error-file", codes_error_file},
                        {"--markdown", codes_markdown},
                        {"--nodes", nodes_markdown},
                        {"--options", options_markdown}};
  const form *chosen = nullptr;
  for (const form &f : forms)
    if (argc == 3 && std::strcmp(argv[1], f.flag) == 0) chosen = &f;
  if (chosen == nullptr) {
    std::fprintf(stderr, "usage: %s --error-file|--markdown|--nodes|--options PATH\n", argv[0]);
    return 2;
  }
  std::string text = chosen->render();
  std::FILE *out = std::fopen(argv[2], "wb");
  if (out == nullptr || std::fwrite(text.data(), 1, text.size(), out) != text.size() ||
      std::fclose(out) != 0) {
    std::perror(argv[2]);
    return 1;
  }
  return 0;
}
