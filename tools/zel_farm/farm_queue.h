// `zel-farm status` and `zel-farm cancel`: squeue, sacct and scancel over
// every Slurm job a farm job submitted (its first array, the merges and the
// resubmissions), found through the job folder's list. JOB is the folder
// or any of those Slurm job ids (the folder is then read back from the
// job's comment while Slurm still knows it).
#pragma once

#include <string>

namespace zel_farm {

int farm_status(const std::string &job);
int farm_cancel(const std::string &job);

}  // namespace zel_farm
