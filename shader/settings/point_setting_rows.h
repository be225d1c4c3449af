// The settings that can carry a texture and are read per shading point:
// their panel controls, where their values go in a context's
// point_settings, and the clamp of a textured value. Render preparation
// copies their frame values into one block per instance and marks the
// textured ones, so that a shading point copies the block and evaluates
// only those.
#pragma once

#include "shader/core/shader_instance.h"

struct EnvParamDesc;

struct PointSettingRow {
  unsigned int control;  // the setting's panel control
  int index;             // into point_settings
  int components;
  double lo, hi;         // clamp of a textured value
};

extern const PointSettingRow kPointSettingRows[];
extern const int kPointSettingRowCount;

// The parameter row of kPointSettingRows[i], or null.
const EnvParamDesc *point_setting_desc(int i);

// At newTime, once the frame's values are set: fills
// inst->frame_point_settings (0 where a row has no parameter) and
// inst->textured_point_rows.
void point_settings_prepare_frame(ShaderInstance *inst);
