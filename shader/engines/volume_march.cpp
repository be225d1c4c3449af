// Absorption and the volumetric march. Its private parts: one medium
// sample (colour, luminous, opacity) from the four volumetric textures, the
// per-unit transmittance a sample gives, the one marcher behind every
// march over one or two media (transmittance, emission and in-scattered
// light in a single pass), the step length and marchability tests, and the
// shadow filters of "Solid" surfaces (with self shadow, the medium filter of
// "Translucency filter" times the surface colour).
#include "shader/engines/volume_march.h"

#include <cmath>
#include <cstring>

#include "host/micropol.h"
#include "host/shader_access.h"
#include "host/texture_funcs.h"
#include "services/host_services.h"
#include "shader/models/preview_shading.h"
#include "shader/engines/light_eval.h"
#include "shader/core/ray_cast.h"
#include "shader/core/ray_context.h"
#include "shader/core/shade_point.h"
#include "shader/core/shader_random.h"
#include "shader/core/shader_locks.h"
#include "shader/core/shader_instance.h"

namespace {

// Gives the slot's texture, or null when its use switch is off, so the rest of the code tests one
// pointer instead of a switch and a texture.
HostTextureID slot_texture(const ShaderInstance *inst, int slot) {
  const VolumeSlotFields &f = kVolumeSlotFields[slot];
  return inst->*(f.use) ? inst->*(f.texture) : nullptr;
}

// The floor keeps every division by this length finite; a zero or negative setting counts as 1e-6,
// which makes the medium extremely dense rather than undefined.
double standard_unit(const ShaderInstance *inst) {
  const double s = inst->standard_distance.value[0];
  return s > 1e-6 ? s : 1e-6;
}

// One sample of the medium: colour K, luminous L, opacity alpha.
struct MediumSample {
  // Already multiplied by the march's caller colour, so later steps must not apply that colour
  // again.
  double K[3];
  double L;
  // One minus the surface transparency, unless the opacity texture replaces it; a texture's answer
  // is not clamped here, sample_tau deals with the range.
  double alpha;
  double scatter[3];  // diffuse k x K x the light arriving (in-scattering)
};

// What in-scattering needs: the instance, the point and its record. Null
// for the marches that do not scatter.
struct VolumeLighting {
  ShaderInstance *inst;
  const ShadePoint *pt;
  LWShaderAccess *sa;
  uint32_t flags;  // light_volume_sample's flags, OR-ed over the march
};

// Fills the sample from the record's constants first and then lets each texture replace its own
// value, so a return before the textures still leaves a complete sample. The luminous and diffuse
// textures are evaluated just for emitting marches; a shadow march skips them.
void sample_medium(const VolumeRecord *v, LWMicropol *mp, const double p[3],
                   const double caller_colour[3], bool emitting, VolumeLighting *lighting,
                   MediumSample *s) {
  for (int i = 0; i < 3; ++i) {
    s->K[i] = v->color[i] * caller_colour[i];
    s->scatter[i] = 0.0;
  }
  s->L = v->luminosity;
  s->alpha = 1.0 - v->transparency;
  const HostTextureFuncs *tf = shader_handler_services.texture_funcs;
  const bool textured = v->colorTexture || v->opacityTexture ||
                        (emitting && v->luminousTexture);
  if (!tf || !tf->evaluate || !textured) return;
  double rel[3];
  for (int i = 0; i < 3; ++i) {
    // The texture record gets the sample in both spaces: wPos as it is, and oPos from the offset
    // to the object's origin, turned by the transposed matrix. For a pure rotation the transpose
    // is the inverse of the object-to-world product used in volume_parent_setup.
    mp->wPos[i] = p[i];
    rel[i] = p[i] - v->origin[i];
  }
  // oPos = transform^T (sample - origin).
  if (v->transform) {
    const double *m = v->transform;
    for (int i = 0; i < 3; ++i)
      mp->oPos[i] = m[0 * 3 + i] * rel[0] + m[1 * 3 + i] * rel[1] + m[2 * 3 + i] * rel[2];
  } else {
    // Without a matrix the object is taken as unrotated, so the offset alone serves as the object
    // position.
    for (int i = 0; i < 3; ++i) mp->oPos[i] = rel[i];
  }
  // Each texture receives the value it replaces (in rgb for the colour, in
  // the texture value for the scalars).
  shader_lock(kLockTextures);
  // The colour goes first because its coverage is stored for the textures after it; moving it
  // below them would leave those reading the coverage of the preceding sample.
  if (v->colorTexture) {
    double rgb[3] = {s->K[0], s->K[1], s->K[2]};
    mp->txVal = 1.0;
    // The coverage is not used here; the gradient inputs may read it.
    const double coverage = tf->evaluate(v->colorTexture, mp, rgb);
    // The cast holds because march_core points context at a VolumeTextureCaller; another caller of
    // this function must set the same type or null.
    if (mp->context) static_cast<VolumeTextureCaller *>(mp->context)->coverage = coverage;
    for (int i = 0; i < 3; ++i) s->K[i] = rgb[i];
  }
  if (v->opacityTexture) {
    double rgb[3] = {s->alpha, s->alpha, s->alpha};
    mp->txVal = s->alpha;
    // The scalar is the texture's return value; the rgb triple is just the input and its result is
    // dropped.
    s->alpha = tf->evaluate(v->opacityTexture, mp, rgb);
  }
  if (emitting && v->luminousTexture) {
    double rgb[3] = {s->L, s->L, s->L};
    mp->txVal = s->L;
    s->L = tf->evaluate(v->luminousTexture, mp, rgb);
  }
  double k = 0.0;
  // A null `lighting` turns scattering off and leaves k at 0, so no light is queried for the
  // sample.
  const bool scatters = emitting && lighting && v->diffuseTexture;
  if (scatters) {
    double rgb[3] = {0.0, 0.0, 0.0};
    mp->txVal = 0.0;
    k = tf->evaluate(v->diffuseTexture, mp, rgb);
  }
  // Back to the neutral value that texture_record_setup gave it, since the record is reused for
  // the next sample of the march.
  mp->txVal = 1.0;
  // The lock has to be released before the lights are sampled: with self shadow,
  // light_volume_sample can start a shadow march that comes back into this function and takes the
  // same lock. That inner march has neither emission nor lighting, so the nesting stops there.
  shader_unlock(kLockTextures);
  if (scatters && k != 0.0) {
    double in[3];
    lighting->flags |= light_volume_sample(lighting->inst, lighting->pt, lighting->sa, p, in);
    for (int i = 0; i < 3; ++i) s->scatter[i] = k * s->K[i] * in[i];
  }
}

// Per-unit transmittance of a sample: the record's filter values with
// transparency 1 - alpha.
void sample_tau(const MediumSample &s, const LWShaderAccess *sa, double tau[3]) {
  // K takes the place of the filter colour. With K 0.5, colorFL 1, addTransparency 0 and alpha 0.2
  // the result is 0.5 x 0.8 = 0.4 per unit of distance.
  volume_medium_filter(s.K, sa->colorFL, sa->addTransparency, 1.0 - s.alpha, tau);
  // A texture may answer outside 0..1; a negative base would make the
  // power undefined.
  for (int i = 0; i < 3; ++i)
    if (!(tau[i] > 0.0)) tau[i] = 0.0;
}

// The common marcher over one or two media. T is multiplied in place; E
// gets the emission when `emission` is non-null.
// What one march yields: T multiplied in place, E (when non-null) the
// emission, `lighting` (when non-null) the media's scattered light.
struct MarchOut {
  // The caller sets T to 1 (or to a transmittance already gathered) and E to 0 before the march,
  // because both are accumulated and not initialised here.
  double *T;
  double *E;
  VolumeLighting *lighting;
};

// Walks the span in jittered steps from the ray's start and applies each step in two halves: one
// with the new sample, one with the average of the previous and the new sample. The exponents of
// all steps add up to length / unit, so a uniform medium gives the same result as absorb_constant,
// unless the march stops early.
void march_core(const VolumeRecord *media[2], const LWShaderAccess *sa, const MarchSpan &span,
                double h, const MarchOut &result) {
  const double length = span.length, unit = span.unit;
  const int preview = span.preview;
  const double *caller_colour = span.caller_colour;
  double *T = result.T, *E = result.E;
  VolumeLighting *lighting = result.lighting;
  // One ray serves both media: its start and direction come from the first record present, so
  // callers must give both records the same ray.
  const VolumeRecord *lead = media[0] ? media[0] : media[1];
  // Written as a negation so that a NaN length also returns, with T and E untouched.
  if (!lead || !(length > 0.0)) return;
  LWMicropol mp[2];
  // These live on this stack frame and the texture records point at them, so neither may be kept
  // after the march.
  VolumeTextureCaller callers[2] = {{sa, 0.0, media[0]}, {sa, 0.0, media[1]}};
  for (int m = 0; m < 2; ++m)
    if (media[m]) {
      texture_record_setup(media[m], sa, length, &mp[m]);
      // Must follow texture_record_setup, which clears the whole record including this pointer.
      mp[m].context = &callers[m];
    }
  // A step that is zero, negative or NaN would never reach the end of the span; the whole length
  // is used instead, which takes one or two samples.
  if (!(h > 0.0)) h = length;
  // Moves the sampling positions a third of the first step deeper than the distance travelled;
  // previews sample exactly at the travelled distance. The value stays fixed while h grows.
  const double lead_in = preview ? 0.0 : h / 3.0;
  const bool emitting = E != nullptr;
  const double us = unit > 1e-6 ? unit : 1e-6;

  MediumSample prev[2] = {}, cur[2] = {};
  bool have_prev = false, end = false;
  // t is the distance covered so far and r the exponent of half a step in standard units. Both
  // halves of a step read the same r, so it changes only on even passes.
  double t = 0.0, r = 0.0;
  auto sample_at = [&](double along, MediumSample out[2]) {
    double p[3];
    // The lead-in could push the last samples past the end of the span, so the position is clamped
    // to it.
    const double a = along + lead_in < length ? along + lead_in : length;
    for (int i = 0; i < 3; ++i) p[i] = lead->start[i] + lead->direction[i] * a;
    for (int m = 0; m < 2; ++m)
      if (media[m])
        sample_medium(media[m], &mp[m], p, caller_colour, emitting, lighting, &out[m]);
  };
  // Medium values of one (possibly averaged) sample: tau and emission.
  auto apply = [&](const MediumSample a[2], const MediumSample b[2], double wa) {
    // With wa = 1 the second sample has no weight, and with 0.5 the two are averaged. The
    // averaging is done on the medium's values and not on tau, so the filter is computed from the
    // mean colour and opacity.
    double tau[3] = {1.0, 1.0, 1.0}, e[3] = {0.0, 0.0, 0.0};
    int count = 0;
    for (int m = 0; m < 2; ++m) {
      if (!media[m]) continue;
      MediumSample s;
      for (int i = 0; i < 3; ++i) {
        s.K[i] = a[m].K[i] * wa + b[m].K[i] * (1.0 - wa);
        s.scatter[i] = a[m].scatter[i] * wa + b[m].scatter[i] * (1.0 - wa);
      }
      s.L = a[m].L * wa + b[m].L * (1.0 - wa);
      s.alpha = a[m].alpha * wa + b[m].alpha * (1.0 - wa);
      double tm[3];
      sample_tau(s, sa, tm);
      for (int i = 0; i < 3; ++i) {
        tau[i] *= tm[i];
        // Emission grows linearly with the half step r, and a more opaque sample glows more: the
        // factor runs from 1 at alpha 0 to 2 at alpha 1.
        e[i] += (s.L * s.K[i] + s.scatter[i]) * (s.alpha + 1.0) * r;
      }
      ++count;
    }
    // Two overlapping media are averaged, not stacked: geometric mean for the transmittance,
    // arithmetic mean for the emission. Per-unit values of 0.25 and 1 give sqrt(0.25) = 0.5.
    if (count == 2)
      for (int i = 0; i < 3; ++i) {
        tau[i] = std::sqrt(tau[i]);
        e[i] *= 0.5;
      }
    for (int i = 0; i < 3; ++i) {
      // Emission is weighted by the transmittance up to this half step, so it must be added before
      // T takes in the half step's own absorption.
      if (E) E[i] += e[i] * T[i];
      T[i] *= std::pow(tau[i], r);
    }
  };
  // Even passes advance and take a new sample, odd passes apply the second half of the same step.
  // `end` is therefore tested on the next even pass: leaving as soon as it is set would lose half
  // of the last step.
  for (int step_index = 0;; ++step_index) {
    if ((step_index & 1) == 0) {
      if (end) break;
      const double u = shader_rand_unit();
      // For u in 0..1 the step lies between 0.67 h and 1.33 h and averages about h; the jitter
      // trades banding for noise. With h 0.5 and u 0.5 it is 1.5 x 0.6666 x 0.5, about 0.5.
      double step = (u + 1.0) * 0.6666 * h;
      if (t + step >= length) {
        // The last step is cut to what remains, so the steps sum to exactly the span.
        step = length - t;
        end = true;
      }
      t += step;
      r = step / us / 2.0;
      if (have_prev) {
        prev[0] = cur[0];
        prev[1] = cur[1];
      }
      sample_at(t, cur);
      // The first sample has no predecessor and stands in for it, which makes both halves of the
      // first step equal.
      if (!have_prev) {
        prev[0] = cur[0];
        prev[1] = cur[1];
        have_prev = true;
      }
      apply(cur, cur, 1.0);
    } else {
      apply(prev, cur, 0.5);
    }
    // Once every channel is below a thousandth, the rest of the span adds nothing visible; T keeps
    // its small value and is not set to zero.
    if (T[0] < 0.001 && T[1] < 0.001 && T[2] < 0.001) break;
    // Applied on both passes, so each new sample's step is about 2 percent longer than the last
    // and long spans cost fewer samples.
    h *= 1.01;
  }
}

// Each quality level halves the step: 8 gives stepBase itself, 10 a quarter of it and 7 twice as
// much.
double march_step(const VolumeRecord *v) {
  return v->stepBase / std::pow(2.0, v->quality - 8);
}

// Whether the medium varies along the ray and so needs a march; otherwise the closed formulas
// serve. A diffuse texture alone does not count, in line with the early return of sample_medium.
// The luminous texture counts just for marches that gather emission.
bool marchable(const VolumeRecord &v, bool emitting) {
  return v.colorTexture || v.opacityTexture || (emitting && v.luminousTexture);
}

// The shadow-ray filter: with the object's self shadow, the medium filter
// of "Translucency filter" x surface colour; otherwise the filter itself.
void shadow_filter(const ShaderInstance *inst, const ShadePoint *pt, const LWShaderAccess *sa,
                   double F[3], double T[3]) {
  // Computed in both cases because shadow_absorb hands F to the march as the caller colour even
  // when T is the plain filter.
  for (int i = 0; i < 3; ++i) F[i] = inst->translucency_filter.value[i] * sa->color[i];
  if (pt->shadow_options & 1u)
    volume_medium_filter(F, sa->colorFL, sa->addTransparency, sa->transparency, T);
  else
    for (int i = 0; i < 3; ++i) T[i] = inst->translucency_filter.value[i];
}

// Attenuates a light's colour over d, which the callers have already passed through
// volume_solid_distance. It marches when allowed and when a colour or opacity texture is active,
// and uses the constant filter otherwise; the return value tells which.
uint32_t shadow_absorb(const ShaderInstance *inst, const ShadePoint *pt, LWShaderAccess *sa,
                       const ShadowPath &ray, double d, double colour[3]) {
  const double *position = ray.position, *toward = ray.toward;
  const int allow_march = ray.allow_march;
  double F[3], T[3];
  shadow_filter(inst, pt, sa, F, T);
  if (allow_march) {
    VolumeRecord v;
    volume_setup(inst, pt, sa, &v);
    if (marchable(v, false)) {
      volume_set_ray(&v, position, toward);
      march_transmittance(&v, sa,
                          {d, standard_unit(inst), inst->shadow_quality.value[0],
                           pt->preview_mode != 0, F},
                          colour);
      return kVolumeMarched;
    }
  }
  absorb_constant(colour, T, d, standard_unit(inst));
  return 0;
}

}  // namespace

