// The batch scripts that Slurm runs. They hold no name from the scene or
// the command line: only the farm program's path and the job folder, both
// absolute and single-quoted, and zel-farm reads everything else from the
// folder's job.json. Every sbatch option goes on sbatch's own argument
// vector, so the scripts carry no #SBATCH lines either.
#pragma once

#include <string>

namespace zel_farm {

// `text` as one word of POSIX shell: in single quotes, each ' written as
// '\'' ; nothing inside is expanded (newlines, $(), backquotes included).
std::string shell_quote(const std::string &text);

// "#!/bin/bash" and one `exec 'FARM' COMMAND 'FOLDER' "$@"` line, where
// `command` is zel-farm's own word ("task", "merge --retry"); the script's
// arguments (sbatch's after the script: "--frame 3") follow as they are.
std::string job_script(const std::string &farm_program, const std::string &command, const std::string &folder);

// Slurm expands %-patterns in file names given to --output: each % of a
// path is doubled so that it stands for itself.
std::string slurm_filename(const std::string &path);

}  // namespace zel_farm
