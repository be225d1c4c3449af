// One table describing the shader's 122 enveloped parameters.
//
// A row describes one setting: 32 single settings and 15 per-layer settings
// that stand for six parameters each. The rows are in record order; they
// drive instance creation (kinds, channel names, groups, input sets,
// defaults, creation order), copying, the per-frame evaluation and clamping,
// the panel's envelope controls and the scene records (persistence index).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "host/host_types.h"
#include "shader/core/shader_instance.h"

enum EnvKind : uint8_t {
  ENV_FLOAT,
  ENV_PERCENT,
  ENV_DISTANCE,
  ENV_ANGLE,
  ENV_COLOR,  // three components
};

// Channel group that holds a parameter's envelope.
enum EnvGroup : uint8_t {
  ENV_GROUP_MAIN,                  // the instance's "ZEL_Vireon" group
  ENV_GROUP_TRACE_LIMIT,           // "Color in a trace limit"
  ENV_GROUP_TRANSLUCENCY_FILTER,   // "Translucency filter"
  ENV_GROUP_LIGHT_FILTER,          // "Light filter(%1d)" of the layer
};

// Where a row sits in the creation order: the single settings before the
// layers, the layers 1 to 6, then the single settings after them.
enum EnvSection : uint8_t { ENV_SECTION_HEAD, ENV_SECTION_LAYER, ENV_SECTION_TAIL };

struct EnvParamDesc {
  const char *label;        // panel label
  const char *channel;      // envelope channel name; "%1d" = layer number
  unsigned int control_id;  // the panel's envelope control
  size_t value_offset;      // of the value (layer 1's for per-layer rows)
  size_t handle_offset;     // of the handle (layer 1's)
  uint8_t layered;
  uint8_t kind;             // EnvKind
  uint8_t texture;          // HOST_VPF_* texture kind
  int8_t input_set;         // surface input set 0..3, -1 without texture
  uint8_t group;            // EnvGroup
  uint8_t section;          // EnvSection
  int8_t create_seq;        // position in the creation order of its section
  int8_t texture_slot;      // texture_active slot; per layer 0..12; -1 none
  int16_t persist;          // scene index; per layer k of 100 * n + k
  uint8_t has_panel_range;
  uint8_t first_layer_only; // the default is layer 1's; layers 2-6 get 0
  double clamp_min, clamp_max;
  double panel_min, panel_max;  // display units: fractions, degrees, metres
  double def[3];
};

constexpr int kEnvParamRows = 47;
constexpr int kEnvParamCount = 122;

extern const EnvParamDesc kEnvParamTable[kEnvParamRows];

// One enveloped parameter: a row and, for per-layer rows, the layer 0..5.
struct EnvParamRef {
  const EnvParamDesc *desc;
  int layer;
};

double *env_param_value(ShaderInstance *inst, const EnvParamDesc *desc, int layer) noexcept;
HostVParmID *env_param_handle(ShaderInstance *inst, const EnvParamDesc *desc,
                              int layer) noexcept;
// The texture_active slot of a parameter, or -1 for one without texture.
int env_param_texture_slot(const EnvParamDesc *desc, int layer) noexcept;
int env_param_persist_index(const EnvParamDesc *desc, int layer) noexcept;
// The channel name with the layer number (1-6) filled in.
void env_param_channel_name(const EnvParamDesc *desc, int layer, char *buf,
                            size_t size) noexcept;
HostChanGroupID env_param_group(const ShaderInstance *inst,
                                const EnvParamDesc *desc, int layer) noexcept;
HostTxtrContextID env_param_context(const ShaderInstance *inst,
                                    const EnvParamDesc *desc) noexcept;
// The default value of a parameter.
void env_param_default(const EnvParamDesc *desc, int layer, double out[3]) noexcept;
// The host envelope kind (HOST_VP_*) and texture return type (HOST_TRT_*).
int env_param_vp_kind(const EnvParamDesc *desc) noexcept;
int env_param_texture_return_type(const EnvParamDesc *desc) noexcept;
// The panel class name ("percent-env" ...).
const char *env_param_panel_class(const EnvParamDesc *desc) noexcept;
// Clamps all three components into the row's clamp range.
void env_param_clamp(const EnvParamDesc *desc, double value[3]) noexcept;
// The row of a panel control, or null.
const EnvParamDesc *env_param_find_control(unsigned int control_id) noexcept;

// All 122 parameters in record order (per-layer rows give their six layers
// one after another) and in the order create makes them.
void env_param_record_order(EnvParamRef out[kEnvParamCount]) noexcept;
void env_param_create_order(EnvParamRef out[kEnvParamCount]) noexcept;