bool volume_textures_active(const ShaderInstance *inst) {
  if (!inst) return false;
  for (int s = 0; s < kVolumeTextureSlots; ++s)
    if (slot_texture(inst, s)) return true;
  return false;
}

// The own context keeps a pointer to the caller's record and does not copy it, so the record must
// outlive the rays cast with that context: volume_parent_setup reads it from there for a child's
// shading.
void volume_entry_setup(const ShaderInstance *inst, ShadePoint *pt, const LWShaderAccess *sa,
                        VolumeRecord *v) {
  volume_setup(inst, pt, sa, v);
  volume_set_ray(v, sa->raySource, pt->view);
  if (pt->own) pt->own->volumeRecord = v;
}

// Refreshes the two values that depend on the access record in an entry set up earlier, and does
// nothing when no record is attached.
void volume_record_setup(const ShaderInstance *, ShadePoint *pt, const LWShaderAccess *sa) {
  VolumeRecord *v = pt->own ? pt->own->volumeRecord : nullptr;
  if (!v) return;
  v->stepBase = sa->spotSize;
  v->transform = sa->wXfrm;
}

// Clears the record, so the ray is zero until volume_set_ray is called; march only after that.
// `pt` may be null, which leaves the origin and the polygon tag at zero for the caller to fill in.
// The transform points into `sa` and is valid as long as that record is.
void volume_setup(const ShaderInstance *inst, const ShadePoint *pt, const LWShaderAccess *sa,
                  VolumeRecord *v) {
  std::memset(v, 0, sizeof *v);
  v->quality = inst->volume_quality;
  v->stepBase = sa->spotSize;
  v->selfShadow = inst->self_shadow;
  v->volumetricShadow = inst->volumetric_shadow;
  v->colorTexture = slot_texture(inst, VOLUME_COLOR);
  v->opacityTexture = slot_texture(inst, VOLUME_OPACITY);
  v->luminousTexture = slot_texture(inst, VOLUME_LUMINOUS);
  v->diffuseTexture = slot_texture(inst, VOLUME_DIFFUSE);
  v->transform = sa->wXfrm;
  for (int i = 0; i < 3; ++i) {
    v->origin[i] = pt ? pt->object_position[i] : 0.0;
    v->color[i] = sa->color[i];
  }
  v->transparency = sa->transparency;
  v->luminosity = sa->luminous;
  v->polygonTag = pt ? pt->vertexless : 0;
}

