// The enveloped-parameter table and the operations that read it.
//
// Clamps are in stored units (fractions, radians, metres); panel ranges in
// display units (fractions, degrees, metres). Channel names and labels are
// shown to the user exactly as written here, misspellings included.
#include "shader/settings/env_param_table.h"

#include <stdio.h>
#include <string.h>

#include "host/texture_funcs.h"
#include "host/vparm_funcs.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
// Lets a row state an angle default in degrees while the stored value stays in radians: 30 * kDeg
// gives about 0.5236 for the caustics angle, whose panel range is still written as plain 0 to 360.
constexpr double kDeg = kPi / 180.0;

// Fills three consecutive members of a row from one field name: the byte offset of the value, the
// byte offset of the handle, and 0 for layered. The rows are positional initialisers, so the order
// here must match value_offset, handle_offset and layered in EnvParamDesc.
#define ZV_SINGLE(field)                                   \
  offsetof(ShaderInstance, field.value),                   \
      offsetof(ShaderInstance, field.handle), 0
// Same three members for a setting with six layers. Both offsets point at the first layer's
// element, and the 1 makes the accessors step on from there by layer.
#define ZV_LAYERED(field)                                  \
  offsetof(ShaderInstance, field.value),                   \
      offsetof(ShaderInstance, field.handle), 1

// Short aliases that keep each row of the table readable. They are uint8_t like the descriptor
// members they initialise.
constexpr uint8_t NONE = HOST_VPF_NONE;
constexpr uint8_t PCT = HOST_VPF_PERCENT;
constexpr uint8_t SCL = HOST_VPF_SCALAR;
constexpr uint8_t COL = HOST_VPF_COLOR;
constexpr uint8_t MAIN = ENV_GROUP_MAIN;
constexpr uint8_t HEAD = ENV_SECTION_HEAD;
constexpr uint8_t LAYER = ENV_SECTION_LAYER;
constexpr uint8_t TAIL = ENV_SECTION_TAIL;

}  // namespace

