// The evaluate flow: classification and hand-off lookup, the once-per-frame
// light gathering, dispatch by ray kind, then the main shading (sides,
// recursion limit, seeding, base colour, lighting, radiosity, object lights,
// ambient, reflection and refraction per colour band, transmission), the
// per-pixel records and the write-back.
//
// Every call may run on any render thread and re-entrantly inside one of
// its own ray casts: its state is the ShadePoint on the stack and two
// contexts pushed on the thread's shading arena.
#include "shader/pipeline/shader_evaluate.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "filters/buffer_recover/br_index_buffer.h"
#include "filters/noise_reduction/nr_index_buffer.h"
#include "host/host_values.h"
#include "host/item_info.h"
#include "host/light_info.h"
#include "host/light_passes.h"
#include "host/object_info.h"
#include "host/scene_info.h"
#include "host/shader_access.h"
#include "services/host_services.h"
#include "shader/core/ray_effect.h"
#include "shader/engines/inside_diffuse.h"
#include "shader/engines/radiosity.h"
#include "shader/engines/volume_march.h"
#include "shader/pipeline/edge_bands.h"
#include "shader/pipeline/frame_lights.h"
#include "shader/models/layer_uvs.h"
#include "shader/pipeline/light_loop.h"
#include "shader/pipeline/nested_answers.h"
#include "shader/models/point_settings.h"
#include "shader/models/preview_shading.h"
#include "shader/core/item_param_cache.h"
#include "shader/core/sample_cache.h"
#include "shader/core/ray_context.h"
#include "shader/core/ray_handoff.h"
#include "shader/core/shade_point.h"
#include "shader/core/shader_locks.h"
#include "shader/core/shader_random.h"
#include "shader/core/shade_arena.h"
#include "shader/models/undercoat_normal.h"
#include "shader/core/vector_helpers.h"
#include "shader/core/shader_instance.h"