// Samples lie at start + direction x distance, so the direction should have unit length for the
// march's distances to be true lengths.
void volume_set_ray(VolumeRecord *v, const double start[3], const double direction[3]) {
  for (int i = 0; i < 3; ++i) {
    v->start[i] = start[i];
    v->direction[i] = direction[i];
  }
}

// Builds the texture record shared by every sample of one march. Normals, spot size and vertices
// stay those of the shading point; sample_medium then moves just the positions.
void texture_record_setup(const VolumeRecord *v, const LWShaderAccess *sa, double length,
                          LWMicropol *mp) {
  std::memset(mp, 0, sizeof *mp);
  for (int i = 0; i < 3; ++i) {
    mp->oScl[i] = 1.0;
    mp->gNorm[i] = sa->gNorm[i];
    mp->wNorm[i] = sa->wNorm[i];
    mp->raySource[i] = v->start[i];
    mp->ray[i] = v->direction[i];
    mp->wPos[i] = v->start[i];
  }
  mp->txVal = 1.0;
  mp->rayLength = length;
  mp->bumpHeight = sa->bumpHeight;
  mp->cosine = sa->cosine;
  mp->spotSize = sa->spotSize;
  std::memcpy(mp->oXfrm, sa->oXfrm, sizeof mp->oXfrm);
  std::memcpy(mp->wXfrm, sa->wXfrm, sizeof mp->wXfrm);
  mp->objID = sa->objID;
  mp->srfID = sa->surface;
  mp->polNum = v->polygonTag;
  for (int i = 0; i < 4; ++i) {
    mp->verts[i] = sa->verts[i];
    mp->weights[i] = sa->weights[i];
    for (int k = 0; k < 3; ++k) mp->vertsWPos[i][k] = sa->vertsWPos[i][k];
  }
}

