// A frame's merge job: once every task of the frame has ended, its pieces
// become the final outputs and are removed (all frames' when run by hand
// without a frame). Pieces that are missing (a task failed, was cancelled
// or lost its node) are first resubmitted, up to the job's retry count for
// each frame; after that, or when retrying is not asked for, the merge
// refuses to run and names every missing piece. A piece rendered with
// settings other than the job's is refused, named.
#pragma once

#include <optional>
#include <string>

namespace zel_farm {

// Returns the exit code: 0 merged (or the missing pieces resubmitted, with
// `retry`), 1 pieces missing or unusable, or the job cancelled.
int farm_merge(const std::string &folder, bool retry, std::optional<int> frame);

}  // namespace zel_farm
