// Handing a job's pieces to Slurm: one array job whose tasks render the
// pieces, and one merge job that waits for the whole array (whatever became
// of its tasks) and then merges, or resubmits the pieces still missing.
// Every submission is one line "RENDER_ID MERGE_ID" of the folder's job
// list, which status and cancel read.
#pragma once

#include <string>
#include <vector>

#include "tools/zel_farm/farm_job.h"

namespace zel_farm {

// "0-3,5,7-9": the array indices for sbatch --array.
std::string array_ranges(const std::vector<int> &indices);

// Writes render.sh and merge.sh into the job folder.
void farm_write_scripts(const FarmJob &job);

// Submits the pieces `indices` and a merge job after them; with `hold`
// the array waits for `scontrol release`. Returns the array's job id;
// throws std::runtime_error with sbatch's own message when it refuses.
std::string farm_submit(const FarmJob &job, const std::vector<int> &indices, bool hold);

// Every Slurm job id submitted for the folder, in order.
std::vector<std::string> farm_job_ids(const std::string &folder);
// How many times pieces were submitted (the first time included).
int farm_submissions(const std::string &folder);

}  // namespace zel_farm
