// Per-point settings: one row per textured setting (the parameter row, the
// setting's index in the context, its clamp and its unit conversion, such
// as degrees to radians) drives the evaluation, so adding a textured
// setting is one row.
#include "shader/models/point_settings.h"

#include <cstring>

#include "host/micropol.h"
#include "host/shader_access.h"
#include "host/vparm_funcs.h"
#include "services/host_services.h"
#include "shader/core/ray_cast.h"
#include "shader/core/ray_context.h"
#include "shader/core/shade_point.h"
#include "shader/settings/env_param_table.h"

namespace {

struct PointSettingRow {
  unsigned int control;  // the setting's panel control
  int index;             // into point_settings
  int components;
  double lo, hi;         // clamp of a textured value
};

constexpr double kPi = 3.14159265358979323846;

constexpr PointSettingRow kRows[] = {
    {0x8007, kPsEdgeReflection, 1, 0.0, 2.0},
    {0x8008, kPsEdgeOpaque, 1, 0.0, 2.0},
    {0x8009, kPsEdgeWidth, 1, 0.0, 2.0},
    {0x800A, kPsChromaticAberration, 1, 0.0, 2.0},
    {0x8032, kPsDiffuseRange, 1, -kPi / 2, kPi / 2},
    {0x8036, kPsTranslucencyRange, 1, -kPi / 2, kPi / 2},
    {0x8033, kPsDiffuseCurve, 1, -1.0, 1.0},
    {0x8034, kPsTranslucencyCurve, 1, -1.0, 1.0},
    {0x8035, kPsTranslucencyFilter, 3, 0.0, 1.0},
    {0x8044, kPsInsideAngle, 1, 0.0, 2 * kPi},
    {0x8045, kPsInsideDepth, 1, 0.0, 1000000.0},
    {0x8046, kPsInsideMixing, 1, 0.0, 1.0},
    {0x8049, kPsInsideSoftness, 1, 0.0, 1.0},
    {0x804C, kPsSoftReflectionAngle, 1, 0.0, kPi},
    {0x804F, kPsSoftRefractionAngle, 1, 0.0, kPi},
    {0x8037, kPsAmbientGain, 1, 0.0, 100.0},
};

}  // namespace

constexpr int kRowCount = static_cast<int>(sizeof kRows / sizeof kRows[0]);

// The parameter rows of the settings above, found once for every sample.
static const EnvParamDesc *point_setting_desc(int i) {
  static const struct Descs {
    const EnvParamDesc *desc[kRowCount];
  } descs = [] {
    Descs d{};
    for (int k = 0; k < kRowCount; ++k) d.desc[k] = env_param_find_control(kRows[k].control);
    return d;
  }();
  return descs.desc[i];
}

void micropol_from_record(const ShaderInstance *inst, const ShadePoint *pt,
                          const LWShaderAccess *sa, LWMicropol *mp) {
  std::memset(mp, 0, sizeof *mp);
  for (int i = 0; i < 3; ++i) {
    mp->oPos[i] = sa->oPos[i];
    mp->wPos[i] = sa->wPos[i];
    mp->oScl[i] = 1.0;
    mp->gNorm[i] = sa->gNorm[i];
    mp->wNorm[i] = sa->wNorm[i];
    mp->ray[i] = pt->view[i];
    mp->raySource[i] = sa->raySource[i];
  }
  mp->txVal = 1.0;
  mp->spotSize = sa->spotSize;
  mp->rayLength = pt->view_distance;
  mp->cosine = pt->cosNV;
  std::memcpy(mp->oXfrm, sa->oXfrm, sizeof mp->oXfrm);
  std::memcpy(mp->wXfrm, sa->wXfrm, sizeof mp->wXfrm);
  mp->objID = sa->objID;
  mp->srfID = inst->surface;
  for (int i = 0; i < 4; ++i) {
    mp->verts[i] = sa->verts[i];
    mp->weights[i] = sa->weights[i];
    for (int k = 0; k < 3; ++k) mp->vertsWPos[i][k] = sa->vertsWPos[i][k];
  }
  mp->polNum = sa->polNum;
  mp->context = const_cast<ShadePoint *>(pt);
}

void point_settings_evaluate(ShaderInstance *inst, ShadePoint *pt, LWShaderAccess *sa) {
  double *out = pt->own->point_settings;
  const HostVParmFuncs *vp = shader_handler_services.vparm_funcs;
  LWMicropol mp;
  bool mp_ready = false;
  for (const PointSettingRow &row : kRows) {
    const EnvParamDesc *desc = point_setting_desc(static_cast<int>(&row - kRows));
    if (!desc) continue;
    double *value = env_param_value(inst, desc, 0);
    const int slot = env_param_texture_slot(desc, 0);
    HostVParmID handle = *env_param_handle(inst, desc, 0);
    double v[3] = {value[0], value[1], value[2]};
    if (slot >= 0 && inst->texture_active[slot] && handle && vp && vp->getVal) {
      if (!mp_ready) {
        micropol_from_record(inst, pt, sa, &mp);
        mp_ready = true;
      }
      ray_cast_host_lock(pt);
      vp->getVal(handle, pt->frame_time, &mp, v);
      ray_cast_host_unlock(pt);
      for (int c = 0; c < row.components; ++c)
        v[c] = v[c] < row.lo ? row.lo : v[c] > row.hi ? row.hi : v[c];
    }
    for (int c = 0; c < row.components; ++c) out[row.index + c] = v[c];
  }
}
