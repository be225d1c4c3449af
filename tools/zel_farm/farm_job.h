// One farm job: what `zel-farm submit` decided, kept as job.json in the
// job's folder so that every task and the merge read the same record. The
// folder holds the job scripts, the pieces (one frame, or one tile of a
// frame, per array task) and the logs; names from the scene never reach
// shell text: the scripts only name the folder, and the tasks start
// zel-render with an argument vector.
#pragma once

#include <string>
#include <vector>

#include "tools/zel_farm/render_settings.h"
#include "tools/zel_farm/tile_grid.h"

namespace zel_farm {

struct FarmJob {
  std::string folder;                // absolute
  std::string scene;                 // absolute
  std::vector<std::string> outputs;  // absolute, each .png or .exr
  std::string render_program, module, farm_program;  // absolute
  std::vector<int> frames;
  int width = 0, height = 0;
  int columns = 1, rows = 1;
  RenderSettings settings;  // the same for every task
  std::string partition;
  int retries = 2;  // resubmissions of failed pieces before the merge gives up
};

// One array task's share: a frame, or one tile of it.
struct FarmPiece {
  int index = 0;  // the array task id
  int frame = 0;
  int tile = 0;  // 0 when frames are not cut
  TileRect rect;
};

std::vector<FarmPiece> farm_pieces(const FarmJob &job);
bool farm_tiled(const FarmJob &job);
// The piece's file for the output `output` (its extension decides).
std::string farm_piece_path(const FarmJob &job, const FarmPiece &piece, const std::string &output);
// Written by a task after zel-render succeeded: the piece is whole. It
// holds the piece's name and, on its second line, the settings it was
// rendered with (render_settings_json, on one line).
std::string farm_piece_marker(const FarmJob &job, const FarmPiece &piece);
std::string farm_piece_marker_text(const FarmJob &job, const FarmPiece &piece);
// "frame 3 tile 2 (x 16-32, y 0-16)" or "frame 3".
std::string farm_piece_name(const FarmJob &job, const FarmPiece &piece);
// The final output file of `frame`: numbered as zel-render numbers a
// range (OUT_0003.png) when the job has more than one frame.
std::string farm_output_path(const FarmJob &job, const std::string &output, int frame);

std::string farm_job_file(const std::string &folder);  // folder/job.json
// The Slurm job ids, one submission a line: "RENDER F:MERGE F:MERGE...",
// the render array and each frame's merge job.
std::string farm_jobs_list(const std::string &folder);
std::string farm_cancel_marker(const std::string &folder);
// Written once a frame's final outputs are in place and its pieces gone.
std::string farm_frame_marker(const FarmJob &job, int frame);
bool farm_frame_merged(const FarmJob &job, int frame);

void farm_job_save(const FarmJob &job);
// Throws std::runtime_error naming the file and what is wrong with it.
FarmJob farm_job_load(const std::string &folder);

}  // namespace zel_farm
