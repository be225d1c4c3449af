// The rows of the object's plain settings, in record order.
#include "extralight/sorvik_setting_table.h"

namespace {

// Builds an integer row. `since` is the first record version that holds the setting; 100 is the
// default, and the two SSS rows pass 101 so that loading an older record skips them. Save and load
// both walk the table in order, so moving a row changes the record layout.
constexpr SorvikSettingDesc i4(size_t offset, double def, unsigned int control, int since = 100) {
  return {offset, SORVIK_SETTING_I4, static_cast<int16_t>(since), def, control};
}

#define OFF(field) offsetof(ExtraLightObject, field)

}  // namespace

// clang-format off
constexpr SorvikSettingDesc kSorvikSettingTable[kSorvikSettings] = {
  i4(OFF(enable), 1, 0x8006),
  i4(OFF(objectFalloff), 0, 0x8007),
  i4(OFF(objectSampling), 3, 0x800e),
  i4(OFF(objectQuality), 4, 0x8008),
  i4(OFF(objectDiffuse), 1, 0x800b),
  i4(OFF(objectSpecular), 0, 0x800c),
  i4(OFF(objectShadow), 1, 0x800d),
  i4(OFF(vertexFalloff), 0, 0x800f),
  {OFF(vertexDensity), SORVIK_SETTING_FP, 100, 1.0, 0x8010},
  i4(OFF(vertexDiffuse), 1, 0x8013),
  i4(OFF(vertexSpecular), 1, 0x8014),
  i4(OFF(vertexShadow), 1, 0x8015),
  i4(OFF(vertexCaustics), 0, 0x8016),
  i4(OFF(vertexVolumetrics), 0, 0x8017),
  i4(OFF(vertexSSS), 0, 0x8019, 101),
  i4(OFF(particleFalloff), 0, 0x801d),
  i4(OFF(particleDiffuse), 1, 0x8020),
  i4(OFF(particleSpecular), 1, 0x8021),
  i4(OFF(particleShadow), 1, 0x8022),
  i4(OFF(particleCaustics), 0, 0x8023),
  i4(OFF(particleVolumetrics), 0, 0x8024),
  i4(OFF(particleSSS), 0, 0x8026, 101),
};
// clang-format on

#undef OFF

// Adds the row's byte offset to the instance. The caller must cast by the row's type: int32_t for
// an integer row, double for a floating-point one, although the record stores the latter as a
// float.
void *sorvik_setting_address(ExtraLightObject *inst, const SorvikSettingDesc *desc) noexcept {
  return reinterpret_cast<char *>(inst) + desc->offset;
}

const void *sorvik_setting_address(const ExtraLightObject *inst,
                                   const SorvikSettingDesc *desc) noexcept {
  return reinterpret_cast<const char *>(inst) + desc->offset;
}

// Each control appears in one row, so the first match is the only one. 0x8010 finds the vertex
// density; 0x801a, the vertex map pop-up, has no row and gives null.
const SorvikSettingDesc *sorvik_setting_find_control(unsigned int control_id) noexcept {
  for (const SorvikSettingDesc &d : kSorvikSettingTable)
    if (d.control_id == control_id) return &d;
  return nullptr;
}
