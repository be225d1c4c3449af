// The block is rewritten field by field every frame, so nothing depends on
// whether the pool hands out a zero-filled chunk. Vertex colours are spread
// over the vertices (each vertex carries intensity / vertexCount of the
// group's light); every particle carries the full particle intensity.
#include "extralight/sorvik_publish.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "extralight/extra_light_records.h"
#include "host/item_info.h"
#include "host/object_info.h"
#include "host/scene_objects.h"
#include "host/vparm_funcs.h"
#include "services/sorvik_services.h"

namespace {

// State of one bounding box scan. The caller owns `box`, laid out as min and max pairs per axis (x
// at 0 and 1, y at 2 and 3, z at 4 and 5), and `first` stays true until a point has arrived.
struct BoxScan {
  HostMeshInfo *mesh;
  double *box;
  bool first;
};

// Grows the box by one point. A return of 0 lets the scan go on to the next point.
int box_point(void *data, HostPointID point) {
  auto *scan = static_cast<BoxScan *>(data);
  float p[3] = {0.0f, 0.0f, 0.0f};
  scan->mesh->pntBasePos(scan->mesh, point, p);
  double *b = scan->box;
  for (int k = 0; k < 3; ++k) {
    const double v = p[k];
    // The first point sets both ends of each axis, since the array holds no usable numbers before
    // it. With x values 2 then -1, the pair goes from (2, 2) to (-1, 2).
    if (scan->first || v < b[2 * k]) b[2 * k] = v;
    if (scan->first || v > b[2 * k + 1]) b[2 * k + 1] = v;
  }
  scan->first = false;
  return 0;
}

// A value <= 0 becomes 0, otherwise a value >= the bound becomes the bound.
double clamp_upper(double v, double upper) {
  if (v <= 0.0) return 0.0;
  return v >= upper ? upper : v;
}

// Reads the parameter into `p.value` and clamps it in place, so the later steps use that array
// directly. Without a service or a handle the stored numbers stay and are still clamped.
void evaluate_scalar(const HostVParmFuncs *vp, SorvikParam &p, HostTime time, double upper) {
  if (vp && vp->getVal && p.parm) vp->getVal(p.parm, time, nullptr, p.value);
  for (double &v : p.value) v = clamp_upper(v, upper);
}

// A colour parameter at one element, clamped to [0, 10000].
void evaluate_colour(const HostVParmFuncs *vp, const SorvikParam &p, HostTime time,
                     LWMicropol *mp, double out[3]) {
  // The stored colour is the fallback when there is nothing to evaluate. The result goes to `out`
  // and not back into the parameter, so one element's colour cannot leak into the next.
  for (int k = 0; k < 3; ++k) out[k] = p.value[k];
  if (vp && vp->getVal && p.parm) vp->getVal(p.parm, time, mp, out);
  for (int k = 0; k < 3; ++k) out[k] = clamp_upper(out[k], 10000.0);
}

// Packs the switches into one bit mask; any nonzero setting counts as on.
int32_t group_flags(int32_t diffuse, int32_t specular, int32_t shadow, int32_t caustics,
                    int32_t volumetrics, int32_t sss) {
  return (diffuse ? EXTRA_LIGHT_DIFFUSE : 0) | (specular ? EXTRA_LIGHT_SPECULAR : 0) |
         (shadow ? EXTRA_LIGHT_SHADOW : 0) | (caustics ? EXTRA_LIGHT_CAUSTICS : 0) |
         (volumetrics ? EXTRA_LIGHT_VOLUMETRICS : 0) | (sss ? EXTRA_LIGHT_SSS : 0);
}

void set_point(double out[3], const float in[3]) {
  for (int k = 0; k < 3; ++k) out[k] = in[k];
}

// State shared by the vertex callbacks of one scan: `next` is the slot to fill, and `count` is
// both the array's capacity and the divisor of the intensity.
struct VertexScan {
  ExtraLightObject *inst;
  HostMeshInfo *mesh;
  ExtraLightElement *elements;
  int32_t count;
  int32_t next;
  bool use_map;
  float level;
  HostTime time;
  float per_vertex;  // vertexIntensity / vertexCount
};

int vertex_point(void *data, HostPointID point) {
  auto *scan = static_cast<VertexScan *>(data);
  // Stops the scan once the array is full, so a scan that yields more points than numPoints
  // reported cannot write past the end.
  if (scan->next >= scan->count) return 1;
  ExtraLightElement &e = scan->elements[scan->next++];
  HostMeshInfo *mesh = scan->mesh;
  if (mesh->pntOtherPos) mesh->pntOtherPos(mesh, point, e.worldPosition);
  if (mesh->pntBasePos) mesh->pntBasePos(mesh, point, e.objectPosition);
  // White is the neutral start: without a usable map, or at a point the map does not cover, the
  // vertex colour parameter alone decides the tint.
  for (float &c : e.color) c = 1.0f;
  if (scan->use_map) {
    float v[4] = {1.0f, 1.0f, 1.0f, 0.0f};  // a fourth component lands in v[3]
    if (mesh->pntVGet(mesh, point, v))
      for (int k = 0; k < 3; ++k) e.color[k] = v[k];
    // Blends from white to the map's colour by the level: 0 gives white, 1 the map itself. A
    // component of 0.2 at level 0.5 becomes 1 - 0.8 * 0.5 = 0.6.
    for (float &c : e.color) c = 1.0f - (1.0f - c) * scan->level;
  }
  ExtraLightObject *inst = scan->inst;
  LWMicropol &mp = inst->micropolygon;
  // The micropolygon must carry this vertex's positions before the colour is evaluated, as a
  // texture may depend on them. The context is null here because only particles have extra values
  // to pass.
  set_point(mp.oPos, e.objectPosition);
  set_point(mp.wPos, e.worldPosition);
  mp.context = nullptr;
  double colour[3];
  evaluate_colour(sorvik_services.vparm_funcs, inst->vertexColor, scan->time, &mp, colour);
  for (int k = 0; k < 3; ++k) {
    // Dividing by the count keeps the group's total independent of mesh density: intensity 100
    // over 50 points gives each vertex 2 times its colour.
    const auto factor = static_cast<float>(colour[k] * inst->vertexIntensity.value[0] /
                                           static_cast<double>(scan->count));
    e.color[k] *= factor;
  }
  return 0;
}

void publish_vertices(ExtraLightObject *inst, ExtraLightBlock *block, HostTime time) {
  // Last frame's array goes first, so each early return below leaves a null pointer with a count
  // of 0.
  free(block->vertexElements);
  block->vertexElements = nullptr;
  block->vertexCount = 0;
  const HostObjectInfo *oi = sorvik_services.object_info;
  // Written as a negated comparison so that a NaN intensity, which passes through the clamp
  // unchanged, also ends here.
  if (!(inst->vertexIntensity.value[0] > 0.0) || !oi || !oi->meshInfo) return;
  // From here on the mesh has to reach the destroy call at the end, so the steps below nest
  // instead of returning early.
  HostMeshInfo *mesh = oi->meshInfo(inst->item, 1);
  if (!mesh) return;
  const int points = mesh->numPoints ? mesh->numPoints(mesh) : 0;
  if (points > 0 && mesh->scanPoints) {
    block->vertexDensity = inst->vertexDensity;
    block->vertexFalloff = inst->vertexFalloff;
    block->vertexRange = inst->vertexRange.value[0];
    block->vertexFuzzy = inst->vertexFuzzy.value[0];
    block->vertexFlags = group_flags(inst->vertexDiffuse, inst->vertexSpecular, inst->vertexShadow,
                                     inst->vertexCaustics, inst->vertexVolumetrics, inst->vertexSSS);
    // Zero-filled, so positions the mesh cannot supply, and slots the scan does not reach, read as
    // 0.
    auto *elements = static_cast<ExtraLightElement *>(
        calloc(static_cast<size_t>(points), sizeof(ExtraLightElement)));
    if (elements) {
      VertexScan scan{inst, mesh, elements, points, 0, false, 1.0f, time, 0.0f};
      if (inst->vertexMapName && inst->vertexMapName[0] && mesh->pntVLookup && mesh->pntVSelect &&
          mesh->pntVGet) {
        if (void *map = mesh->pntVLookup(mesh, HOST_VMAP_RGB, inst->vertexMapName)) {
          const int dim = mesh->pntVSelect(mesh, map);
          // Only maps of three or four components are used: the callback reads into four floats,
          // and a wider map would not fit.
          scan.use_map = dim == 3 || dim == 4;
        }
      }
      scan.level = static_cast<float>(inst->vertexColorLevel.value[0]);
      mesh->scanPoints(mesh, vertex_point, &scan);
      block->vertexElements = elements;
      block->vertexCount = points;
    }
  }
  if (mesh->destroy) mesh->destroy(mesh);
}

// One particle's element; `values` receives (age, speed, size).
void particle_element(ExtraLightObject *inst, const HostParticleFuncs *pf, void *const buffers[4],
                      int index, HostTime time, ExtraLightElement &e) {
  // Zeroed first, so a particle system that lacks one of the buffers gives 0 for that value.
  float age[4] = {0}, vel[4] = {0}, size[4] = {0}, pos[4] = {0};
  if (buffers[0]) pf->getParticle(buffers[0], index, age);
  if (buffers[1]) pf->getParticle(buffers[1], index, vel);
  if (buffers[2]) pf->getParticle(buffers[2], index, size);
  if (buffers[3]) pf->getParticle(buffers[3], index, pos);
  // Speed is the length of the velocity, so (3, 4, 0) gives 5. The products are formed in double
  // to keep large components from overflowing a float.
  double values[3] = {age[0], sqrt(static_cast<double>(vel[0]) * vel[0] + static_cast<double>(vel[1]) * vel[1] +
                                   static_cast<double>(vel[2]) * vel[2]),
                      size[0]};
  // `values` lives on this call's stack. Both pointers to it, this one and the micropolygon's
  // context, are cleared before returning so that neither outlives it.
  inst->particleData = values;
  LWMicropol &mp = inst->micropolygon;
  const double d[3] = {pos[0] - inst->basePosition[0], pos[1] - inst->basePosition[1],
                       pos[2] - inst->basePosition[2]};
  for (int k = 0; k < 3; ++k) {
    e.worldPosition[k] = pos[k];
    // Turns the offset from the item into object coordinates by summing the world axes as the item
    // sees them. With offset (2, 0, 0) and a first row of (0, 0, 1), the result is (0, 0, 2).
    e.objectPosition[k] =
        static_cast<float>(d[0] * mp.wXfrm[k] + d[1] * mp.wXfrm[3 + k] + d[2] * mp.wXfrm[6 + k]);
  }
  set_point(mp.oPos, e.objectPosition);
  set_point(mp.wPos, e.worldPosition);
  mp.context = values;
  double colour[3];
  evaluate_colour(sorvik_services.vparm_funcs, inst->particleColor, time, &mp, colour);
  for (int k = 0; k < 3; ++k)
    e.color[k] = static_cast<float>(colour[k] * inst->particleIntensity.value[0]);
  mp.context = nullptr;
  inst->particleData = nullptr;
}

void publish_particles(ExtraLightObject *inst, ExtraLightBlock *block, HostTime time) {
  free(block->particleElements);
  block->particleElements = nullptr;
  block->particleCount = 0;
  const HostParticleFuncs *pf = sorvik_services.particle_funcs;
  if (!(inst->particleIntensity.value[0] > 0.0) || !pf || !pf->getPSys || !pf->numParticles ||
      !pf->getBuffer || !pf->getParticle)
    return;
  HostPSysID *systems = pf->getPSys(inst->item);
  if (!systems || !systems[0]) return;
  // Summed in 64 bits because several systems together can exceed an int. Two systems of 1.5
  // billion particles make 3 billion, which the INT32_MAX test then rejects, since the block's
  // count has 32 bits.
  int64_t total = 0;
  for (HostPSysID *s = systems; *s; ++s) {
    const int n = pf->numParticles(*s);
    if (n > 0) total += n;
  }
  if (total == 0 || total > INT32_MAX) return;
  block->particleFalloff = inst->particleFalloff;
  block->particleRange = inst->particleRange.value[0];
  block->particleFlags =
      group_flags(inst->particleDiffuse, inst->particleSpecular, inst->particleShadow,
                  inst->particleCaustics, inst->particleVolumetrics, inst->particleSSS);
  auto *elements = static_cast<ExtraLightElement *>(
      calloc(static_cast<size_t>(total), sizeof(ExtraLightElement)));
  if (!elements) return;
  int64_t next = 0;
  for (HostPSysID *s = systems; *s; ++s) {
    // The count is asked for again, so the loop is bounded by the allocated total as well as by
    // `n`.
    const int n = pf->numParticles(*s);
    void *const buffers[4] = {pf->getBuffer(*s, HOST_PSB_AGE), pf->getBuffer(*s, HOST_PSB_VEL),
                              pf->getBuffer(*s, HOST_PSB_SIZE), pf->getBuffer(*s, HOST_PSB_POS)};
    for (int j = 0; j < n && next < total; ++j)
      particle_element(inst, pf, buffers, j, time, elements[next++]);
  }
  block->particleElements = elements;
  block->particleCount = static_cast<int32_t>(total);
}

// Fetches one item vector, or a zero vector when the service or the item is missing, so callers
// can use `out` unconditionally.
void axis(const HostItemInfo *ii, HostItemID item, int code, HostTime time, double *out) {
  out[0] = out[1] = out[2] = 0.0;
  if (ii && ii->param && item) ii->param(item, code, time, out);
}

}  // namespace