void volume_medium_filter(const double F[3], double colorFL, double addTransparency,
                          double transparency, double tau[3]) {
  for (int i = 0; i < 3; ++i) {
    // colorFL blends between no tint (0) and the full filter colour (1), and addTransparency then
    // lifts the result toward 1. With F 0.5, colorFL 0.5, transparency 0.8 and addTransparency
    // 0.25: x = 0.75 x 0.8 = 0.6, and tau = 0.6 + 0.4 x 0.25 = 0.7.
    const double x = (1.0 - (1.0 - F[i]) * colorFL) * transparency;
    tau[i] = x + (1.0 - x) * addTransparency;
  }
}

void absorb_constant(double colour[3], const double T[3], double d, double s) {
  // T is the transmittance over one length s, so 0.5 over two lengths leaves 0.25. A channel with
  // T at or below zero becomes black even for d = 0, where the power alone would give 1.
  const double q = d / (s > 1e-6 ? s : 1e-6);
  for (int i = 0; i < 3; ++i) colour[i] *= T[i] > 0.0 ? std::pow(T[i], q) : 0.0;
}

double volume_solid_distance(const ShaderInstance *inst, double d) {
  const double m = inst->maximum_distance.value[0];
  // A negative distance means that no far side was found. With a maximum of 10 it becomes 10, or
  // 1e-6 when open surfaces are prohibited; a distance of 25 is cut to 10. The result is at least
  // 1e-6, which march_core needs in order to run.
  if (d < 0.0) d = inst->prohibit_open_surfaces ? 1e-6 : m;
  if (d > m) d = m;
  return d < 1e-6 ? 1e-6 : d;
}

