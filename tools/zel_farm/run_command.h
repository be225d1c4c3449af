// Starting other programs (sbatch, squeue, scancel, zel-render) with an
// argument vector, never through a shell.
#pragma once

#include <string>
#include <vector>

namespace zel_farm {

struct CommandResult {
  int code = -1;       // the exit code; -1 when it could not start or was killed
  std::string output;  // standard output (and error, when captured)
};

// Runs `argv` (argv[0] looked up on PATH) and waits for it. With
// `capture`, standard output and error are collected; otherwise the
// program shares this one's.
CommandResult run_command(const std::vector<std::string> &argv, bool capture);

}  // namespace zel_farm
