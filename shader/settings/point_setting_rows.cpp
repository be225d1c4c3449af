/*
 * Once per frame, copies the values of a fixed set of parameters into a flat block in the instance
 * and records in a bit mask which of them have an active texture. The table ties each panel
 * control to its place in that block, and the parameter row behind each control is looked up once
 * and then reused. A setting's position in the table is also its bit number in the mask, so
 * reordering rows renumbers the bits.
 */
#include "shader/settings/point_setting_rows.h"

#include <cstring>

#include "host/vparm_funcs.h"
#include "services/host_services.h"
#include "shader/settings/env_param_table.h"

namespace {
constexpr double kPi = 3.14159265358979323846;
}  // namespace

constexpr PointSettingRow kPointSettingRows[] = {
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

constexpr int kRowCount = static_cast<int>(sizeof kPointSettingRows / sizeof kPointSettingRows[0]);
const int kPointSettingRowCount = kRowCount;
static_assert(kRowCount <= 32, "one bit per row in textured_point_rows");

// The parameter rows, found once.
const EnvParamDesc *point_setting_desc(int i) {
  // Filled on the first call and shared by all instances; a control without a parameter stays
  // null, which callers must test.
  static const struct Descs {
    const EnvParamDesc *desc[kRowCount];
  } descs = [] {
    Descs d{};
    for (int k = 0; k < kRowCount; ++k)
      d.desc[k] = env_param_find_control(kPointSettingRows[k].control);
    return d;
  }();
  return descs.desc[i];
}

void point_settings_prepare_frame(ShaderInstance *inst) {
  const HostVParmFuncs *vp = shader_handler_services.vparm_funcs;
  std::memset(inst->frame_point_settings, 0, sizeof inst->frame_point_settings);
  inst->textured_point_rows = 0;
  for (int i = 0; i < kRowCount; ++i) {
    const PointSettingRow &row = kPointSettingRows[i];
    const EnvParamDesc *desc = point_setting_desc(i);
    if (!desc) continue;
    const double *value = env_param_value(inst, desc, 0);
    // The translucency filter has three components and so fills three neighbouring places; the
    // index constants must leave room for them.
    for (int c = 0; c < row.components; ++c) inst->frame_point_settings[row.index + c] = value[c];
    // The bit needs an active texture slot, an existing handle and a host that can evaluate it.
    // The filter, row 8, sets 0x100.
    const int slot = env_param_texture_slot(desc, 0);
    if (slot >= 0 && inst->texture_active[slot] && *env_param_handle(inst, desc, 0) && vp &&
        vp->getVal)
      inst->textured_point_rows |= 1u << i;
  }
}
