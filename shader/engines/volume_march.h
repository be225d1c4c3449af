// Absorption inside solids and the volumetric textures.
//
// A "Solid" surface bounds a coloured, partly clear medium: light that
// travels inside is multiplied per channel by the medium's per-unit
// transmittance raised to (distance / "Standard distance"). With a colour
// or opacity texture the medium varies in space and is integrated by a
// jittered march whose samples come from the host's texture evaluation
// (under lock 5); everything else here uses per-call memory only.
#pragma once

#include <cstdint>

#include "host/host_types.h"
#include "shader/textures/volume_texture_caller.h"

struct LWMicropol;
struct LWShaderAccess;
struct RayContext;
struct ShadePoint;
struct ShaderInstance;

// The medium of one evaluate: its settings, the point's values and the
// segment being marched.
struct VolumeRecord {
  int32_t quality;
  double stepBase;
  double start[3];
  double direction[3];
  int32_t selfShadow;
  int32_t volumetricShadow;
  double color[3];
  double transparency;
  double luminosity;
  HostTextureID colorTexture, opacityTexture, luminousTexture, diffuseTexture;
  const double *transform;  // the record's wXfrm, row-major 3 x 3
  double origin[3];
  int32_t polygonTag;
};

// Returned by the operations that marched a textured medium.
constexpr uint32_t kVolumeMarched = 32;

// Whether any volumetric texture of the instance is in use.
bool volume_textures_active(const ShaderInstance *inst);
// The evaluate's own volume record `v` (the medium of this point, set up
// when the instance's volumetric textures are active): its segment is the
// view ray's, from the ray's origin to wPos. The own context points at it,
// so that the nested evaluates of this call's rays find the caster's medium.
void volume_entry_setup(const ShaderInstance *inst, ShadePoint *pt, const LWShaderAccess *sa,
                        VolumeRecord *v);
// The own context's volume record takes the point's spotSize and wXfrm as
// they stand at dispatch.
void volume_record_setup(const ShaderInstance *inst, ShadePoint *pt, const LWShaderAccess *sa);

// Fills `v` from the settings, the point and its record; the medium's
// colour, transparency and luminosity are the record's.
void volume_setup(const ShaderInstance *inst, const ShadePoint *pt,
                  const LWShaderAccess *sa, VolumeRecord *v);
void volume_set_ray(VolumeRecord *v, const double start[3], const double direction[3]);
// The texture sample record of one march of `length` along v's segment.
void texture_record_setup(const VolumeRecord *v, const LWShaderAccess *sa, double length,
                          LWMicropol *mp);

// Per-unit transmittance of a medium with base colour F:
// tau_c = x_c + (1 - x_c) a, x_c = (1 - (1 - F_c) f) t.
void volume_medium_filter(const double F[3], double colorFL, double addTransparency,
                          double transparency, double tau[3]);
// colour_c *= T_c^(d / s).
void absorb_constant(double colour[3], const double T[3], double d, double s);
// The distance inside the solid as absorption uses it: a miss (negative)
// gives "Maximum distance" (1e-6 with "Prohibit open surfaces"), farther
// than the maximum gives the maximum, never below 1e-6.
double volume_solid_distance(const ShaderInstance *inst, double d);

// A known distance through the solid with the filter caller colour x
// filter colour.
void absorb_distance(const ShaderInstance *inst, const LWShaderAccess *sa, double colour[3],
                     double d, const double caller_colour[3], const double filter[3]);
// As absorb_distance, marching the medium when allowed and textured, and
// adding the luminous emission luminous x d / s x transparency x (caller
// colour x second colour). Returns kVolumeMarched when it marched.
struct SolidPath {
  double distance;
  const double *caller_colour, *filter, *second;
  int allow_march;
  // The ray that crossed the solid: where it starts and its unit direction
  // (a march follows it); null starts at wPos along the view.
  const double *start = nullptr, *direction = nullptr;
};
uint32_t absorb_and_scatter(const ShaderInstance *inst, const ShadePoint *pt,
                            LWShaderAccess *sa, const SolidPath &path, double colour[3]);
// A shadow ray from `position` toward a light (unit `toward`) through the
// solid: the exit distance by host cast (the preview object's exit in the
// preview variant). Attenuates `colour`; kVolumeMarched when it marched.
struct ShadowPath {
  const double *position, *toward;
  int allow_march;
};
uint32_t absorb_shadow_ray(const ShaderInstance *inst, const ShadePoint *pt,
                           LWShaderAccess *sa, const ShadowPath &ray, double colour[3]);
