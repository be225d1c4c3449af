// The plain settings are read into a scratch copy and only taken when all of
// them arrived, so a scene cut short leaves the instance as it was; the
// parameter blocks follow, each evaluated at time 0 once read, and the first
// parameter error ends the load.
#include "extralight/sorvik_persistence.h"

#include <stdlib.h>
#include <string.h>

#include "extralight/extra_light_object.h"
#include "extralight/sorvik_setting_table.h"
#include "host/vparm_funcs.h"
#include "services/sorvik_services.h"
#include "services/scene_reader.h"

namespace {

// Longer names than this are not vertex-map names but damage.
constexpr int32_t kMaxNameLength = 65535;

// The plain settings as read, taken into the instance once all arrived.
struct PlainScratch {
  int32_t i4[kSorvikSettings];
  double fp[kSorvikSettings];
};

void put_i4(const HostSaveState *state, int32_t v) { state->writeI4(state->writeData, &v, 1); }

}  // namespace

HostError sorvik_save(void *instance, const HostSaveState *state) {
  const auto *inst = static_cast<const ExtraLightObject *>(instance);
  if (!inst || !state || !state->writeI4 || !state->writeFP || !state->writeStr) return nullptr;
  put_i4(state, kSorvikVersion);
  for (const SorvikSettingDesc &d : kSorvikSettingTable) {
    const void *at = sorvik_setting_address(inst, &d);
    if (d.type == SORVIK_SETTING_FP) {
      const float narrowed = static_cast<float>(*static_cast<const double *>(at));
      state->writeFP(state->writeData, &narrowed, 1);
    } else {
      put_i4(state, *static_cast<const int32_t *>(at));
    }
  }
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
  // A setting the record's version does not hold (the SSS switches before
  // 101) keeps the instance's value.
  PlainScratch in{};
  for (int r = 0; r < kSorvikSettings; ++r) {
    const SorvikSettingDesc &d = kSorvikSettingTable[r];
    void *at = sorvik_setting_address(inst, &d);
    const bool held = version >= d.since;
    if (d.type == SORVIK_SETTING_FP) {
      in.fp[r] = *static_cast<const double *>(at);
      if (held) scene_read_fp(&rd, &in.fp[r]);
    } else {
      in.i4[r] = *static_cast<const int32_t *>(at);
      if (held) scene_read_i4(&rd, &in.i4[r]);
    }
  }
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
  for (int r = 0; r < kSorvikSettings; ++r) {
    const SorvikSettingDesc &d = kSorvikSettingTable[r];
    void *at = sorvik_setting_address(inst, &d);
    if (d.type == SORVIK_SETTING_FP)
      *static_cast<double *>(at) = in.fp[r];
    else
      *static_cast<int32_t *>(at) = in.i4[r];
  }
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
