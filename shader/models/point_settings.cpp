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
#include "shader/settings/point_setting_rows.h"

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
  // An untextured setting's value is the frame's, the same at every point.
  std::memcpy(out, inst->frame_point_settings, sizeof inst->frame_point_settings);
  uint32_t rows = inst->textured_point_rows;
  if (!rows) return;
  const HostVParmFuncs *vp = shader_handler_services.vparm_funcs;
  LWMicropol mp;
  micropol_from_record(inst, pt, sa, &mp);
  for (int i = 0; rows; ++i, rows >>= 1) {
    if (!(rows & 1u)) continue;
    const PointSettingRow &row = kPointSettingRows[i];
    const EnvParamDesc *desc = point_setting_desc(i);
    HostVParmID handle = *env_param_handle(inst, desc, 0);
    const double *value = env_param_value(inst, desc, 0);
    double v[3] = {value[0], value[1], value[2]};
    ray_cast_host_lock(pt);
    vp->getVal(handle, pt->frame_time, &mp, v);
    ray_cast_host_unlock(pt);
    for (int c = 0; c < row.components; ++c)
      out[row.index + c] = v[c] < row.lo ? row.lo : v[c] > row.hi ? row.hi : v[c];
  }
}
