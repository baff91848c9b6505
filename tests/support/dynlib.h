// Loading modules and running child processes, the same calls on Linux and
// Windows, for the tests that load the library by hand or need a process of
// their own. One implementation per OS: dynlib_posix.cpp, dynlib_windows.cpp.
#pragma once

#include <string>
#include <vector>

namespace dynlib {

// A loaded module, or null. On Windows a bare file name is looked for beside
// the running program first, as the loader does.
void *open(const std::string &path);
// The symbol the module exports, or null.
void *symbol(void *module, const char *name);
// Drops the reference open took; true on success.
bool close(void *module);
// Why the last open or symbol failed.
std::string last_error();

struct child_result {
  int exit_code;       // -1 when the child could not be run or did not exit
  std::string output;  // standard output and standard error, interleaved
};

// Runs argv[0] with the other arguments and waits for it. A bare program
// name is looked for as the system does: on the PATH on Linux, in the
// running program's folder first on Windows. In a build whose programs run
// under an emulator (ARM under qemu), a program named by its path is one of
// the build's and runs under that emulator too.
child_result run(const std::vector<std::string> &argv);

}  // namespace dynlib