// clang-format off
const EnvParamDesc kEnvParamTable[kEnvParamRows] = {
  // label, channel, control, fields, kind, texture, set, group, section, create, slot, persist,
  // ranged, first-layer-only, clamp, panel range, default
  {"Standard distance", "Standard distance", 0x8002, ZV_SINGLE(standard_distance),
   ENV_DISTANCE, NONE, -1, MAIN, HEAD, 0, -1, 0, 1, 0, 0, 1e6, 0, 1e6, {1.0, 0, 0}},
  {"Maximum distance", "Maximum distance", 0x802F, ZV_SINGLE(maximum_distance),
   ENV_DISTANCE, NONE, -1, MAIN, HEAD, 1, -1, 1, 1, 0, 0, 1e6, 0, 1e6, {100.0, 0, 0}},
  {"Edge reflection", "Edge refrection", 0x8007, ZV_SINGLE(edge_reflection),
   ENV_PERCENT, PCT, 0, MAIN, HEAD, 2, 0, 2, 1, 0, 0, 2, 0, 2, {1.0, 0, 0}},
  {"Edge opaque", "Edge opaque", 0x8008, ZV_SINGLE(edge_opaque),
   ENV_PERCENT, PCT, 0, MAIN, HEAD, 3, 1, 3, 1, 0, 0, 2, 0, 2, {0, 0, 0}},
  {"Edge width", "Edge width", 0x8009, ZV_SINGLE(edge_width),
   ENV_PERCENT, PCT, 0, MAIN, HEAD, 4, 2, 4, 1, 0, 0, 2, 0, 2, {0, 0, 0}},
  {"Chromatic aberration", "Chromatic aberration", 0x800A, ZV_SINGLE(chromatic_aberration),
   ENV_PERCENT, PCT, 0, MAIN, HEAD, 5, 3, 5, 1, 0, 0, 2, 0, 2, {0, 0, 0}},
  {"Color in a trace limit", "Color in a trace limit", 0x8030, ZV_SINGLE(trace_limit_color),
   ENV_COLOR, NONE, -1, ENV_GROUP_TRACE_LIMIT, HEAD, 6, -1, 6, 0, 0, 0, 1, 0, 0, {0.5, 0.5, 0.5}},
  {"Caustics angle", "Caustics angle", 0x800F, ZV_SINGLE(caustics_angle),
   ENV_ANGLE, NONE, -1, MAIN, HEAD, 7, -1, 7, 1, 0, 0, 2 * kPi, 0, 360, {30 * kDeg, 0, 0}},
  {"Direct ray sharpness", "Direct sharpness", 0x8010, ZV_SINGLE(direct_sharpness),
   ENV_PERCENT, NONE, -1, MAIN, HEAD, 8, -1, 8, 1, 0, 0, 1, 0, 1, {0.5, 0, 0}},
  {"Indirect ray sharpness", "Indirect sharpness", 0x8011, ZV_SINGLE(indirect_sharpness),
   ENV_PERCENT, NONE, -1, MAIN, HEAD, 9, -1, 2014, 1, 0, 0, 1, 0, 1, {0.5, 0, 0}},
  {"Radiosity angle", "Radiosity angle", 0x8016, ZV_SINGLE(radiosity_angle),
   ENV_ANGLE, NONE, -1, MAIN, HEAD, 10, -1, 2015, 1, 0, 0, kPi, 0, 180, {kPi, 0, 0}},
  {"Radiosity softness", "Radiosity softness", 0x8017, ZV_SINGLE(radiosity_softness),
   ENV_PERCENT, NONE, -1, MAIN, HEAD, 11, -1, 2016, 1, 0, 0, 1, 0, 1, {0.75, 0, 0}},
  {"Radiosity addition", "Radiosity addition", 0x8018, ZV_SINGLE(radiosity_addition),
   ENV_PERCENT, NONE, -1, MAIN, HEAD, 12, -1, 9, 1, 0, 0, 1000, 0, 1000, {0, 0, 0}},

  {"Model Cook<->Phong", "Speculer Model(%1d)", 0x801C, ZV_LAYERED(layer_model),
   ENV_PERCENT, PCT, 1, MAIN, LAYER, 0, 0, 0, 1, 0, 0, 1, 0, 1, {0, 0, 0}},
  {"Curve peak<->Round", "Speculer Curve(%1d)", 0x801D, ZV_LAYERED(layer_curve),
   ENV_PERCENT, PCT, 1, MAIN, LAYER, 1, 1, 1, 1, 0, 0, 1, 0, 1, {0.5, 0, 0}},
  {"Ring specular", "Ring speculer(%1d)", 0x801F, ZV_LAYERED(layer_ring),
   ENV_ANGLE, SCL, 1, MAIN, LAYER, 2, 2, 2, 1, 0, 0, kPi / 2, 0, 90, {0, 0, 0}},
  {"Diffuse amount", "Diffuse amount(%1d)", 0x8020, ZV_LAYERED(layer_diffuse_amount),
   ENV_PERCENT, PCT, 1, MAIN, LAYER, 3, 3, 3, 1, 0, 0, 1, 0, 1, {0, 0, 0}},
  {"Amount curve", "Amount curve(%1d)", 0x8021, ZV_LAYERED(layer_amount_curve),
   ENV_FLOAT, SCL, 1, MAIN, LAYER, 4, 4, 12, 1, 0, -1, 1, -1, 1, {0, 0, 0}},
  {"Beam length", "Beam length(%1d)", 0x8023, ZV_LAYERED(layer_beam_length),
   ENV_PERCENT, PCT, 1, MAIN, LAYER, 5, 5, 4, 1, 0, 0, 2, 0, 2, {0, 0, 0}},
  {"Angle assistance axis H", "Angle assistance axis H(%1d)", 0x8025, ZV_LAYERED(layer_axis_h),
   ENV_ANGLE, SCL, 1, MAIN, LAYER, 6, 6, 5, 1, 0, -2 * kPi, 2 * kPi, -180, 180, {0, 0, 0}},
  {"                      P", "Angle assistance axis P(%1d)", 0x8026, ZV_LAYERED(layer_axis_p),
   ENV_ANGLE, SCL, 1, MAIN, LAYER, 7, 7, 6, 1, 0, -2 * kPi, 2 * kPi, -180, 180, {0, 0, 0}},
  {"Beam rotation", "Beam rotation(%1d)", 0x8027, ZV_LAYERED(layer_beam_rotation),
   ENV_ANGLE, SCL, 2, MAIN, LAYER, 8, 8, 7, 1, 0, -10 * kPi, 10 * kPi, -360, 360, {0, 0, 0}},
  {"Direction U-delta", "Direction U-delta(%1d)", 0x8039, ZV_LAYERED(layer_direction_u),
   ENV_FLOAT, NONE, -1, MAIN, LAYER, 9, -1, 13, 1, 0, -1000, 1000, -1000, 1000, {1.0, 0, 0}},
  {"Direction V-delta", "Direction V-delta(%1d)", 0x803A, ZV_LAYERED(layer_direction_v),
   ENV_FLOAT, NONE, -1, MAIN, LAYER, 10, -1, 14, 1, 0, -1000, 1000, -1000, 1000, {1.0, 0, 0}},
  {"Light filter", "Light filter(%1d)", 0x802B, ZV_LAYERED(layer_light_filter),
   ENV_COLOR, COL, 3, ENV_GROUP_LIGHT_FILTER, LAYER, 11, 9, 8, 0, 0, 0, 1, 0, 0, {1, 1, 1}},
  {"Color highlights amount", "Refrect filter amount(%1d)", 0x802C, ZV_LAYERED(layer_highlight_amount),
   ENV_PERCENT, PCT, 3, MAIN, LAYER, 12, 10, 9, 1, 0, 0, 1, 0, 1, {1.0, 0, 0}},
  {"Specular gain", "Specular gain(%1d)", 0x802D, ZV_LAYERED(layer_gain),
   ENV_PERCENT, PCT, 2, MAIN, LAYER, 13, 11, 10, 1, 1, 0, 1000, 0, 1, {1.0, 0, 0}},
  {"Glossiness offset", "Sharpness ofset(%1d)", 0x802E, ZV_LAYERED(layer_gloss_offset),
   ENV_PERCENT, PCT, 1, MAIN, LAYER, 14, 12, 11, 1, 0, -1, 1, -1, 1, {0, 0, 0}},

  {"Diffuse range", "Diffuse range", 0x8032, ZV_SINGLE(diffuse_range),
   ENV_ANGLE, SCL, 0, MAIN, TAIL, 0, 82, 2000, 1, 0, -kPi / 2, kPi / 2, -90, 90, {0, 0, 0}},
  {"Translucency range", "Translucency range", 0x8036, ZV_SINGLE(translucency_range),
   ENV_ANGLE, SCL, 0, MAIN, TAIL, 1, 83, 2018, 1, 0, -kPi / 2, kPi / 2, -90, 90, {0, 0, 0}},
  {"Diffuse curve", "Diffuse curve", 0x8033, ZV_SINGLE(diffuse_curve),
   ENV_FLOAT, SCL, 0, MAIN, TAIL, 2, 84, 2001, 1, 0, -1, 1, -1, 1, {0, 0, 0}},
  {"Translucency curve", "Translucency curve", 0x8034, ZV_SINGLE(translucency_curve),
   ENV_FLOAT, SCL, 0, MAIN, TAIL, 3, 85, 2002, 1, 0, -1, 1, -1, 1, {0, 0, 0}},
  {"Translucency filter", "Translucency filter", 0x8035, ZV_SINGLE(translucency_filter),
   ENV_COLOR, COL, 0, ENV_GROUP_TRANSLUCENCY_FILTER, TAIL, 4, 86, 2017, 0, 0, 0, 1, 0, 0, {1, 1, 1}},
  {"Ambient light gain", "Ambient light gain", 0x8037, ZV_SINGLE(ambient_gain),
   ENV_PERCENT, PCT, 0, MAIN, TAIL, 15, 93, 2021, 0, 0, 0, 100, 0, 0, {1.0, 0, 0}},
  {"Norm. control U-delta", "Norm. control U-delta", 0x803D, ZV_SINGLE(norm_u_delta),
   ENV_FLOAT, NONE, -1, MAIN, TAIL, 5, -1, 2003, 1, 0, -1000, 1000, -1000, 1000, {1.0, 0, 0}},
  {"Norm. control V-delta", "Norm. control V-delta", 0x803E, ZV_SINGLE(norm_v_delta),
   ENV_FLOAT, NONE, -1, MAIN, TAIL, 6, -1, 2004, 1, 0, -1000, 1000, -1000, 1000, {1.0, 0, 0}},
  {"Undercoat MAX angle", "Undercoat MAX angle", 0x803F, ZV_SINGLE(undercoat_max),
   ENV_ANGLE, NONE, -1, MAIN, TAIL, 7, -1, 2005, 1, 0, 0, kPi / 2, 0, 90, {0, 0, 0}},
  {"Undercoat MIN angle", "Undercoat MIN angle", 0x8040, ZV_SINGLE(undercoat_min),
   ENV_ANGLE, NONE, -1, MAIN, TAIL, 8, -1, 2006, 1, 0, 0, kPi / 2, 0, 90, {0, 0, 0}},
  {"Undercoat mixing", "Undercoat Mixing", 0x8041, ZV_SINGLE(undercoat_mixing),
   ENV_PERCENT, NONE, -1, MAIN, TAIL, 9, -1, 2007, 1, 0, 0, 1, 0, 1, {0, 0, 0}},
  {"Inside diffuse angle", "Inside diffuse angle", 0x8044, ZV_SINGLE(inside_angle),
   ENV_ANGLE, SCL, 0, MAIN, TAIL, 10, 87, 2008, 1, 0, 0, 2 * kPi, 0, 360, {90 * kDeg, 0, 0}},
  {"Inside diffuse depth", "Inside diffuse depth", 0x8045, ZV_SINGLE(inside_depth),
   ENV_DISTANCE, SCL, 0, MAIN, TAIL, 11, 88, 2009, 1, 0, 0, 1e6, 0, 1e6, {0, 0, 0}},
  {"Inside diffuse mixing", "Inside diffuse mixing", 0x8046, ZV_SINGLE(inside_mixing),
   ENV_PERCENT, PCT, 0, MAIN, TAIL, 12, 89, 2010, 1, 0, 0, 1, 0, 1, {0, 0, 0}},
  {"Translucency amount", "Translucency amount", 0x8047, ZV_SINGLE(translucency_amount),
   ENV_PERCENT, NONE, -1, MAIN, TAIL, 13, -1, 2011, 1, 0, 0, 1, 0, 1, {0, 0, 0}},
  {"Inside diffuse softness", "Inside diffuse softness", 0x8049, ZV_SINGLE(inside_softness),
   ENV_PERCENT, PCT, 0, MAIN, TAIL, 14, 92, 2020, 1, 0, 0, 1, 0, 1, {1.0, 0, 0}},
  {"Soft reflection angle", "Soft refrection angle", 0x804C, ZV_SINGLE(soft_reflection_angle),
   ENV_ANGLE, SCL, 0, MAIN, TAIL, 16, 90, 2012, 1, 0, 0, kPi, 0, 180, {20 * kDeg, 0, 0}},
  {"Soft refraction angle", "Soft refraction angle", 0x804F, ZV_SINGLE(soft_refraction_angle),
   ENV_ANGLE, SCL, 0, MAIN, TAIL, 17, 91, 2013, 1, 0, 0, kPi, 0, 180, {20 * kDeg, 0, 0}},
  {"Shadow quality", "Volumetric Shadow quality", 0x8063, ZV_SINGLE(shadow_quality),
   ENV_PERCENT, NONE, -1, MAIN, TAIL, 18, -1, 2019, 1, 0, 0, 1, 0, 1, {1.0, 0, 0}},
};
// clang-format on

