// One table describing the "ZEL_Sorvik" object's plain (non-enveloped)
// settings.
//
// A row gives the setting's place in the instance, how it is stored, the
// first record version that holds it, its default and the panel control
// that shows it. The rows are in record order; they drive the defaults of a
// new instance, save, load and the panel's get and set. A record older than
// a row's first version leaves the instance's value as it is. The
// vertex-map name, stored after the rows, is not a row: it is owned text
// shown through a pop-up of the scene's maps.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "extralight/extra_light_object.h"

enum SorvikSettingType : uint8_t {
  SORVIK_SETTING_I4,  // int32_t
  SORVIK_SETTING_FP,  // double, stored narrowed to a float
};

struct SorvikSettingDesc {
  size_t offset;
  uint8_t type;             // SorvikSettingType
  int16_t since;            // first record version that holds it
  double def;
  unsigned int control_id;  // the panel's control
};

constexpr int kSorvikSettings = 22;

extern const SorvikSettingDesc kSorvikSettingTable[kSorvikSettings];

// The address of a setting's value: int32_t or double by its type.
void *sorvik_setting_address(ExtraLightObject *inst, const SorvikSettingDesc *desc) noexcept;
const void *sorvik_setting_address(const ExtraLightObject *inst,
                                   const SorvikSettingDesc *desc) noexcept;
// The row of a panel control, or null.
const SorvikSettingDesc *sorvik_setting_find_control(unsigned int control_id) noexcept;
