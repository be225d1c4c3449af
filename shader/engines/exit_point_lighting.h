// The light arriving where an inside-diffuse walk leaves its object: all
// lights at the exit, its indirect light, and one light at a time for the
// lights-tracking walks. They run with the settings of the exit surface's
// instance; the switches that decide what the exit receives come from the
// shaded instance and are passed in.
#pragma once

#include <cstdint>

struct LWShaderAccess;
struct RayContext;
struct ShadePoint;
struct ShaderInstance;

// Decoded recording-answer hit code.
struct ExitSide {
  int side;      // recorded side, 0 or 1
  bool flipped;  // "Inside(Fliped)"
  bool solid;    // "Solid" colour mode
};
ExitSide exit_side_decode(int32_t hit_code);

// Adds the exit point's direct light (diffuse model only) to `acc`.
uint32_t light_exit_point(ShaderInstance *exit_inst, LWShaderAccess *exit, ShadePoint *pt,
                          RayContext *own, const RayContext *parent, double acc[3],
                          int caustics_sss, int preview, int receive_vertex,
                          int receive_particle, double preview_size);

// Adds the exit point's radiosity to `acc`; `reference` orients the frame.
uint32_t radiosity_exit_point(ShaderInstance *exit_inst, LWShaderAccess *exit, ShadePoint *pt,
                              RayContext *own, const RayContext *parent, double acc[3],
                              int radiosity_sss, int preview, const double reference[3],
                              double preview_size);

// One light (group -1: host light `element`) at the exit, with the weight
// of how well its refracted direction matches the walk.
uint32_t light_exit_point_single(int group, int element, ShaderInstance *exit_inst,
                                 LWShaderAccess *exit, ShadePoint *pt, RayContext *own,
                                 const RayContext *parent, double out[3], int caustics_sss,
                                 int preview, int is_particle, const double walk[3],
                                 double *weight, double preview_size);

// The tracking weight of a light travelling along `travel` at an exit with
// normal `n`: 1 when its refracted direction runs straight back along the
// walk, 0 along it or under total internal reflection (returns -1 then).
double exit_tracking_weight(const double travel[3], const double n[3], double incident,
                            double transmitted, const double walk[3], double softness);