// Constant absorption alone: volumetric textures are ignored here and no light is added.
void absorb_distance(const ShaderInstance *inst, const LWShaderAccess *sa, double colour[3],
                     double d, const double caller_colour[3], const double filter[3]) {
  double F[3], T[3];
  for (int i = 0; i < 3; ++i) F[i] = caller_colour[i] * filter[i];
  volume_medium_filter(F, sa->colorFL, sa->addTransparency, sa->transparency, T);
  absorb_constant(colour, T, volume_solid_distance(inst, d), standard_unit(inst));
}

// Absorbs `colour` over the path and adds the medium's own light, scaled by `second`. A negative
// path distance is accepted, since it goes through volume_solid_distance first.
uint32_t absorb_and_scatter(const ShaderInstance *inst, const ShadePoint *pt,
                            LWShaderAccess *sa, const SolidPath &path, double colour[3]) {
  const double d = path.distance;
  const double *caller_colour = path.caller_colour, *filter = path.filter, *second = path.second;
  const int allow_march = path.allow_march;
  const double dist = volume_solid_distance(inst, d);
  const double s = standard_unit(inst);
  double F[3];
  for (int i = 0; i < 3; ++i) F[i] = caller_colour[i] * filter[i];
  if (allow_march) {
    VolumeRecord v;
    volume_setup(inst, pt, sa, &v);
    if (marchable(v, true)) {
      // The march follows the ray that crossed the solid (by default the
      // view ray on into the solid from the point).
      double dir[3];
      for (int i = 0; i < 3; ++i)
        dir[i] = path.direction ? path.direction[i] : pt ? pt->view[i] : 0.0;
      volume_set_ray(&v, path.start ? path.start : sa->wPos, dir);
      double T[3] = {1.0, 1.0, 1.0}, E[3] = {0.0, 0.0, 0.0};
      const VolumeRecord *media[2] = {&v, nullptr};
      VolumeLighting lighting{const_cast<ShaderInstance *>(inst), pt, sa, 0};
      // Scattering needs the shading point, so without one the lighting is left null. The zero
      // shadow quality has no effect, because march_core takes its step from the argument.
      march_core(media, sa, {dist, s, 0.0, pt && pt->preview_mode, F}, march_step(&v),
                 {T, E, pt ? &lighting : nullptr});
      for (int i = 0; i < 3; ++i) colour[i] = colour[i] * T[i] + E[i] * second[i];
      return kVolumeMarched | lighting.flags;
    }
  }
  double T[3];
  volume_medium_filter(F, sa->colorFL, sa->addTransparency, sa->transparency, T);
  absorb_constant(colour, T, dist, s);
  // The untextured glow grows linearly with distance and is not absorbed on its way: luminous 0.5
  // over two standard lengths at transparency 0.5 adds 0.5 for white colours. It is added after
  // the absorption so that it is not filtered.
  for (int i = 0; i < 3; ++i)
    colour[i] += sa->luminous * dist / s * sa->transparency * caller_colour[i] * second[i];
  return 0;
}

uint32_t absorb_shadow_ray(const ShaderInstance *inst, const ShadePoint *pt,
                           LWShaderAccess *sa, const ShadowPath &ray, double colour[3]) {
  const double *position = ray.position, *toward = ray.toward;
  // The exit is found by the host's cast (under lock 3 on old hosts).
  double d = -1.0;
  // Without a cast function d stays -1 and is handled like a ray that found no exit. The host lock
  // covers just the cast and is released before any march takes the texture lock.
  if (sa->rayCast) {
    if (pt) ray_cast_host_lock(pt);
    d = sa->rayCast(position, toward);
    if (pt) ray_cast_host_unlock(pt);
  }
  return shadow_absorb(inst, pt, sa, ray, volume_solid_distance(inst, d), colour);
}

