// The rows of the plain settings, in record order, and the walk over them.
#include "shader/settings/plain_setting_table.h"

#include "shader/settings/uv_map_name.h"

namespace {

using SI = ShaderInstance;

// Builds the base row that the helpers below refine: one unlayered value with a default, no volume
// slot and no panel range. The initialiser is positional, so it must follow the field order of
// PlainSettingDesc.
constexpr PlainSettingDesc row(size_t offset, uint8_t type, int since, double before, double def,
                               unsigned int control, const char *label, const char *cls) {
  return {offset, 0, type, 0, PLAIN_OLD_VALUE, 1, -1, static_cast<int16_t>(since), before, def,
          control, label, cls, 0, 0, 0, 0};
}

// Like the other modifiers, takes a row by value and returns the changed copy, so calls nest
// inside one constant table entry. The range describes the panel control only;
// plain_setting_assign does not clamp to it.
constexpr PlainSettingDesc ranged(PlainSettingDesc d, double min, double max, double step) {
  d.has_panel_range = 1;
  d.panel_min = min;
  d.panel_max = max;
  d.panel_step = step;
  return d;
}

// Marks a field that is an array with one element per specular layer; the offset stays that of
// element 0. Adjacent rows marked this way are stored as one run, so moving a row into or out of a
// run changes the record order.
constexpr PlainSettingDesc layered(PlainSettingDesc d) {
  d.layered = 1;
  return d;
}

constexpr PlainSettingDesc kept(PlainSettingDesc d) {
  d.old_form = PLAIN_OLD_KEPT;
  return d;
}

constexpr PlainSettingDesc no_default(PlainSettingDesc d) {
  d.has_default = 0;
  return d;
}

// A setting every record holds.
constexpr PlainSettingDesc i4(size_t offset, double def, unsigned int control,
                              const char *label = nullptr, const char *cls = nullptr) {
  return row(offset, PLAIN_I4, 100, def, def, control, label, cls);
}

// The two values differ where a new instance should not act like an old scene: interaction_mode is
// 0 from a record of version 107 but 2 in a new instance. Changing `before` alters how old scenes
// load; changing `def` does not.
constexpr PlainSettingDesc i4_since(size_t offset, int since, double before, double def,
                                    unsigned int control, const char *label = nullptr,
                                    const char *cls = nullptr) {
  return row(offset, PLAIN_I4, since, before, def, control, label, cls);
}

// One value serves both as the default and for older records, and the panel range starts at 0.
constexpr PlainSettingDesc fp_since(size_t offset, int since, double value, unsigned int control,
                                    double max, double step, const char *label,
                                    const char *cls) {
  return ranged(row(offset, PLAIN_FP, since, value, value, control, label, cls), 0, max, step);
}

constexpr PlainSettingDesc uv_name(size_t offset, size_t length_offset) {
  PlainSettingDesc d = row(offset, PLAIN_UV_NAME, 100, 0, 0, 0, nullptr, nullptr);
  // The characters and their length live in separate fields, so this type needs a second offset;
  // other rows leave it 0.
  d.length_offset = length_offset;
  d.has_default = 0;  // an instance starts without names
  return d;
}

constexpr PlainSettingDesc volume_use(size_t offset, int slot, unsigned int control,
                                      const char *label, const char *cls) {
  PlainSettingDesc d = row(offset, PLAIN_VOLUME_USE, 115, 0, 0, control, label, cls);
  d.volume_slot = static_cast<int8_t>(slot);
  return d;
}

constexpr PlainSettingDesc collection_mode() {
  PlainSettingDesc d = row(offsetof(SI, collection_mode), PLAIN_I4, 126, 0, 0, 0x8048,
                           "Collection mode", "iPopChoice");
  // The 0 given as `before` is not what older records yield here: for versions below 126 the
  // loader derives the mode from two stored switches.
  d.old_form = PLAIN_OLD_SWITCHES;
  return d;
}

// Takes array elements such as reserved[1] too. Fields of ShaderInstance may move freely, since
// the order of the rows, not of the fields, fixes the record.
#define OFF(field) offsetof(SI, field)

}  // namespace

