// Handing a job's pieces to Slurm: one array job whose tasks render the
// pieces, and for each frame a merge job that waits for that frame's array
// tasks alone (whatever became of them) and then merges the frame, or
// resubmits its pieces still missing; so a frame is final as soon as its
// own pieces are. Every submission is one line "RENDER_ID F:MERGE_ID ..."
// of the folder's job list, which status, cancel and the retry count read.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tools/zel_farm/farm_job.h"

namespace zel_farm {

// "0-3,5,7-9": the array indices for sbatch --array.
std::string array_ranges(const std::vector<int> &indices);

// Writes render.sh and merge.sh into the job folder.
void farm_write_scripts(const FarmJob &job);

struct FarmSubmission {
  std::string render;                           // the array's job id
  std::vector<std::pair<int, std::string>> merges;  // frame, merge job id
};

// "afterany:ID_i:ID_j...": after the array tasks `indices` of job `id`.
std::string frame_dependency(const std::string &id, const std::vector<int> &indices);

// Submits the pieces `indices` and a merge job for each of their frames,
// after that frame's tasks; with `hold` the array waits for `scontrol
// release`. Throws std::runtime_error with sbatch's own message when it
// refuses (what was submitted of it is cancelled then).
FarmSubmission farm_submit(const FarmJob &job, const std::vector<int> &indices, bool hold);
// Cancels the submission's jobs (a submission made as the job was cancelled).
void farm_submission_cancel(const FarmSubmission &s);

// Every Slurm job id submitted for the folder, in order.
std::vector<std::string> farm_job_ids(const std::string &folder);
// How many times pieces were submitted (the first time included); with
// `frame`, how many submissions had pieces of that frame.
int farm_submissions(const std::string &folder);
int farm_submissions(const std::string &folder, int frame);

}  // namespace zel_farm