namespace {

bool all_verts_empty(const LWShaderAccess *sa) {
  return !sa->verts[0] && !sa->verts[1] && !sa->verts[2] && !sa->verts[3];
}

void fetch_object_state(ShadePoint *pt, const LWShaderAccess *sa) {
  const ShaderHandlerServices &hs = shader_handler_services;
  vec_set(pt->object_position, 0.0, 0.0, 0.0);
  pt->shadow_options = 0;
  if (hs.item_info && hs.item_info->param && sa->objID)
    item_param_at(hs.item_info, sa->objID, HOST_IP_W_POSITION, pt->frame_time, pt->object_position);
  if (hs.object_info && hs.object_info->shadowOpts && sa->objID)
    pt->shadow_options = hs.object_info->shadowOpts(sa->objID);
}

// Step 1: polygon point, vertex-less point or the host's preview object.
void classify_point(const ShaderInstance *inst, ShadePoint *pt, LWShaderAccess *sa) {
  if (std::isnan(sa->spotSize)) sa->spotSize = 0.0;
  pt->preview_mode = 0;
  pt->vertexless = 0;
  pt->preview_size = 1.0;
  if (all_verts_empty(sa)) {
    if (!inst->surface) {
      pt->preview_mode = 1;
      pt->shadow_options = 7;
      vec_set(pt->object_position, 0.0, 0.0, 0.0);
      vec_copy(sa->wNorm0, sa->gNorm);
      if (pt->host_major >= 7) pt->frame_time = 0.0;
    } else {
      pt->vertexless = 1;
      fetch_object_state(pt, sa);
      if (pt->host_major >= 8 && !std::isfinite(sa->spotSize)) sa->spotSize = 0.0;
    }
  } else {
    fetch_object_state(pt, sa);
  }
}

int item_type(HostItemID item) {
  const HostItemInfo *ii = shader_handler_services.item_info;
  if (!ii || !ii->type || !item) return -1;
  return ii->type(item);
}

// Step 9a: does V point straight at one of the host's lights?
bool view_points_at_light(const ShaderInstance *inst, const ShadePoint *pt,
                          const LWShaderAccess *sa) {
  const HostItemInfo *ii = shader_handler_services.item_info;
  const HostLightInfo *li = shader_handler_services.light_info;
  if (!ii || !ii->first || !ii->next || !ii->param) return false;
  for (HostItemID light = ii->first(HOST_ITEM_LIGHT, nullptr); light; light = ii->next(light)) {
    const int type = li && li->type ? li->type(light) : HOST_LIGHT_POINT;
    if (type == HOST_LIGHT_DISTANT) {
      double fwd[3];
      item_param_at(ii, light, HOST_IP_FORWARD, pt->frame_time, fwd);
      if (-vec_dot(fwd, pt->view) >= 0.9999) return true;
    } else {
      double pos[3];
      item_param_at(ii, light, HOST_IP_W_POSITION, pt->frame_time, pos);
      double to[3] = {pos[0] - sa->wPos[0], pos[1] - sa->wPos[1], pos[2] - sa->wPos[2]};
      vec_normalize(to);
      if (vec_dot(to, pt->view) >= 0.9999) return true;
    }
  }
  (void)inst;
  return false;
}

void default_parent(RayContext *p) {
  p->kind = kRayLight;
  p->depth = 0;
  p->spread = 1;
  p->weight = 1.0;
  p->lightIndex = -1;
  p->lightGroup = -1;
  p->incidentIndex = 1.0;
  p->transmittedIndex = 1.0;
}

double clamp_index(double n) { return n < 0.0001 ? 0.0001 : n > 10000.0 ? 10000.0 : n; }

// Nested rays, and host shadow rays (with the default parent), take their
// sides, indices and solid code from the context they were cast with.
void sides_from_parent(ShadePoint *pt) {
  RayContext *own = pt->own;
  const RayContext *p = pt->parent;
  own->point_side = p->side;
  own->incidentIndex = clamp_index(p->incidentIndex);
  own->transmittedIndex = clamp_index(p->transmittedIndex);
  own->solidCode = p->solidCode;
  own->side = own->point_side;
}

// Step 11: which side of the surface the point is seen from: a camera
// sample by "Surface(Camera) side", any other ray by its parent.
void choose_sides(const ShaderInstance *inst, ShadePoint *pt, const LWShaderAccess *sa) {
  if (!(pt->ray_kind == kRayLight && !pt->has_parent)) {
    sides_from_parent(pt);
    // A ray travels in the medium of the point it left, which knows
    // nothing of the surfaces ahead: at the front of a surface it enters
    // that surface's material, whose index bends it there. Glass seen in a
    // mirror, through a pane that does not refract or by radiosity samples
    // bends as it does for the camera. A ray that reaches the back of a
    // surface leaves the material it travels in, as its caster said.
    // Coming from outside to the front of a "Solid", it is seen there as
    // the camera sees it: its refraction runs through the interior.
    if (ray_kind_is_shaded(pt->ray_kind) && !pt->arrived_behind) {
      pt->own->transmittedIndex = clamp_index(sa->eta);
      if (inst->color_mode == 1 && pt->parent->solidCode == 0) pt->own->solidCode = -1;
    }
    return;
  }
  RayContext *own = pt->own;
  const bool inside = inst->surface_side == 0 || inst->surface_side == 2;
  if (inside) {
    own->point_side = 0;
    own->incidentIndex = sa->eta;
    own->transmittedIndex = 1.0;
  } else {
    own->point_side = 1;
    own->incidentIndex = 1.0;
    own->transmittedIndex = sa->eta;
  }
  own->solidCode = inst->color_mode == 1 ? (inside ? 1 : -1) : 0;
  own->incidentIndex = clamp_index(own->incidentIndex);
  own->transmittedIndex = clamp_index(own->transmittedIndex);
  own->side = own->point_side;
}

void self_lit_zero(LWShaderAccess *sa) {
  sa->luminous = 1.0;
  sa->mirror = sa->diffuse = sa->specular = 0.0;
  sa->transparency = sa->translucency = sa->addTransparency = 0.0;
}

// Steps 28 and 30: the per-pixel records of a camera sample.
void write_pixel_records(ShaderInstance *inst, ShadePoint *pt, LWShaderAccess *sa) {
  const HostSceneInfo *si = shader_handler_services.scene_info;
  const int w = si ? si->frameWidth : 0, h = si ? si->frameHeight : 0;
  if (inst->br_index_buffer) {
    float cell[12];
    cell[0] = static_cast<float>(pt->received_color[0]);
    cell[1] = static_cast<float>(pt->received_color[1]);
    cell[2] = static_cast<float>(pt->received_color[2]);
    cell[3] = static_cast<float>(pt->received_luminous);
    cell[4] = static_cast<float>(pt->received_diffuse);
    cell[5] = static_cast<float>(pt->received_specular);
    cell[6] = static_cast<float>(pt->band_reflect_weight);
    cell[7] = static_cast<float>(pt->band_refract_weight);
    const double diffuse_shading = pt->lum_diffuse + luminance(pt->ambient);
    const double specular_shading = pt->lum_specular;
    cell[8] = static_cast<float>(diffuse_shading + specular_shading);
    cell[9] = static_cast<float>(diffuse_shading);
    cell[10] = static_cast<float>(specular_shading);
    double shadow = 1.0 - pt->lum_seen;
    cell[11] = static_cast<float>(shadow < 0.0 ? 0.0 : shadow);
    shader_lock(kLockPixelBuffers);
    br_write_sample(inst->br_index_buffer, w, h, sa->sx, sa->sy, inst->surface, cell);
    shader_unlock(kLockPixelBuffers);
  }
}

void write_noise_sample(ShaderInstance *inst, ShadePoint *pt, LWShaderAccess *sa) {
  const HostSceneInfo *si = shader_handler_services.scene_info;
  const int w = si ? si->frameWidth : 0, h = si ? si->frameHeight : 0;
  const uint32_t f = pt->component_flags;
  double noisy[3] = {0, 0, 0};
  for (int c = 0; c < 3; ++c) {
    if (f & kCfRadiosity) noisy[c] += pt->acc[kAccRadiosityDiffuse][c] + pt->acc[kAccRadiositySpecular][c];
    if (f & kCfInsideDiffuse) noisy[c] += pt->acc[kAccInsideDiffuse][c];
    if (f & kCfNoisyReflection) noisy[c] += pt->acc[kAccReflection][c];
    if (f & kCfNoisyRefraction) noisy[c] += pt->acc[kAccRefraction][c];
    if (f & kCfNoisyDirect) noisy[c] += pt->acc[kAccDirectDiffuse][c] + pt->acc[kAccDirectSpecular][c];
    if (f & kCfObjectLights) noisy[c] += pt->acc[kAccObjectDiffuse][c] + pt->acc[kAccObjectSpecular][c];
  }
  shader_lock(kLockPixelBuffers);
  nr_write_sample(inst->nr_index_buffer, w, h, sa->sx, sa->sy, noisy, sa->wNorm,
                  inst->surface, f, inst->smoothing_angle);
  shader_unlock(kLockPixelBuffers);
}

// Step 13: fresh results and the glossy spread.
void fresh_results(ShadePoint *pt, const LWShaderAccess *sa) {
  std::memset(pt->acc, 0, sizeof pt->acc);
  pt->component_flags = 0;
  pt->lum_diffuse = pt->lum_specular = pt->lum_seen = 0.0;
  vec_set(pt->ambient, 0.0, 0.0, 0.0);
  pt->luminosity_factor = 1.0;
  pt->band_reflect_weight = pt->band_refract_weight = 0.0;
  const double rough = sa->roughness;
  pt->glossy_spread = pt->vertexless ? std::sqrt(1.0 / std::pow(2.0, 10.0 * rough))
                                     : std::sqrt(4.0 * (rough < 0.0 ? 0.0 : rough));
}

// Step 15: the own context carries the point to the nested calls; the
// record's values as the host handed them are kept for the pixel records.
void carry_point(ShadePoint *pt, LWShaderAccess *sa) {
  RayContext *own = pt->own;
  own->surface_values[kSvTransparency] = sa->transparency;
  own->surface_values[kSvAddTransparency] = sa->addTransparency;
  own->surface_values[kSvColorFL] = sa->colorFL;
  own->surface_values[kSvLuminous] = sa->luminous;
  own->surface_values[kSvDiffuse] = sa->diffuse;
  own->surface_values[kSvTranslucency] = sa->translucency;
  own->record = sa;
  vec_copy(pt->received_color, sa->color);
  pt->received_luminous = sa->luminous;
  pt->received_diffuse = sa->diffuse;
  pt->received_specular = sa->specular;
}

// Step 16: the base colour, from the undercoat and the layers' UVs, or the
// record's colour on the preview object.
void base_colour(ShaderInstance *inst, ShadePoint *pt, LWShaderAccess *sa) {
  RayContext *own = pt->own;
  if (!pt->preview_mode) {
    for (int l = 0; l < kLayerCount; ++l) own->layer_uv_names[l] = inst->layer_direction_uv_name[l];
    own->normal_uv_name = inst->norm_uv_name;
    read_layer_uvs_at(inst, own, sa, true);
    undercoat_and_normal(inst, pt, sa, pt->base_colour);
    undercoat_blend(inst, pt, sa, pt->base_colour);
    pt->preview_size = 1.0;
  } else {
    vec_copy(pt->base_colour, sa->color);
    preview_recognise(pt, sa);
  }
  vec_copy(own->baseColour, pt->base_colour);
}

// Step 19: the inside-diffuse gate. Runs the engine when the point's
// settings and the ray tree's budget allow it; returns whether it ran.
bool inside_diffuse_gate(const ShadeCall &call) {
  ShaderInstance *inst = call.inst;
  ShadePoint *pt = call.pt;
  LWShaderAccess *sa = call.sa;
  const double *ps = pt->own->point_settings;
  const double t = (1.0 - sa->translucency) * inst->translucency_amount.value[0];
  const double depth = t >= 0.99 ? 0.0 : ps[kPsInsideDepth] * (1.0 - t);
  int total = inst->inside_quality * inst->inside_quality * 3;
  if (inst->inside_type == 0 || inst->inside_type == 2) total *= 2;
  if (total < 1) total = 1;
  bool inside_ran = false;
  const bool inside_skipped = total * pt->parent->weight < 0.1 || ps[kPsInsideMixing] == 0.0 ||
                              ps[kPsInsideAngle] == 0.0 || inst->inside_quality == 0 ||
                              depth <= 1e-6;
  if (!inside_skipped && sa->diffuse != 0.0) {
    ray_effect_begin(HOST_EFFECT_INSIDE_DIFFUSE);
    inside_ran = inside_diffuse(call, depth);
    ray_effect_end(HOST_EFFECT_INSIDE_DIFFUSE);
    if (inside_ran) pt->component_flags |= kCfInsideDiffuse;
  }
  return inside_ran;
}

// Step 23: the surface's diffuse terms give way to the inside-diffuse
// result by "Inside diffuse mixing". The light from inside lights the base
// colour, as the surface's own diffuse light does: the undercoat colours
// both.
void mix_inside_diffuse(const ShaderInstance *inst, ShadePoint *pt, const LWShaderAccess *sa) {
  const double m = pt->own->point_settings[kPsInsideMixing];
  for (int c = 0; c < 3; ++c) {
    pt->acc[kAccDirectDiffuse][c] *= 1.0 - m;
    pt->acc[kAccObjectDiffuse][c] *= 1.0 - m;
    pt->acc[kAccInsideDiffuse][c] =
        pt->base_colour[c] * pt->acc[kAccInsideDiffuse][c] * m * sa->diffuse;
    if (inst->radiosity_sss) {
      pt->acc[kAccRadiosityDiffuse][c] *= 1.0 - m;
      pt->acc[kAccRadiositySpecular][c] *= 1.0 - m;
    }
  }
  pt->luminosity_factor = 1.0 - m;
}

// Step 24: the host's ambient light where radiosity does not run.
void ambient_term(ShadePoint *pt, const LWShaderAccess *sa) {
  const ShaderHandlerServices &hs = shader_handler_services;
  double amb[3] = {0.2, 0.2, 0.2};
  if (hs.light_info && hs.item_info && hs.light_info->ambient)
    hs.light_info->ambient(pt->frame_time, amb);
  const double gain = pt->own->point_settings[kPsAmbientGain];
  for (int c = 0; c < 3; ++c) {
    pt->ambient[c] = amb[c] * gain * sa->diffuse;
    pt->acc[kAccDirectDiffuse][c] += pt->base_colour[c] * pt->ambient[c];
  }
}

// Steps 19 to 24: the light the point gathers itself.
void lighting_terms(const ShadeCall &call) {
  ShaderInstance *inst = call.inst;
  ShadePoint *pt = call.pt;
  LWShaderAccess *sa = call.sa;
  const double *ps = pt->own->point_settings;
  // 19. Inside diffuse gate.
  const bool inside_ran = inside_diffuse_gate(call);
  pt->diffuse_remains = !inside_ran || ps[kPsInsideMixing] < 1.0;
  // 20. Light loop.
  if (!inside_ran || pt->diffuse_remains || sa->specular != 0.0 || inst->br_index_buffer) {
    ray_effect_begin(HOST_EFFECT_DIRECT);
    light_loop(call);
    ray_effect_end(HOST_EFFECT_DIRECT);
  }
  // 21. Radiosity.
  const bool radiosity_possible = radiosity_conditions_hold(inst, pt, sa);
  if (radiosity_possible) {
    ray_effect_begin(HOST_EFFECT_RADIOSITY);
    compute_radiosity(call);
    ray_effect_end(HOST_EFFECT_RADIOSITY);
  }
  // 22. Object lights.
  if (inst->receive_object_light && pt->diffuse_remains) {
    ray_effect_begin(HOST_EFFECT_OBJECT_LIGHT);
    object_light_loop(call);
    ray_effect_end(HOST_EFFECT_OBJECT_LIGHT);
  }
  // 23. Mixing with the inside-diffuse result.
  if (inside_ran) mix_inside_diffuse(inst, pt, sa);
  // 24. Ambient where radiosity does not run.
  if (!radiosity_possible) ambient_term(pt, sa);
}

// Step 29: the accumulators' sum written back as one self-lit colour.
void write_back(const ShadePoint *pt, LWShaderAccess *sa, bool camera_sample) {
  double sum[3] = {0, 0, 0};
  for (int a = 0; a < kAccCount; ++a)
    for (int c = 0; c < 3; ++c) sum[c] += pt->acc[a][c];
  vec_copy(sa->color, sum);
  // The parts of that colour, for hosts that keep lighting passes.
  static_assert(kAccCount == 10, "every accumulator belongs to a light pass");
  const HostLightPasses *lp = shader_handler_services.light_passes;
  if (camera_sample && lp && lp->record) {
    double passes[HOST_PASS_COUNT][3];
    for (int c = 0; c < 3; ++c) {
      passes[HOST_PASS_DIRECT_DIFFUSE][c] = pt->acc[kAccDirectDiffuse][c];
      passes[HOST_PASS_DIRECT_SPECULAR][c] = pt->acc[kAccDirectSpecular][c];
      passes[HOST_PASS_REFLECTION][c] = pt->acc[kAccReflection][c];
      passes[HOST_PASS_REFRACTION][c] = pt->acc[kAccRefraction][c];
      passes[HOST_PASS_RADIOSITY][c] = pt->acc[kAccRadiosityDiffuse][c] + pt->acc[kAccRadiositySpecular][c];
      passes[HOST_PASS_INSIDE_DIFFUSE][c] = pt->acc[kAccInsideDiffuse][c];
      passes[HOST_PASS_LUMINOSITY][c] = pt->acc[kAccLuminosity][c];
      passes[HOST_PASS_OBJECT_LIGHT][c] = pt->acc[kAccObjectDiffuse][c] + pt->acc[kAccObjectSpecular][c];
    }
    lp->record(sa, passes);
  }
  self_lit_zero(sa);
}

// Steps 11 to 30. False when the recursion limit stopped the call before
// any shading: the caster is then told nothing (no delivered light, no
// flag word).
bool main_shading(const ShadeCall &call) {
  ShaderInstance *inst = call.inst;
  ShadePoint *pt = call.pt;
  LWShaderAccess *sa = call.sa;
  choose_sides(inst, pt, sa);

  // 12. Recursion limit.
  if (pt->recursion_depth - 1 <= sa->bounces) {
    if (ray_kind_is_path(pt->ray_kind)) self_lit_zero(sa);
    return false;
  }

  // 13. Fresh results; the glossy spread.
  fresh_results(pt, sa);

  // 14. Reseed this thread's generator from the object-space position.
  // Each render thread has its own generator, so seeding needs no lock.
  shader_srand(shader_random_point_seed(sa->oPos));

  // 15. The own context carries the point to the nested calls.
  carry_point(pt, sa);

  // 16. Base colour.
  base_colour(inst, pt, sa);

  // 17. The view direction within the surface plane.
  const double vn = vec_dot(pt->view, sa->wNorm);
  for (int i = 0; i < 3; ++i) pt->in_plane[i] = pt->view[i] - vn * sa->wNorm[i];

  // 18-24. Lighting, skipped for path rays and rays that carry nothing.
  pt->diffuse_remains = 1;
  if (ray_kind_gathers_light(pt->ray_kind) && !(pt->parent->weight <= 1e-6))
    lighting_terms(call);

  // 25. Reflection and refraction per colour band.
  reflect_refract_bands(call);

  // 26. Transparent surfaces let diffuse light through instead.
  for (int c = 0; c < 3; ++c) {
    pt->acc[kAccDirectDiffuse][c] *= 1.0 - sa->transparency;
    pt->acc[kAccRadiosityDiffuse][c] *= 1.0 - sa->transparency;
  }

  // 27. Transmission and luminosity by "Color mode".
  transmission_terms(call);

  const bool camera_sample = pt->camera_ray && !pt->has_parent && !pt->preview_mode;

  // 28. The buffer-recover record.
  if (camera_sample) write_pixel_records(inst, pt, sa);

  // 29. Write back one self-lit colour.
  write_back(pt, sa, camera_sample);

  // 30. The noise-reduction sample.
  if (camera_sample && inst->shading_noise_reduction && inst->nr_index_buffer)
    write_noise_sample(inst, pt, sa);
  return true;
}

// Step 10 for a ray of this shader's own: the answer its kind asks for.
void answer_caster(ShaderInstance *inst, ShadePoint *pt, LWShaderAccess *sa, RayContext *p) {
  if (p->uvRequest == kUvRequestValues) {
    nested_answer_uv(inst, pt, sa, p);
    return;
  }
  if (p->uvRequest == kUvRequestSelfLit) {
    nested_make_self_lit(sa);
    return;
  }
  switch (p->kind) {
    case kRayProbe:
    case kRayProbe2:
      nested_answer_probe(inst, pt, sa, p);
      break;
    case kRayRecord:
    case kRayRecord2:
      choose_sides(inst, pt, sa);
      nested_answer_record(inst, pt, sa, p);
      break;
    case kRaySoftReflection:
    case kRaySoftRefraction:
    case kRayRadiosity:
    case kRayMirror:
    case kRayRefraction:
      pt->ray_kind = p->kind;
      // 31. Tell the caster what this call sampled.
      if (main_shading({inst, pt, sa})) {
        // A path ray is delivered only where this surface carried it on
        // towards its light; the rest of this point's shading is no light
        // of that path.
        if (ray_kind_is_path(pt->ray_kind) && pt->path_continued) p->lightIndex = -1;
        p->componentFlags = static_cast<int32_t>(pt->component_flags);
      }
      break;
    default:
      choose_sides(inst, pt, sa);
      transmission_answer(inst, pt, sa, p);
      break;
  }
}

// Step 2: the view, and the caster of the incoming ray (null for a host
// ray). A query that sees this surface as opaque or clear, or any ray of
// this shader reaching a vertex-less point, is answered here: returns false
// then, and the call ends.
bool find_caster(ShadePoint *pt, LWShaderAccess *sa, RayContext **caster) {
  const ShaderHandlerServices &hs = shader_handler_services;
  double v[3] = {sa->wPos[0] - sa->raySource[0], sa->wPos[1] - sa->raySource[1],
                 sa->wPos[2] - sa->raySource[2]};
  pt->view_distance = vec_length(v);
  vec_copy(pt->view, v);
  vec_normalize(pt->view);
  RayContext *found = handoff_find(sa, pt->view);
  *caster = found;
  if (!found) {
    if (!sa->sourceID && hs.scene_info) {
      if (!(sa->flags & HOST_SHADE_SHADOW_RAY) && sa->bounces == 0 && hs.scene_info->renderCamera)
        sa->sourceID = hs.scene_info->renderCamera(pt->frame_time);
      else
        sa->sourceID = sa->objID;
    }
    const int type = item_type(sa->sourceID);
    pt->source_kind = (!hs.item_info || !sa->sourceID) ? kSourceCamera : type;
    pt->camera_ray = pt->source_kind == kSourceCamera;
    return true;
  }
  if (pt->vertexless) return false;
  if (found->kind == kRayOpaqueQuery) {
    sa->transparency = 0.0;
    return false;
  }
  if (found->kind == kRayClearQuery) {
    sa->transparency = 1.0;
    sa->colorFL = 0.0;
    return false;
  }
  const int type = item_type(sa->sourceID);
  pt->source_kind = (!hs.item_info || !sa->sourceID) ? 0 : type;
  return true;
}

// Step 3: the light lists, once per frame.
// The lists are built once per frame under lock 2. The gathering flag is
// set before gathering, so that a nested evaluate of this instance inside
// the falloff probe does not gather again; a second flag, published once
// the lists are complete, lets every later sample skip the lock.
void gather_lights_once(ShaderInstance *inst, ShadePoint *pt, LWShaderAccess *sa) {
  std::atomic_ref<int32_t> ready(inst->lights_ready);
  if (ready.load(std::memory_order_acquire)) return;
  shader_lock(kLockLights);
  if (!inst->lights_gathered) {
    inst->lights_gathered = 1;
    gather_frame_lights(inst, pt);
    probe_light_falloff(inst, pt, sa);
    ready.store(1, std::memory_order_release);
  }
  shader_unlock(kLockLights);
}

// Step 4: a ray that starts on a double-sided surface does not see it; its
// caster is asked to cast again from further on. Returns true then.
bool starts_on_this_surface(const ShaderInstance *inst, const ShadePoint *pt,
                            LWShaderAccess *sa, RayContext *found) {
  if (!(pt->view_distance < 1e-6 && inst->double_sided)) return false;
  sa->mirror = sa->luminous = sa->diffuse = sa->specular = 0.0;
  sa->translucency = sa->addTransparency = 0.0;
  sa->transparency = 1.0;
  if (found) found->retry = 1;
  return true;
}

// A ray that travels inside a closed object reaches the back of its far
// side, where the host's normals face away from it. Such a point is shaded
// from the side the ray arrives on, so that the ray can leave the object
// there (or be reflected back into it). The inside-diffuse engine's recording
// rays and probes keep the host's normals: their answers report the exit as
// the host gives it.
bool seen_from_behind(const ShadePoint *pt, const LWShaderAccess *sa, const RayContext *found) {
  if (pt->preview_mode || pt->vertexless) return false;
  if (found && (found->uvRequest != 0 || found->kind > kRayRefraction)) return false;
  return vec_dot(sa->gNorm, pt->view) > 0.0;
}

void face_arrival_side(LWShaderAccess *sa) {
  for (int i = 0; i < 3; ++i) {
    sa->gNorm[i] = -sa->gNorm[i];
    sa->wNorm[i] = -sa->wNorm[i];
    sa->wNorm0[i] = -sa->wNorm0[i];
  }
}

// The record's normals as the host gave them.
struct HostNormals {
  double gNorm[3], wNorm[3], wNorm0[3];
};

HostNormals keep_normals(const LWShaderAccess *sa) {
  HostNormals n;
  vec_copy(n.gNorm, sa->gNorm);
  vec_copy(n.wNorm, sa->wNorm);
  vec_copy(n.wNorm0, sa->wNorm0);
  return n;
}

void restore_normals(LWShaderAccess *sa, const HostNormals &n) {
  vec_copy(sa->gNorm, n.gNorm);
  vec_copy(sa->wNorm, n.wNorm);
  vec_copy(sa->wNorm0, n.wNorm0);
}

// Step 5: facing. A shading normal that still faces away from the view is
// turned into the plane seen edge-on.
void face_view(ShadePoint *pt, LWShaderAccess *sa) {
  double cosNV = -vec_dot(sa->wNorm, pt->view);
  cosNV = cosNV < -1.0 ? -1.0 : cosNV > 1.0 ? 1.0 : cosNV;
  if (cosNV < 0.0) {
    cosNV = 0.0;
    vec_reject_normalize(sa->wNorm, pt->view);
  }
  pt->cosNV = cosNV;
  pt->sinNV = std::sqrt(1.0 - cosNV * cosNV);
  for (int i = 0; i < 3; ++i) pt->offset[i] = sa->wNorm[i] * 1e-6;
}

// Step 9: host rays that did not come from the camera. A ray that looks
// straight at a light, or any such ray with "Disable auto indirect", gets
// only the edge effects; returns false then. Other host rays are shaded as
// camera rays, host shadow rays as kind 0.
bool host_ray_shades(const ShaderInstance *inst, ShadePoint *pt, LWShaderAccess *sa) {
  if (view_points_at_light(inst, pt, sa)) {
    edge_effect(sa, pt->own->point_settings, pt->cosNV, nullptr, nullptr);
    return false;
  }
  if (!(sa->flags & HOST_SHADE_SHADOW_RAY)) {
    if (inst->disable_auto_indirect && !pt->preview_mode) {
      edge_effect(sa, pt->own->point_settings, pt->cosNV, nullptr, nullptr);
      chromatic_shift(sa, pt->own->point_settings);
      return false;
    }
    pt->source_kind = kSourceCamera;
    return true;
  }
  pt->parent = pt->default_parent;  // a host shadow ray: kind 0
  return true;
}

// Step 10: dispatch. The host's own rays are shaded in full, or crossed
// as a host shadow ray; this shader's rays get the answer their kind asks
// for.
void dispatch(ShaderInstance *inst, ShadePoint *pt, LWShaderAccess *sa, RayContext *found) {
  volume_record_setup(inst, pt, sa);
  if (found && pt->source_kind != kSourceCamera && !pt->preview_mode) {
    answer_caster(inst, pt, sa, found);
    return;
  }
  pt->ray_kind = kRayLight;
  if (!found && pt->source_kind != kSourceCamera && !pt->preview_mode) {
    // A host shadow ray crossing this surface: the default parent's sides
    // (solid code 0), so that it is dimmed by T at every crossing.
    sides_from_parent(pt);
    transmission_answer(inst, pt, sa, pt->parent);
  } else {
    pt->has_parent = 0;
    pt->parent = pt->default_parent;
    main_shading({inst, pt, sa});
  }
}

void evaluate_sample(ShaderInstance *inst, LWShaderAccess *sa) {
  const ShaderHandlerServices &hs = shader_handler_services;

  ShadePoint pt;
  std::memset(&pt, 0, sizeof pt);
  pt.host_major = HOST_PRODUCT_MAJOR(hs.product_word);
  pt.frame_time = inst->frame_time;
  pt.recursion_depth = hs.scene_info ? hs.scene_info->recursionDepth : 16;
  pt.render_options = hs.scene_info ? hs.scene_info->renderOpts : 6u;

  // 1. Classify the point.
  classify_point(inst, &pt, sa);

  // 2. View, and the caster of the incoming ray.
  RayContext *found = nullptr;
  if (!find_caster(&pt, sa, &found)) return;

  // 3. Once per frame: the light lists.
  gather_lights_once(inst, &pt, sa);
  if (!sa->rayTrace) return;
  if (!pt.preview_mode && (!sa->rayCast || !sa->rayShade)) return;

  // 4. A ray that starts on a double-sided surface does not see it.
  if (starts_on_this_surface(inst, &pt, sa, found)) return;

  // 5. Facing. The host's normals are kept for a host ray that this
  // shader may leave to the host (one it did not cast, not from the
  // camera), which bends it by them.
  const bool may_leave_to_host = !found && pt.source_kind != kSourceCamera;
  HostNormals host_normals;
  if (may_leave_to_host) host_normals = keep_normals(sa);
  if (seen_from_behind(&pt, sa, found)) {
    face_arrival_side(sa);
    pt.arrived_behind = 1;
  }
  face_view(&pt, sa);

  // 6. The contexts of this call: its own, and the default parent that
  // stands in for a caster. A ray of this shader's own that is answered to
  // its caster never reaches the default parent, so only the other calls
  // make one.
  const bool needs_default = !found || pt.source_kind == kSourceCamera || pt.preview_mode;
  const int count = needs_default ? 2 : 1;
  RayContext *own = static_cast<RayContext *>(shade_arena_push_zeroed(count * sizeof(RayContext)));
  if (!own) return;
  pt.own = own;
  if (needs_default) {
    pt.default_parent = own + 1;
    default_parent(pt.default_parent);
  }
  pt.parent = found ? found : pt.default_parent;
  pt.has_parent = found != nullptr;
  pt.own->lightIndex = -1;
  pt.own->lightGroup = -1;

  // 7. Where the view ray meets the volume.
  if (volume_textures_active(inst)) {
    // The own context's medium, with volumetric textures; popped with the
    // contexts.
    VolumeRecord *volume = static_cast<VolumeRecord *>(shade_arena_push_zeroed(sizeof(VolumeRecord)));
    if (!volume) {
      shade_arena_pop(own);
      return;
    }
    volume_entry_setup(inst, &pt, sa, volume);
  }

  // 8. Per-point values of the textured settings.
  point_settings_evaluate(inst, &pt, sa);

  // 9. Host rays that did not come from the camera.
  const bool shade = found || pt.source_kind == kSourceCamera || host_ray_shades(inst, &pt, sa);

  // 10. Dispatch by ray kind.
  if (shade)
    dispatch(inst, &pt, sa, found);
  else if (may_leave_to_host)
    restore_normals(sa, host_normals);
  shade_arena_pop(own);
}

}  // namespace

void shader_evaluate(void *instance, LWShaderAccess *sa) {
  ShaderInstance *inst = static_cast<ShaderInstance *>(instance);
  if (!inst || !sa) return;
  // The sample caches keep the entries of the pixel's screen block apart;
  // the host's preview object has no place on the frame.
  sample_cache_enter(sa->sx, sa->sy, inst->surface || !all_verts_empty(sa));
  const size_t arena_mark = shade_arena_enter();
  evaluate_sample(inst, sa);
  shade_arena_leave(arena_mark);
  sample_cache_leave();
}
