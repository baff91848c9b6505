#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>

#include "dynlib.h"

namespace dynlib {

void *open(const std::string &path) { return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); }

void *symbol(void *module, const char *name) { return dlsym(module, name); }

bool close(void *module) { return dlclose(module) == 0; }

std::string last_error() {
  const char *text = dlerror();
  return text != nullptr ? text : "";
}

namespace {

// A cross build's programs run under the build's emulator (DYNLIB_EMULATOR,
// its words separated by spaces). A program named by its path is one of
// the build's; a bare name is the build machine's own tool, from the PATH.
std::vector<std::string> command_line(const std::vector<std::string> &argv) {
#ifdef DYNLIB_EMULATOR
  if (argv[0].find('/') != std::string::npos) {
    std::vector<std::string> line;
    std::istringstream words(DYNLIB_EMULATOR);
    std::string word;
    while (words >> word) line.push_back(word);
    line.insert(line.end(), argv.begin(), argv.end());
    return line;
  }
#endif
  return argv;
}

}  // namespace

child_result run(const std::vector<std::string> &program_argv) {
  child_result result{-1, ""};
  if (program_argv.empty()) return result;
  const std::vector<std::string> argv = command_line(program_argv);
  int fds[2];
  if (pipe(fds) != 0) return result;
  std::vector<char *> args;
  for (const std::string &arg : argv) args.push_back(const_cast<char *>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return result;
  }
  if (pid == 0) {
    dup2(fds[1], STDOUT_FILENO);
    dup2(fds[1], STDERR_FILENO);
    ::close(fds[0]);
    ::close(fds[1]);
    execvp(args[0], args.data());
    _exit(127);
  }
  ::close(fds[1]);
  char buffer[512];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0) result.output.append(buffer, size_t(n));
  ::close(fds[0]);
  int status = 0;
  if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  return result;
}

}  // namespace dynlib