// clang-format off
constexpr PlainSettingDesc kPlainSettingTable[kPlainSettingRows] = {
  // Records 108 and 109 hold the first reserved word; the loader zeroes both
  // words for records before 110.
  no_default(kept(i4_since(OFF(reserved[0]), 108, 0, 0, 0))),
  i4(OFF(color_mode), 0, 0x8001, "Color mode", "iChoice"),
  i4(OFF(surface_side), 3, 0x800C, "Surface(Camera) side", "iPopChoice"),
  ranged(i4(OFF(color_bands), 3, 0x800B, "Color bands", "integer"), 1, 6, 1),
  i4(OFF(caustics_type), 1, 0x800D, "Caustics type", "iPopChoice"),
  ranged(i4(OFF(caustics_quality), 0, 0x800E, "Caustics quality", "integer"), 0, 16, 1),
  ranged(layered(i4(OFF(layer_beam_count), 6, 0x8022, "Number of beam", "integer")), 0, 16, 1),
  layered(i4(OFF(layer_specular_mode), 0, 0x801E, "Specular mode", "iPopChoice")),
  layered(i4(OFF(layer_angle_control), 0, 0x8024, "Angle controler", "iPopChoice")),
  i4(OFF(spare_setting), 0, 0x803B),
  i4(OFF(diffuse_mode), 0, 0x8031, "Diffuse mode", "iPopChoice"),
  layered(uv_name(OFF(layer_direction_uv_name), OFF(layer_direction_uv_length))),
  uv_name(OFF(norm_uv_name), OFF(norm_uv_length)),
  i4(OFF(inside_type), 1, 0x8042, "Inside diffuse type", "iPopChoice"),
  ranged(i4(OFF(inside_quality), 0, 0x8043, "Inside diffuse quality", "integer"), 0, 16, 1),
  i4(OFF(soft_reflection_type), 1, 0x804A, "Soft reflection type", "iPopChoice"),
  ranged(i4(OFF(soft_reflection_quality), 0, 0x804B, "Soft reflection quality", "integer"), 0, 16, 1),
  i4(OFF(soft_refraction_type), 1, 0x804D, "Soft refraction type", "iPopChoice"),
  ranged(i4(OFF(soft_refraction_quality), 0, 0x804E, "Soft refraction quality", "integer"), 0, 16, 1),
  i4(OFF(radiosity_type), 3, 0x8014, "Radiosity type", "iPopChoice"),
  ranged(i4(OFF(radiosity_quality), 0, 0x8015, "Radiosity quality", "integer"), 0, 16, 1),
  collection_mode(),
  i4(OFF(caustics_sss), 0, 0x8012, "SSS uses this", "iBoolean"),
  i4(OFF(radiosity_sss), 0, 0x8019, "SSS uses this", "iBoolean"),
  i4_since(OFF(dispersion_shading), 105, 0, 0, 0x8013, "Dispersion shading", "iBoolean"),
  i4_since(OFF(preview_background), 107, 2, 2, 0x8005, "Preview background", "iPopChoice"),
  i4_since(OFF(interaction_mode), 108, 0, 2, 0x801A, "Interaction mode", "iPopChoice"),
  fp_since(OFF(radiosity_position_error), 109, 0.0, 0x8050, 100, 10, "Radiosity position error", "float"),
  fp_since(OFF(radiosity_bearing_error), 109, 0.2, 0x8051, 1, 1, "Radiosity bearing error", "float"),
  fp_since(OFF(sss_position_error), 109, 0.0, 0x8052, 100, 10, "SSS position error", "float"),
  fp_since(OFF(sss_bearing_error), 109, 0.2, 0x8053, 1, 1, "SSS bearing error", "float"),
  fp_since(OFF(caustics_position_error), 109, 0.0, 0x8054, 100, 10, "Caustics position error", "float"),
  fp_since(OFF(caustics_bearing_error), 109, 0.2, 0x8055, 1, 1, "Caustics bearing error", "float"),
  fp_since(OFF(extra_light_position_error), 122, 0.0, 0x8056, 100, 10, "Extra_light position error", "float"),
  fp_since(OFF(extra_light_bearing_error), 122, 0.2, 0x8057, 1, 1, "Extra_light bearing error", "float"),
  no_default(kept(i4_since(OFF(reserved[1]), 110, 0, 0, 0))),
  // Shown through the three "Specular layer" pop-ups (see the panel).
  kept(i4_since(OFF(current_layer), 113, 0, 0, 0)),
  // The use flags in the order colour, luminous, opacity, diffuse.
  volume_use(OFF(use_color_texture), VOLUME_COLOR, 0x8058, "Use color texture", "iBoolean"),
  volume_use(OFF(use_luminous_texture), VOLUME_LUMINOUS, 0x805C, "Use luminous texture", "iBoolean"),
  volume_use(OFF(use_opacity_texture), VOLUME_OPACITY, 0x805A, "Use opacity texture", "iBoolean"),
  volume_use(OFF(use_diffuse_texture), VOLUME_DIFFUSE, 0x805E, "Use diffuse texture", "iBoolean"),
  ranged(i4_since(OFF(volume_quality), 115, 4, 4, 0x8060, "Volumetric Quality", "integer"), 0, 16, 1),
  i4_since(OFF(self_shadow), 115, 0, 0, 0x8061, "Self shadow", "iBoolean"),
  i4_since(OFF(volumetric_shadow), 115, 0, 0, 0x8062, "Volumetric shadow", "iBoolean"),
  i4_since(OFF(disable_auto_indirect), 115, 1, 1, 0x8064, "Disable auto indirect", "iBoolean"),
  i4_since(OFF(reflection_link_gloss), 116, 1, 1, 0x8066, "Link to glossiness", "iBoolean"),
  i4_since(OFF(refraction_link_gloss), 116, 1, 1, 0x8065, "Link to glossiness", "iBoolean"),
  i4_since(OFF(prohibit_open_surfaces), 117, 1, 1, 0x8067, "Prohibit open surfaces", "iBoolean"),
  // Older records always calculated the specular.
  i4_since(OFF(specular_calculate), 118, 1, 0, 0x801B, "Specular calculate", "iBoolean"),
  i4_since(OFF(shading_noise_reduction), 119, 1, 1, 0x8068, "Shading noise reduction", "iBoolean"),
  i4_since(OFF(receive_object_light), 121, 1, 1, 0x8069, "Recive Object light", "iBoolean"),
  i4_since(OFF(receive_vertex_light), 121, 1, 1, 0x806A, "Recive Vertex light", "iBoolean"),
  i4_since(OFF(receive_particle_light), 121, 1, 1, 0x806B, "Recive Particle light", "iBoolean"),
};
// clang-format on