uint32_t absorb_shadow_ray_preview(const ShaderInstance *inst, const ShadePoint *pt,
                                   LWShaderAccess *sa, const ShadowPath &ray,
                                   double colour[3]);

// The march over `length` along v's segment (v's start and direction set).
// `unit` is "Standard distance", `shadow_quality` divides the step of a
// transmittance march (0 = one step), `preview` skips the third-of-a-step
// lead-in. The per-unit transmittance of a sample uses the record's colorFL
// and addTransparency with the medium's colour x `caller_colour`.
struct MarchSpan {
  double length, unit, shadow_quality;
  int preview;
  const double *caller_colour;
};
// Carried colour *= transmittance.
void march_transmittance(const VolumeRecord *v, const LWShaderAccess *sa, const MarchSpan &span,
                         double colour[3]);
// Transmittance and luminous emission; emission gets E x the carried colour
// taken before the attenuation (the span's shadow quality is not used).
void march_emission(const VolumeRecord *v, const LWShaderAccess *sa, const MarchSpan &span,
                    double colour[3], double emission[3]);
// Two media (either may be null) along a shadow segment: transmittance.
void march_shadow(const VolumeRecord *entry, const VolumeRecord *exit,
                  const LWShaderAccess *sa, const MarchSpan &span, double transmittance[3]);

// The engines' sample absorption: a ray of an engine (radiosity, soft
// reflection and refraction) that left wPos along its unit `direction` and
// crossed this surface's interior over `distance`, with the base colour x
// "Translucency filter" as the filter and the base colour as the emission's
// colour (absorb_and_scatter, marching allowed along the sample's own ray).
// Returns its flags.
uint32_t volume_absorb_sample(const ShaderInstance *inst, const ShadePoint *pt,
                              LWShaderAccess *sa, const double direction[3], double colour[3],
                              double distance);
// Light that crossed the interior over `distance` (absorb_distance with the
// base colour x "Translucency filter").
void volume_absorb_light(const ShaderInstance *inst, const ShadePoint *pt,
                         const LWShaderAccess *sa, double colour[3], double distance);
// Light from a light that reached the point through the interior: the
// shadow-ray absorption toward the light (unit `toward`), its preview
// variant in preview mode. Returns its flags.
uint32_t volume_absorb_shadow(const ShaderInstance *inst, const ShadePoint *pt,
                              LWShaderAccess *sa, const double toward[3], double colour[3]);
// The solid-interior pass of a ray that reached this surface from inside:
// marches the segment of `distance` ending at wPos along the view, carrying
// `colour` and writing the luminous emission to `emission`. Returns the
// flags (kCfSolidVolume | kVolumeMarched), 0 when nothing is textured.
uint32_t volume_interior_pass(const ShaderInstance *inst, const ShadePoint *pt,
                              LWShaderAccess *sa, double distance, double colour[3],
                              double emission[3]);

// The light arriving at a volume sample from every scene light and every
// extra-light element that lights volumes, each attenuated through the
// solid with "Self shadow". Returns 128 when a thinned vertex group was
// sampled.
uint32_t light_volume_sample(ShaderInstance *inst, const ShadePoint *pt, LWShaderAccess *sa,
                             const double point[3], double out[3]);

// The medium of a caster, for the two-medium passes: the volume record the
// caster's context points at, else one built from its instance and shading
// record; false when the parent has neither.
bool volume_parent_setup(const RayContext *parent, VolumeRecord *v);
// The two-medium solid-interior pass: this surface's medium and the
// caster's (pt->parent) along the segment of `distance` ending at wPos.
// Returns the flags, 0 when neither medium is textured (nothing changed).
uint32_t volume_interior_pass_two(const ShaderInstance *inst, const ShadePoint *pt,
                                  LWShaderAccess *sa, double distance, double colour[3],
                                  double emission[3]);
// The two-medium shadow march of a query that leaves one solid and entered
// another: writes the transmittance; false when neither side has a
// volumetric shadow texture.
bool volume_shadow_two(const ShaderInstance *inst, const ShadePoint *pt, LWShaderAccess *sa,
                       const RayContext *parent, double distance, double transmittance[3]);