#undef ZV_SINGLE
#undef ZV_LAYERED

// Finds a parameter's storage by adding the row's byte offset to the instance, so one routine
// serves settings of every kind. The pointer leads into the instance itself: writes through it
// change the instance, and it is valid only as long as the instance is. The layer is not
// range-checked; a per-layer row needs 0 to 5, and a single row ignores it.
double *env_param_value(ShaderInstance *inst, const EnvParamDesc *desc,
                        int layer) noexcept {
  char *base = reinterpret_cast<char *>(inst) + desc->value_offset;
  // Each layer takes three doubles even for a one-component setting, so with 8-byte doubles layer
  // 2 lies 48 bytes past layer 0. This relies on the six values being contiguous in the instance,
  // apart from the handles.
  if (desc->layered) base += sizeof(double[3]) * static_cast<size_t>(layer);
  return reinterpret_cast<double *>(base);
}

// Works like env_param_value but on the handles, which have their own offset and a stride of one
// handle per layer. It returns the address of the handle, not the handle, so a caller can store a
// new one there as well as read it.
HostVParmID *env_param_handle(ShaderInstance *inst, const EnvParamDesc *desc,
                              int layer) noexcept {
  char *base = reinterpret_cast<char *>(inst) + desc->handle_offset;
  if (desc->layered) base += sizeof(HostVParmID) * static_cast<size_t>(layer);
  return reinterpret_cast<HostVParmID *>(base);
}