void sorvik_bounding_box(HostItemID item, double box[6], double base_position[3]) noexcept {
  // The unit box and the origin stand unless something below replaces them.
  for (int k = 0; k < 3; ++k) {
    box[2 * k] = -0.5;
    box[2 * k + 1] = 0.5;
    base_position[k] = 0.0;
  }
  const HostItemInfo *ii = sorvik_services.item_info;
  const HostObjectInfo *oi = sorvik_services.object_info;
  const bool object = item && ii && ii->type && ii->type(item) == HOST_ITEM_OBJECT;
  if (object && oi && oi->numPoints && oi->numPoints(item) > 0 && oi->meshInfo) {
    if (HostMeshInfo *mesh = oi->meshInfo(item, 1)) {
      if (mesh->scanPoints && mesh->pntBasePos) {
        double found[6];
        BoxScan scan{mesh, found, true};
        mesh->scanPoints(mesh, box_point, &scan);
        // Copied only if a point arrived; otherwise `found` was never written and the default box
        // stays.
        if (!scan.first) memcpy(box, found, sizeof found);
      }
      if (mesh->destroy) mesh->destroy(mesh);
    }
  }
  if (item && ii && ii->param) ii->param(item, HOST_IP_W_POSITION, 0.0, base_position);
}

void sorvik_publish(ExtraLightObject *inst, HostTime time) noexcept {
  if (!inst) return;
  const HostItemInfo *ii = sorvik_services.item_info;
  const HostVParmFuncs *vp = sorvik_services.vparm_funcs;
  // 1. The box and the base position.
  sorvik_bounding_box(inst->item, inst->boundingBox, inst->basePosition);
  // 2. The micropolygon record of the colour evaluations.
  LWMicropol &mp = inst->micropolygon;
  // Reset on each call so nothing carries over from the last frame; the assignments after it apply
  // on either path.
  if (vp && vp->initMP)
    vp->initMP(&mp);
  else
    memset(&mp, 0, sizeof mp);
  mp.oScl[0] = mp.oScl[1] = mp.oScl[2] = 1.0;
  mp.txVal = 1.0;
  mp.oAxis = mp.wAxis = 1;
  mp.polNum = 0;
  // 3. World-to-object rows (the world axes seen from the item), then the
  // object-to-world rows (the item's axes).
  axis(ii, inst->item, HOST_IP_W_RIGHT, time, &mp.wXfrm[0]);
  axis(ii, inst->item, HOST_IP_W_UP, time, &mp.wXfrm[3]);
  axis(ii, inst->item, HOST_IP_W_FORWARD, time, &mp.wXfrm[6]);
  axis(ii, inst->item, HOST_IP_RIGHT, time, &mp.oXfrm[0]);
  axis(ii, inst->item, HOST_IP_UP, time, &mp.oXfrm[3]);
  axis(ii, inst->item, HOST_IP_FORWARD, time, &mp.oXfrm[6]);
  // 4. Scalar parameters at this time, clamped.
  for (const SorvikParamDesc &d : kSorvikParamTable)
    if (d.envType != HOST_VP_COLOR) evaluate_scalar(vp, inst->*d.field, time, d.clampMax);
  // 5. The block, made on first use.
  const HostGlobalPool *pool = sorvik_services.render_memory;
  // Without the pool nothing is published, though the instance's box, micropolygon and scalar
  // values are already up to date.
  if (!pool || !pool->find || !pool->create) return;
  char name[16];
  sorvik_block_name(inst->item, name);
  auto *block = static_cast<ExtraLightBlock *>(pool->find(name));
  if (!block) {
    block = static_cast<ExtraLightBlock *>(pool->create(name, sizeof(ExtraLightBlock)));
    if (!block) return;
    // The publish steps free these pointers before refilling them, so a new chunk must start with
    // null ones.
    block->vertexElements = nullptr;
    block->particleElements = nullptr;
  }
  // Keeps the low 32 bits of the item handle: 0x7ff612345678 becomes 0x12345678.
  block->item = static_cast<int32_t>(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(inst->item)));
  // 6. The object light and its oriented box.
  const bool has_points = inst->item && sorvik_services.object_info &&
                          sorvik_services.object_info->numPoints &&
                          sorvik_services.object_info->numPoints(inst->item) > 0;
  block->enabled = inst->enable;
  // The block is published even for an item without points; zero intensity is what turns its
  // object light off.
  block->objectIntensity = has_points ? inst->objectIntensity.value[0] : 0.0;
  block->objectSampling = inst->objectSampling;
  block->objectQuality = inst->objectQuality;
  block->objectFalloff = inst->objectFalloff;
  block->objectRange = inst->objectRange.value[0];
  block->objectFlags = group_flags(inst->objectDiffuse, inst->objectSpecular, inst->objectShadow, 0, 0, 0);
  double p[3], x[3], y[3], z[3];
  axis(ii, inst->item, HOST_IP_W_POSITION, time, p);
  axis(ii, inst->item, HOST_IP_RIGHT, time, x);
  axis(ii, inst->item, HOST_IP_UP, time, y);
  axis(ii, inst->item, HOST_IP_FORWARD, time, z);
  const double *b = inst->boundingBox;
  // The box need not be centred on the pivot: -1 to 3 along x has its middle at 1, which shifts
  // the centre by one right-axis vector from the item's position.
  const double c[3] = {(b[0] + b[1]) / 2, (b[2] + b[3]) / 2, (b[4] + b[5]) / 2};
  for (int k = 0; k < 3; ++k) {
    block->boxCenter[k] = p[k] + c[0] * x[k] + c[1] * y[k] + c[2] * z[k];
    block->boxXMin[k] = b[0] * x[k];
    block->boxXMax[k] = b[1] * x[k];
    block->boxYMin[k] = b[2] * y[k];
    block->boxYMax[k] = b[3] * y[k];
    block->boxZMin[k] = b[4] * z[k];
    block->boxZMax[k] = b[5] * z[k];
  }
  // 7. Vertex lights; 8. particle lights.
  publish_vertices(inst, block, time);
  publish_particles(inst, block, time);
}

// Only looks the block up and never creates one, so an item that was never published is left
// alone. Repeated calls do no harm, as freeing null does nothing.
void sorvik_disable_block(const ExtraLightObject *inst) noexcept {
  const HostGlobalPool *pool = sorvik_services.render_memory;
  if (!inst || !pool || !pool->find) return;
  char name[16];
  sorvik_block_name(inst->item, name);
  auto *block = static_cast<ExtraLightBlock *>(pool->find(name));
  if (!block) return;
  block->enabled = 0;
  free(block->vertexElements);
  free(block->particleElements);
  block->vertexElements = nullptr;
  block->particleElements = nullptr;
}
