// The plain settings are read into a scratch copy and only taken when all of
// them arrived, so a scene cut short leaves the instance as it was; the
// parameter blocks follow, each evaluated at time 0 once read, and the first
// parameter error ends the load.
#include "extralight/sorvik_persistence.h"

#include <stdlib.h>
#include <string.h>

#include "extralight/extra_light_object.h"
#include "host/vparm_funcs.h"
#include "services/sorvik_services.h"
#include "services/scene_reader.h"

namespace {

// Longer names than this are not vertex-map names but damage.
constexpr int32_t kMaxNameLength = 65535;

struct PlainSettings {
  int32_t enable, objectFalloff, objectSampling, objectQuality;
  int32_t objectDiffuse, objectSpecular, objectShadow;
  int32_t vertexFalloff;
  double vertexDensity;
  int32_t vertexDiffuse, vertexSpecular, vertexShadow, vertexCaustics, vertexVolumetrics,
      vertexSSS;
  int32_t particleFalloff;
  int32_t particleDiffuse, particleSpecular, particleShadow, particleCaustics,
      particleVolumetrics, particleSSS;
};

void put_i4(const HostSaveState *state, int32_t v) { state->writeI4(state->writeData, &v, 1); }

}  // namespace

HostError sorvik_save(void *instance, const HostSaveState *state) {
  const auto *inst = static_cast<const ExtraLightObject *>(instance);
  if (!inst || !state || !state->writeI4 || !state->writeFP || !state->writeStr) return nullptr;
  put_i4(state, kSorvikVersion);
  put_i4(state, inst->enable);
  put_i4(state, inst->objectFalloff);
  put_i4(state, inst->objectSampling);
  put_i4(state, inst->objectQuality);
  put_i4(state, inst->objectDiffuse);
  put_i4(state, inst->objectSpecular);
  put_i4(state, inst->objectShadow);
  put_i4(state, inst->vertexFalloff);
  const float density = static_cast<float>(inst->vertexDensity);
  state->writeFP(state->writeData, &density, 1);
  put_i4(state, inst->vertexDiffuse);
  put_i4(state, inst->vertexSpecular);
  put_i4(state, inst->vertexShadow);
  put_i4(state, inst->vertexCaustics);
  put_i4(state, inst->vertexVolumetrics);
  put_i4(state, inst->vertexSSS);
  put_i4(state, inst->particleFalloff);
  put_i4(state, inst->particleDiffuse);
  put_i4(state, inst->particleSpecular);
  put_i4(state, inst->particleShadow);
  put_i4(state, inst->particleCaustics);
  put_i4(state, inst->particleVolumetrics);
  put_i4(state, inst->particleSSS);
  const bool named = inst->vertexMapName && inst->vertexMapName[0];
  put_i4(state, named ? static_cast<int32_t>(strlen(inst->vertexMapName)) : 0);
  if (named) state->writeStr(state->writeData, inst->vertexMapName);
  const HostVParmFuncs *vp = sorvik_services.vparm_funcs;
  for (const SorvikParamDesc &d : kSorvikParamTable) {
    HostVParmID parm = (inst->*d.field).parm;
    if (!vp || !vp->save || !parm) continue;
    if (HostError e = vp->save(parm, state)) return e;
  }
  return nullptr;
}