#undef OFF

namespace {

// Counts stored values, not rows: 49 single rows plus 4 per-layer rows of six make 73.
constexpr int count_settings() {
  int n = 0;
  for (const PlainSettingDesc &d : kPlainSettingTable) n += d.layered ? kSpecularLayers : 1;
  return n;
}

// plain_setting_record_order fills the caller's array without checking its bound, so the build
// must fail when the table and the constant disagree.
static_assert(count_settings() == kPlainSettingCount, "per-layer rows count six times");

// The step between two layers in memory, not in the record: a PLAIN_FP value is a double here
// though it is stored as a float. The default covers PLAIN_I4 and PLAIN_VOLUME_USE.
size_t value_stride(const PlainSettingDesc *desc) {
  switch (desc->type) {
    case PLAIN_FP: return sizeof(double);
    case PLAIN_UV_NAME: return sizeof(char *);
    default: return sizeof(int32_t);
  }
}

// Turns whatever layer is asked for into a usable index: for "Number of beam" -1 gives 0 and 7
// gives 5, while a row without layers gives 0.
int clamp_layer(const PlainSettingDesc *desc, int layer) {
  if (!desc->layered || layer < 0) return 0;
  return layer >= kSpecularLayers ? kSpecularLayers - 1 : layer;
}

}  // namespace

// Walks the table run by run. The first six rows take out[0..5]; the three adjacent layered rows
// then fill out[6..23] with beam count, specular mode and angle control of layer 0, the same three
// of layer 1, and so on. The lone layered name row further down fills six entries in sequence.
void plain_setting_record_order(PlainSettingRef out[kPlainSettingCount]) noexcept {
  int n = 0;
  for (int r = 0; r < kPlainSettingRows;) {
    // A row without layers is a run of one, which lets the same loops handle both kinds.
    int end = r + 1;
    if (kPlainSettingTable[r].layered)
      while (end < kPlainSettingRows && kPlainSettingTable[end].layered) ++end;
    const int layers = kPlainSettingTable[r].layered ? kSpecularLayers : 1;
    for (int layer = 0; layer < layers; ++layer)
      for (int k = r; k < end; ++k) out[n++] = {&kPlainSettingTable[k], layer};
    r = end;
  }
}

void *plain_setting_address(ShaderInstance *inst, const PlainSettingDesc *desc,
                            int layer) noexcept {
  // Offsets are in bytes, hence the char pointer: layer 2 of the beam count lies 2 * 4 = 8 bytes
  // past desc->offset.
  char *base = reinterpret_cast<char *>(inst) + desc->offset;
  return base + value_stride(desc) * static_cast<size_t>(clamp_layer(desc, layer));
}

// Valid only for PLAIN_UV_NAME rows: the others have length_offset 0, which would yield the start
// of the instance. The layer is clamped as for the address, so name and length stay paired.
int32_t *plain_setting_length(ShaderInstance *inst, const PlainSettingDesc *desc,
                              int layer) noexcept {
  char *base = reinterpret_cast<char *>(inst) + desc->length_offset;
  return reinterpret_cast<int32_t *>(base) + clamp_layer(desc, layer);
}

// A double holds every int32_t exactly, so one parameter serves both numeric kinds. Integer
// settings drop the fraction, 2.7 becoming 2, and the value must fit an int32_t, as the conversion
// is undefined otherwise.
void plain_setting_assign(ShaderInstance *inst, const PlainSettingDesc *desc, int layer,
                          double value) noexcept {
  void *at = plain_setting_address(inst, desc, layer);
  switch (desc->type) {
    case PLAIN_FP:
      *static_cast<double *>(at) = value;
      break;
    case PLAIN_UV_NAME:
      // The number is ignored for a name.
      uv_map_name_clear(static_cast<char **>(at), plain_setting_length(inst, desc, layer));
      break;
    default:
      *static_cast<int32_t *>(at) = static_cast<int32_t>(value);
      break;
  }
}

const PlainSettingDesc *plain_setting_find_control(unsigned int control_id) noexcept {
  // Several rows carry 0 because they have no control; without this test a lookup of 0 would
  // return the first of them.
  if (control_id == 0) return nullptr;
  for (const PlainSettingDesc &d : kPlainSettingTable)
    if (d.control_id == control_id) return &d;
  return nullptr;
}