uint32_t absorb_shadow_ray_preview(const ShaderInstance *inst, const ShadePoint *pt,
                                   LWShaderAccess *sa, const ShadowPath &ray,
                                   double colour[3]) {
  const double *position = ray.position, *toward = ray.toward;
  // A preview has no scene to cast into, so the exit comes from the preview object's own geometry.
  double d = preview_exit_distance(position, pt->preview_size, pt->preview_mode, toward,
                                   nullptr, nullptr);
  d = volume_solid_distance(inst, d);
  const double s = standard_unit(inst);
  // For this side setting the preview limits the path to one standard length, so the filter is
  // applied at most once.
  if (inst->surface_side == 0 && d > s) d = s;
  return shadow_absorb(inst, pt, sa, ray, d, colour);
}

void march_transmittance(const VolumeRecord *v, const LWShaderAccess *sa, const MarchSpan &span,
                         double colour[3]) {
  // Shadow quality divides the step: a step of 0.1 at quality 0.5 becomes 0.2. Zero selects the
  // coarsest march, with the whole span as its step.
  double h = span.shadow_quality != 0.0 ? march_step(v) / span.shadow_quality : span.length;
  double T[3] = {1.0, 1.0, 1.0};
  const VolumeRecord *media[2] = {v, nullptr};
  march_core(media, sa, span, h, {T, nullptr, nullptr});
  for (int i = 0; i < 3; ++i) colour[i] *= T[i];
}

void march_emission(const VolumeRecord *v, const LWShaderAccess *sa, const MarchSpan &span,
                    double colour[3], double emission[3]) {
  double T[3] = {1.0, 1.0, 1.0}, E[3] = {0.0, 0.0, 0.0};
  const VolumeRecord *media[2] = {v, nullptr};
  march_core(media, sa, span, march_step(v), {T, E, nullptr});
  for (int i = 0; i < 3; ++i) {
    // The emission is scaled by the colour as it came in, so this line must stay ahead of the
    // absorption below it.
    emission[i] = E[i] * colour[i];
    colour[i] *= T[i];
  }
}

// Overwrites `transmittance` rather than multiplying into it. Either record may be null; with both
// null the result is 1, full light.
void march_shadow(const VolumeRecord *entry, const VolumeRecord *exit,
                  const LWShaderAccess *sa, const MarchSpan &span, double transmittance[3]) {
  const double length = span.length, shadow_quality = span.shadow_quality;
  for (int i = 0; i < 3; ++i) transmittance[i] = 1.0;
  const VolumeRecord *q = entry;
  // The medium with the higher quality sets the step for both; on a tie the entry's record does.
  if (!q || (exit && exit->quality > q->quality)) q = exit;
  if (!q) return;
  const double h = shadow_quality != 0.0 ? march_step(q) / shadow_quality : length;
  const VolumeRecord *media[2] = {entry, exit};
  march_core(media, sa, span, h, {transmittance, nullptr, nullptr});
}

uint32_t volume_absorb_sample(const ShaderInstance *inst, const ShadePoint *pt,
                              LWShaderAccess *sa, const double direction[3], double colour[3],
                              double distance) {
  const double white[3] = {1.0, 1.0, 1.0};
  const double *TF = inst->translucency_filter.value;
  double tf[3];
  for (int i = 0; i < 3; ++i) tf[i] = TF[i];
  // The own context's settings hold the filter for this point and take precedence over the
  // instance's base value, which serves when there is no context.
  if (pt && pt->own)
    for (int i = 0; i < 3; ++i) tf[i] = pt->own->point_settings[kPsTranslucencyFilter + i];
  const double *base = pt ? pt->base_colour : white;
  return absorb_and_scatter(inst, pt, sa, {distance, base, tf, white, 1, sa->wPos, direction},
                            colour);
}

void volume_absorb_light(const ShaderInstance *inst, const ShadePoint *pt,
                         const LWShaderAccess *sa, double colour[3], double distance) {
  double tf[3];
  for (int i = 0; i < 3; ++i)
    tf[i] = pt->own ? pt->own->point_settings[kPsTranslucencyFilter + i]
                    : inst->translucency_filter.value[i];
  absorb_distance(inst, sa, colour, distance, pt->base_colour, tf);
}

uint32_t volume_absorb_shadow(const ShaderInstance *inst, const ShadePoint *pt,
                              LWShaderAccess *sa, const double toward[3], double colour[3]) {
  // The exit search differs between a preview and a render; both start at the shading point and
  // allow the march.
  if (pt->preview_mode)
    return absorb_shadow_ray_preview(inst, pt, sa, {sa->wPos, toward, 1}, colour);
  return absorb_shadow_ray(inst, pt, sa, {sa->wPos, toward, 1}, colour);
}

