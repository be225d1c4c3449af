// The merge job: once every task of the array has ended, each frame's
// pieces become the final outputs and the pieces are removed. Pieces that
// are missing (a task failed, was cancelled or lost its node) are first
// resubmitted, up to the job's retry count; after that, or when retrying
// is not asked for, the merge refuses to run and names every missing piece.
#pragma once

#include <string>

namespace zel_farm {

// Returns the exit code: 0 merged (or the missing pieces resubmitted, with
// `retry`), 1 pieces missing or unusable, or the job cancelled.
int farm_merge(const std::string &folder, bool retry);

}  // namespace zel_farm
