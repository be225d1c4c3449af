// The backdrop seen by sample rays in a material preview, in place of a
// host trace: black, a check board, or a simple sky over ground.
#pragma once

// Returns -1 (a miss distance) always.
double preview_environment(int background, const double direction[3], double colour[3]);