// For a ray that reached this point through the solid: marches the last `distance` of it. It
// returns 0 with `colour` and `emission` untouched when no texture calls for a march, so the
// caller must initialise the emission and handle constant absorption.
uint32_t volume_interior_pass(const ShaderInstance *inst, const ShadePoint *pt,
                              LWShaderAccess *sa, double distance, double colour[3],
                              double emission[3]) {
  VolumeRecord v;
  volume_setup(inst, pt, sa, &v);
  if (!marchable(v, true)) return 0;
  double start[3];
  // The march begins where the ray entered and runs toward the shading point, so light emitted
  // near the entry is absorbed least.
  for (int i = 0; i < 3; ++i) start[i] = sa->wPos[i] - pt->view[i] * distance;
  volume_set_ray(&v, start, pt->view);
  double tf[3];
  for (int i = 0; i < 3; ++i)
    tf[i] = pt->own ? pt->own->point_settings[kPsTranslucencyFilter + i]
                    : inst->translucency_filter.value[i];
  double T[3] = {1.0, 1.0, 1.0}, E[3] = {0.0, 0.0, 0.0};
  const VolumeRecord *media[2] = {&v, nullptr};
  VolumeLighting lighting{const_cast<ShaderInstance *>(inst), pt, sa, 0};
  march_core(media, sa, {distance, standard_unit(inst), 0.0, pt->preview_mode != 0, tf},
             march_step(&v), {T, E, &lighting});
  for (int i = 0; i < 3; ++i) {
    emission[i] = E[i];
    colour[i] *= T[i];
  }
  return kCfSolidVolume | kVolumeMarched | lighting.flags;
}

// Sums the light arriving at a point inside the medium from the scene lights and then from the
// extra lights that affect volumetrics. The result is unweighted; sample_medium multiplies it by
// the diffuse texture and the colour.
uint32_t light_volume_sample(ShaderInstance *inst, const ShadePoint *pt, LWShaderAccess *sa,
                             const double point[3], double out[3]) {
  for (int i = 0; i < 3; ++i) out[i] = 0.0;
  uint32_t flags = 0;
  RayContext *ctx = pt->own;
  // The queries borrow the own context; its caller's values come back.
  const int32_t kind0 = ctx ? ctx->kind : 0, solid0 = ctx ? ctx->solidCode : 0;
  // The light of one source, attenuated through the solid with self
  // shadow; `dir` is its travel direction toward the point.
  auto add = [&](double colour[3], const double dir[3]) {
    if (inst->self_shadow) {
      // The shadow path runs from the sample back toward the light, hence the reversed direction.
      // Its absorption changes `colour` in place before the sum.
      const double toward[3] = {-dir[0], -dir[1], -dir[2]};
      flags |= pt->preview_mode
                   ? absorb_shadow_ray_preview(inst, pt, sa, {point, toward, 1}, colour)
                   : absorb_shadow_ray(inst, pt, sa, {point, toward, 1}, colour);
    }
    for (int i = 0; i < 3; ++i) out[i] += colour[i];
  };
  for (int l = 0; l < inst->light_count; ++l) {
    double colour[3], dir[3];
    if (!shader_handler_services.item_info && pt->preview_mode) {
      // A preview without the item service has no real lights to query, so each counted light
      // becomes a white one from a fixed direction; 0.57735 is 1 / sqrt(3), which gives unit
      // length.
      dir[0] = 0.57735, dir[1] = -0.57735, dir[2] = 0.57735;
      colour[0] = colour[1] = colour[2] = 1.0;
    } else {
      if (!ctx || !sa->illuminate) continue;
      // Set again before every query, so none depends on what the one before it left in the shared
      // context.
      ctx->kind = 0;
      ctx->solidCode = 0;
      if (!ray_cast_illuminate(inst, pt, sa, ctx, inst->lights[l].item, point, dir, colour))
        continue;
    }
    add(colour, dir);
  }
  for (int g = 0; ctx && inst->extra_lights && g < inst->extra_light_count; ++g) {
    const ExtraLightBlock *block = inst->extra_lights[g];
    // A null block ends the list, and blocks after it are not visited.
    if (!block) break;
    // The floor bounds the compensation further down to a factor of 1000.
    double density = block->vertexDensity < 0.001 ? 0.001 : block->vertexDensity;
    // Elements are numbered with vertices first and particles after them. With 100 vertices and 20
    // particles, particles alone run from 100 to 119, vertices alone from 0 to 99, and with both
    // switched off the range is empty.
    const int first = inst->receive_vertex_light ? 0 : block->vertexCount;
    const int last = block->vertexCount + (inst->receive_particle_light ? block->particleCount : 0);
    for (int e = first; e < last; ++e) {
      int eflags = 0;
      bool vertex = false;
      extra_light_element(block, e, nullptr, nullptr, &eflags, &vertex);
      if ((eflags & EXTRA_LIGHT_VOLUMETRICS) == 0) continue;
      if (vertex) {
        if (density < 1.0) flags |= kCfExtraLightStochastic;
        // Random thinning: a vertex is kept with probability `density` and its colour is divided
        // by that below, so the mean stays the same. At 0.25 about a quarter of the vertices are
        // evaluated, each counting four times.
        if (shader_rand_unit() >= density) continue;
      }
      double colour[3], dir[3];
      ctx->kind = 0;
      ctx->solidCode = 0;
      ray_cast_host_lock(pt);
      const double lit = evaluate_extra_element(pt, sa, ctx, {block, e}, point, colour, dir);
      ray_cast_host_unlock(pt);
      if (!(lit > 0.0)) continue;
      if (vertex)
        for (int i = 0; i < 3; ++i) colour[i] /= density;
      add(colour, dir);
    }
  }
  // Every path through the loops must get here; an early return above would leave the caller's
  // context with a changed kind and solid code.
  if (ctx) {
    ctx->kind = kind0;
    ctx->solidCode = solid0;
  }
  return flags;
}