// Maps a row and layer to one flat slot number. Slots 0 to 3 are the edge settings, 4 to 81 the
// layers, and 82 to 93 the single settings after them, whose rows already hold the final number.
int env_param_texture_slot(const EnvParamDesc *desc, int layer) noexcept {
  // Must come before the layer arithmetic: for an untextured per-layer row, -1 would otherwise
  // turn into 3 on layer 0, which is the slot of the chromatic aberration.
  if (desc->texture_slot < 0) return -1;
  // The four edge settings, then 13 textured settings per layer.
  if (desc->layered) return 4 + 13 * layer + desc->texture_slot;
  return desc->texture_slot;
}

// Gives each layer its own block of one hundred: persist 12 on layer 0 becomes 112 and on layer 5
// becomes 612. Single rows use 0 to 9 and 2000 upwards, so they stay clear of the layer blocks.
// These numbers identify parameters in scene records, so changing a row's persist value changes
// which record it matches.
int env_param_persist_index(const EnvParamDesc *desc, int layer) noexcept {
  return desc->layered ? 100 * (layer + 1) + desc->persist : desc->persist;
}

// Writes a terminated name, cut short if the buffer is too small. A null buffer or zero size
// leaves everything untouched.
void env_param_channel_name(const EnvParamDesc *desc, int layer, char *buf,
                            size_t size) noexcept {
  if (!buf || size == 0) return;
  if (desc->layered) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // The table's own text serves as the format, so a per-layer channel name must hold exactly one
    // integer conversion. Layers count from 0 in code but from 1 in names: layer 2 of the curve
    // row gives "Speculer Curve(3)".
    snprintf(buf, size, desc->channel, layer + 1);
#pragma GCC diagnostic pop
  } else {
    // The name of a single row is passed as an argument rather than as the format, so a percent
    // sign in it would be copied literally.
    snprintf(buf, size, "%s", desc->channel);
  }
}

