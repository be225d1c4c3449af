// One array task: renders its piece with zel-render (started with an
// argument vector) into the job's pieces folder, then marks it whole.
#pragma once

#include <string>

namespace zel_farm {

// `index` is the array task id (-1: SLURM_ARRAY_TASK_ID). Returns the exit
// code: zel-render's, or 1 when the job folder or the index is wrong.
int farm_task(const std::string &folder, int index);

}  // namespace zel_farm
