/*
 * Hands a command line to the shell, drains the child's merged output and then turns its wait
 * status into an exit code.
 */
#include "tests/support/run_program.h"

#include <sys/wait.h>

#include <cstdio>

namespace zeltest {

Outcome run_program(const std::string &program, const std::string &args) {
  const std::string cmd = std::string(ZEL_BINARY_DIR) + "/" + program + " " + args + " 2>&1";
  Outcome r;
  FILE *p = popen(cmd.c_str(), "r");
  // A failed popen leaves the code at -1 and the output empty.
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
  const int status = pclose(p);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

}  // namespace zeltest