HostError sorvik_load(void *instance, const HostLoadState *state) {
  auto *inst = static_cast<ExtraLightObject *>(instance);
  if (!inst) return nullptr;
  SceneReader rd = scene_reader_make(state);
  int32_t version = 0;
  if (!scene_read_i4(&rd, &version)) return SORVIK_ERROR_DAMAGED;
  if (version > kSorvikVersion) return SORVIK_ERROR_VERSION;
  // Versions 100 and below keep the SSS switches the instance holds.
  PlainSettings in{};
  in.vertexSSS = inst->vertexSSS;
  in.particleSSS = inst->particleSSS;
  const bool sss = version > 100;
  scene_read_i4(&rd, &in.enable);
  scene_read_i4(&rd, &in.objectFalloff);
  scene_read_i4(&rd, &in.objectSampling);
  scene_read_i4(&rd, &in.objectQuality);
  scene_read_i4(&rd, &in.objectDiffuse);
  scene_read_i4(&rd, &in.objectSpecular);
  scene_read_i4(&rd, &in.objectShadow);
  scene_read_i4(&rd, &in.vertexFalloff);
  scene_read_fp(&rd, &in.vertexDensity);
  scene_read_i4(&rd, &in.vertexDiffuse);
  scene_read_i4(&rd, &in.vertexSpecular);
  scene_read_i4(&rd, &in.vertexShadow);
  scene_read_i4(&rd, &in.vertexCaustics);
  scene_read_i4(&rd, &in.vertexVolumetrics);
  if (sss) scene_read_i4(&rd, &in.vertexSSS);
  scene_read_i4(&rd, &in.particleFalloff);
  scene_read_i4(&rd, &in.particleDiffuse);
  scene_read_i4(&rd, &in.particleSpecular);
  scene_read_i4(&rd, &in.particleShadow);
  scene_read_i4(&rd, &in.particleCaustics);
  scene_read_i4(&rd, &in.particleVolumetrics);
  if (sss) scene_read_i4(&rd, &in.particleSSS);
  int32_t length = 0;
  scene_read_i4(&rd, &length);
  if (rd.failed || length < 0 || length > kMaxNameLength) return SORVIK_ERROR_DAMAGED;
  char *name = nullptr;
  if (length > 0) {
    name = static_cast<char *>(calloc(static_cast<size_t>(length) + 1, 1));
    if (!name) return SORVIK_ERROR_MEMORY;
    if (scene_read_string(&rd, name, length + 1) < 0) {
      free(name);
      return SORVIK_ERROR_DAMAGED;
    }
  }
  // Every plain item arrived: take them.
  inst->enable = in.enable;
  inst->objectFalloff = in.objectFalloff;
  inst->objectSampling = in.objectSampling;
  inst->objectQuality = in.objectQuality;
  inst->objectDiffuse = in.objectDiffuse;
  inst->objectSpecular = in.objectSpecular;
  inst->objectShadow = in.objectShadow;
  inst->vertexFalloff = in.vertexFalloff;
  inst->vertexDensity = in.vertexDensity;
  inst->vertexDiffuse = in.vertexDiffuse;
  inst->vertexSpecular = in.vertexSpecular;
  inst->vertexShadow = in.vertexShadow;
  inst->vertexCaustics = in.vertexCaustics;
  inst->vertexVolumetrics = in.vertexVolumetrics;
  inst->vertexSSS = in.vertexSSS;
  inst->particleFalloff = in.particleFalloff;
  inst->particleDiffuse = in.particleDiffuse;
  inst->particleSpecular = in.particleSpecular;
  inst->particleShadow = in.particleShadow;
  inst->particleCaustics = in.particleCaustics;
  inst->particleVolumetrics = in.particleVolumetrics;
  inst->particleSSS = in.particleSSS;
  free(inst->vertexMapName);
  inst->vertexMapName = name;
  inst->vertexMapNameLength = name ? static_cast<int32_t>(strlen(name)) : 0;
  // The parameter blocks, each evaluated at time 0.
  const HostVParmFuncs *vp = sorvik_services.vparm_funcs;
  for (const SorvikParamDesc &d : kSorvikParamTable) {
    SorvikParam &p = inst->*d.field;
    if (!vp || !vp->load || !p.parm) continue;
    if (HostError e = vp->load(p.parm, state)) return e;
    if (vp->getVal) vp->getVal(p.parm, 0.0, nullptr, p.value);
  }
  inst->version = kSorvikVersion;
  return nullptr;
}
