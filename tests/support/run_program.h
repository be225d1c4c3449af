// Runs one of the built programs as a user would, through the shell, and
// keeps what it printed (standard output and error together) and its exit
// code.
#pragma once

#include <string>

namespace zeltest {

struct Outcome {
  int code = -1;        // the exit code; -1 when it did not exit normally
  std::string output;   // stdout and stderr together
};

// `program` is a file name in the build folder; `args` is shell text.
Outcome run_program(const std::string &program, const std::string &args);

}  // namespace zeltest
