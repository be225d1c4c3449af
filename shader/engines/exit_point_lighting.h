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

// A light or sample direction `towards` that enters a "Solid" exit through
// its inside travels within the solid: the context says so, and a front
// side becomes the back unless the surface leaves its sides undefined.
void exit_solid_test(const ShaderInstance *exit_inst, const LWShaderAccess *exit,
                     const ExitSide &es, RayContext *ctx, const double towards[3]);

// One exit point being lit: the exit surface's instance and the scratch
// record that describes the exit, with the walk's shade point, its own
// context (which carries the recording answer) and the walk's caster.
struct ExitPoint {
  ShaderInstance *inst;
  LWShaderAccess *record;
  ShadePoint *pt;
  RayContext *own;
  const RayContext *parent;
};

// The shaded instance's switches for what an exit receives.
struct ExitReceives {
  int caustics_sss, radiosity_sss;
  int receive_vertex, receive_particle;
  int preview;
  double preview_size;
};

// One light at an exit: group -1 is host light `element`, group g the
// element of the g-th extra-light block.
struct ExitLight {
  int group, element;
  int is_particle;
};

// Adds the exit point's direct light (diffuse model only) to `acc`.
uint32_t light_exit_point(const ExitPoint &x, const ExitReceives &rx, double acc[3]);

// Adds the exit point's radiosity to `acc`; `reference` orients the frame.
uint32_t radiosity_exit_point(const ExitPoint &x, const ExitReceives &rx,
                              const double reference[3], double acc[3]);

// One light at the exit, with the weight of how well its refracted
// direction matches the walk (sampled for soft light and caustics as
// light_exit_point samples it).
uint32_t light_exit_point_single(const ExitPoint &x, const ExitReceives &rx, ExitLight light,
                                 const double walk[3], double out[3], double *weight);

// The tracking weight of a light travelling along `travel` at an exit with
// normal `n`: 1 when its refracted direction runs straight back along the
// walk, 0 along it or under total internal reflection (returns -1 then).
double exit_tracking_weight(const double travel[3], const double n[3], double incident,
                            double transmitted, const double walk[3], double softness);
