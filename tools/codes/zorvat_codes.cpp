// Writes the library's table of codes as LabVIEW's error-code file
// (--error-file PATH) or as the guide's Markdown table (--markdown PATH).
#include <cstdio>
#include <cstring>
#include <string>

#include "codes/render.h"

int main(int argc, char **argv) {
  if (argc != 3 ||
      (std::strcmp(argv[1], "--error-file") != 0 && std::strcmp(argv[1], "--markdown") != 0)) {
    std::fprintf(stderr, "usage: %s --error-file|--markdown PATH\n", argv[0]);
    return 2;
  }
  std::string text =
      std::strcmp(argv[1], "--markdown") == 0 ? codes_markdown() : codes_error_file();
  std::FILE *out = std::fopen(argv[2], "wb");
  if (out == nullptr || std::fwrite(text.data(), 1, text.size(), out) != text.size() ||
      std::fclose(out) != 0) {
    std::perror(argv[2]);
    return 1;
  }
  return 0;
}
