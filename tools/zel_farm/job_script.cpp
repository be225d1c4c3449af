/*
 * Builds script text and log paths as plain strings, escaping what bash or Slurm would otherwise
 * expand.
 */
#include "tools/zel_farm/job_script.h"

namespace zel_farm {

std::string shell_quote(const std::string &text) {
  std::string out = "'";
  for (char c : text) {
    // The word it's becomes 'it'\''s'.
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

std::string job_script(const std::string &farm_program, const std::string &command, const std::string &folder) {
  // Because of exec, zel-farm replaces bash, and its exit code is the one Slurm records.
  return "#!/bin/bash\n"
         "# Written by zel-farm submit; the job's settings are in job.json beside this file.\n"
         "exec " + shell_quote(farm_program) + " " + command + " " + shell_quote(folder) + " \"$@\"\n";
}

std::string slurm_filename(const std::string &path) {
  std::string out;
  for (char c : path) {
    out += c;
    if (c == '%') out += '%';
  }
  return out;
}

}  // namespace zel_farm
