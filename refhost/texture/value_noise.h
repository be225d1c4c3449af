// Smooth value noise in three dimensions, 0..1, the same at the same point
// in every run (a fixed lattice hash, no random state).
#pragma once

namespace refhost {

double value_noise(double x, double y, double z);

}  // namespace refhost