// Uses the record the parent left in its context, or rebuilds one from the parent's instance and
// access record. The copied ray is the parent's, so callers set their own afterwards. On false `v`
// is not filled and must not be read.
bool volume_parent_setup(const RayContext *parent, VolumeRecord *v) {
  if (parent && parent->volumeRecord) {
    *v = *parent->volumeRecord;
    return true;
  }
  if (!parent || !parent->instance || !parent->record) return false;
  const LWShaderAccess *rec = parent->record;
  volume_setup(parent->instance, nullptr, rec, v);
  // The caster's object position, from its world and object positions.
  for (int i = 0; i < 3; ++i) {
    // The object position is the world position minus the rotated object position: unrotated, a
    // point at world x 5 and object x 2 gives an origin at x 3.
    double rel = 0.0;
    for (int j = 0; j < 3; ++j) rel += rec->wXfrm[i * 3 + j] * rec->oPos[j];
    v->origin[i] = rec->wPos[i] - rel;
  }
  return true;
}

namespace {

// Geometric mean of both surfaces' filters, so 0.25 and 1 give 0.5. `parent` is read
// unconditionally and must not be null.
void combined_filter(const ShaderInstance *inst, const ShadePoint *pt, const RayContext *parent,
                     double out[3]) {
  for (int i = 0; i < 3; ++i) {
    const double own = pt->own ? pt->own->point_settings[kPsTranslucencyFilter + i]
                               : inst->translucency_filter.value[i];
    const double theirs = parent->point_settings[kPsTranslucencyFilter + i];
    out[i] = std::sqrt(own * theirs);
  }
}

// Geometric mean of the two standard lengths, or this surface's own when the parent has no
// instance.
double combined_unit(const ShaderInstance *inst, const RayContext *parent) {
  const double s = standard_unit(inst);
  return parent->instance ? std::sqrt(s * standard_unit(parent->instance)) : s;
}

}  // namespace

// Like volume_interior_pass, but through the overlap of this medium and the parent's. One textured
// medium is enough to start the march; the other then takes part with its constant values.
uint32_t volume_interior_pass_two(const ShaderInstance *inst, const ShadePoint *pt,
                                  LWShaderAccess *sa, double distance, double colour[3],
                                  double emission[3]) {
  const RayContext *parent = pt->parent;
  VolumeRecord own, theirs;
  volume_setup(inst, pt, sa, &own);
  const bool has_parent = volume_parent_setup(parent, &theirs);
  if (!marchable(own, true) && !(has_parent && marchable(theirs, true))) return 0;
  double start[3];
  for (int i = 0; i < 3; ++i) start[i] = sa->wPos[i] - pt->view[i] * distance;
  // Both records get the same ray, as march_core requires of a pair.
  volume_set_ray(&own, start, pt->view);
  if (has_parent) volume_set_ray(&theirs, start, pt->view);
  double tf[3];
  combined_filter(inst, pt, parent, tf);
  double T[3] = {1.0, 1.0, 1.0}, E[3] = {0.0, 0.0, 0.0};
  const VolumeRecord *media[2] = {&own, has_parent ? &theirs : nullptr};
  VolumeLighting lighting{const_cast<ShaderInstance *>(inst), pt, sa, 0};
  // The parent's step is used just when its quality is strictly higher. The comparison is by
  // quality, not by the resulting step length.
  const double h = march_step(has_parent && theirs.quality > own.quality ? &theirs : &own);
  march_core(media, sa, {distance, combined_unit(inst, parent), 0.0, pt->preview_mode != 0, tf},
             h, {T, E, &lighting});
  for (int i = 0; i < 3; ++i) {
    emission[i] = E[i];
    colour[i] *= T[i];
  }
  return kCfSolidVolume | kVolumeMarched | lighting.flags;
}

// Returns false with `transmittance` untouched when neither medium casts a textured volumetric
// shadow, so the caller can fall back on another filter.
bool volume_shadow_two(const ShaderInstance *inst, const ShadePoint *pt, LWShaderAccess *sa,
                       const RayContext *parent, double distance, double transmittance[3]) {
  VolumeRecord own, theirs;
  volume_setup(inst, pt, sa, &own);
  const bool has_parent = volume_parent_setup(parent, &theirs);
  // Each medium needs both its own volumetric shadow switch and a colour or opacity texture; one
  // that qualifies brings the other into the march as well.
  const bool own_shadow = inst->volumetric_shadow && marchable(own, false);
  const bool their_shadow = has_parent && parent->instance->volumetric_shadow &&
                            marchable(theirs, false);
  if (!own_shadow && !their_shadow) return false;
  // Marched back from here toward the query's origin.
  const double back[3] = {-pt->view[0], -pt->view[1], -pt->view[2]};
  volume_set_ray(&own, sa->wPos, back);
  if (has_parent) volume_set_ray(&theirs, sa->wPos, back);
  double tf[3];
  combined_filter(inst, pt, parent, tf);
  // The distance is raised to 1e-6 so that the span is never empty. This surface's shadow quality
  // sets the step for both media.
  march_shadow(&own, has_parent ? &theirs : nullptr, sa,
               {distance < 1e-6 ? 1e-6 : distance, combined_unit(inst, parent),
                inst->shadow_quality.value[0], pt->preview_mode != 0, tf},
               transmittance);
  return true;
}