// Picks the group from the row's group member. The colour settings have groups of their own, while
// the other rows share the instance's main group through the default case. The layer matters only
// for the light filter, which has one group per layer, and must then be 0 to 5.
HostChanGroupID env_param_group(const ShaderInstance *inst,
                                const EnvParamDesc *desc, int layer) noexcept {
  switch (desc->group) {
    case ENV_GROUP_TRACE_LIMIT: return inst->trace_limit_group;
    case ENV_GROUP_TRANSLUCENCY_FILTER: return inst->translucency_filter_group;
    case ENV_GROUP_LIGHT_FILTER: return inst->light_filter_groups[layer];
    default: return inst->channel_group;
  }
}

HostTxtrContextID env_param_context(const ShaderInstance *inst,
                                    const EnvParamDesc *desc) noexcept {
  // Rows without a texture carry -1, which would index before the array; they get a null context
  // instead.
  if (desc->input_set < 0 || desc->input_set > 3) return nullptr;
  return inst->surface_input_sets[desc->input_set];
}

// All three components are written, also for one-component settings. Of the current rows only the
// specular gain is marked first-layer-only: layer 0 starts at 1.0 and layers 1 to 5 at 0.
void env_param_default(const EnvParamDesc *desc, int layer, double out[3]) noexcept {
  const bool zero = desc->layered && desc->first_layer_only && layer > 0;
  for (int i = 0; i < 3; ++i) out[i] = zero ? 0.0 : desc->def[i];
}

int env_param_vp_kind(const EnvParamDesc *desc) noexcept {
  switch (desc->kind) {
    case ENV_PERCENT: return HOST_VP_PERCENT;
    case ENV_DISTANCE: return HOST_VP_DIST;
    case ENV_ANGLE: return HOST_VP_ANGLE;
    case ENV_COLOR: return HOST_VP_COLOR;
    default: return HOST_VP_FLOAT;
  }
}

// Untextured rows fall into the default case and also report scalar, so this result does not tell
// whether a parameter has a texture; the slot or the input set does.
int env_param_texture_return_type(const EnvParamDesc *desc) noexcept {
  switch (desc->texture) {
    case HOST_VPF_COLOR: return HOST_TRT_COLOR;
    case HOST_VPF_PERCENT: return HOST_TRT_PERCENT;
    default: return HOST_TRT_SCALAR;
  }
}

const char *env_param_panel_class(const EnvParamDesc *desc) noexcept {
  switch (desc->kind) {
    case ENV_PERCENT: return "percent-env";
    case ENV_DISTANCE: return "distance-env";
    case ENV_ANGLE: return "angle-env";
    case ENV_COLOR: return "color-env";
    default: return "float-env";
  }
}

// Works in place and in stored units, so an angle must already be in radians. The clamp can be
// wider than the panel range: the specular gain is held to 0 to 1000 while its panel range ends at
// 1. Every row's range includes 0, so zeros in the components a one-component setting leaves
// unused survive.
void env_param_clamp(const EnvParamDesc *desc, double value[3]) noexcept {
  for (int i = 0; i < 3; ++i) {
    // A NaN fails both tests; it becomes the lower bound.
    if (!(value[i] >= desc->clamp_min)) value[i] = desc->clamp_min;
    if (value[i] > desc->clamp_max) value[i] = desc->clamp_max;
  }
}

namespace {

// Control ids run from 0x8000 to 0x80FF; shading looks rows up by control
// many times per sample, so the rows are indexed once.
constexpr unsigned int kControlBase = 0x8000;
constexpr unsigned int kControlSpan = 0x100;

// Direct lookup by control id: the element at id minus kControlBase points to the row, so 0x801C
// is found at 0x1C. Ids without a row stay null.
struct ControlIndex {
  const EnvParamDesc *row[kControlSpan];
};

// The value-initialised index starts with all pointers null, which is what marks an unused id. Two
// rows with the same control id would leave only the later one reachable, so ids must be unique.
// The pointers refer to the static table and need no release.
ControlIndex make_control_index() {
  ControlIndex index{};
  for (const EnvParamDesc &d : kEnvParamTable)
    if (d.control_id >= kControlBase && d.control_id < kControlBase + kControlSpan)
      index.row[d.control_id - kControlBase] = &d;
  return index;
}

}  // namespace

const EnvParamDesc *env_param_find_control(unsigned int control_id) noexcept {
  // Built on the first call and then shared; the language makes this initialisation happen once
  // even when several threads arrive together.
  static const ControlIndex index = make_control_index();
  // This range check has to precede the subtraction, since an id below the base would wrap to a
  // huge unsigned index. A per-layer control yields one row for all six layers, so the caller must
  // supply the layer.
  if (control_id < kControlBase || control_id >= kControlBase + kControlSpan) return nullptr;
  return index.row[control_id - kControlBase];
}

// Walks the table as written and puts the six layers of a row side by side: the 13 leading single
// rows fill 0 to 12, the model row 13 to 18, the curve row 19 to 24. The caller must provide room
// for kEnvParamCount entries.
void env_param_record_order(EnvParamRef out[kEnvParamCount]) noexcept {
  int n = 0;
  for (const EnvParamDesc &d : kEnvParamTable) {
    const int layers = d.layered ? kSpecularLayers : 1;
    for (int layer = 0; layer < layers; ++layer) out[n++] = {&d, layer};
  }
}

namespace {

// Appends the rows of one section in their creation order.
int append_section(EnvParamRef *out, int n, uint8_t section, int layer) noexcept {
  // Looks for sequence numbers 0, 1, 2 and so on, scanning the whole table for each, because table
  // order and creation order differ. The ambient gain, for example, is the sixth tail row but has
  // create_seq 15, so it comes after the inside diffuse softness with 14.
  for (int seq = 0; seq < kEnvParamRows; ++seq) {
    bool any = false;
    for (const EnvParamDesc &d : kEnvParamTable) {
      if (d.section != section || d.create_seq != seq) continue;
      out[n++] = {&d, layer};
      any = true;
    }
    // The first number without a row ends the section, so create_seq must run without gaps from 0;
    // rows after a gap would be left out.
    if (!any) break;
  }
  // The new count is the index at which the next section starts.
  return n;
}

}  // namespace

// Here the layer is the outer loop, unlike in the record order: all 15 settings of layer 0 come
// first, then those of layer 1. The head fills 0 to 12, layer n starts at 13 + 15 * n, and the
// tail fills 103 to 121, which makes exactly kEnvParamCount entries.
void env_param_create_order(EnvParamRef out[kEnvParamCount]) noexcept {
  int n = append_section(out, 0, ENV_SECTION_HEAD, 0);
  for (int layer = 0; layer < kSpecularLayers; ++layer)
    n = append_section(out, n, ENV_SECTION_LAYER, layer);
  append_section(out, n, ENV_SECTION_TAIL, 0);
}
