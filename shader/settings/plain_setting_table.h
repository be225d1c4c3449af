// One table describing the shader's plain (non-enveloped) settings.
//
// A row describes one setting: where it lives in the instance, how it is
// stored, the first record version that holds it and the value a record
// older than that gives it, its default, and the panel control that shows
// it (identifier, label, class, range). The rows are in record order; they
// drive the defaults of a new instance, save, load and the panel's control
// list, get, set and ranges. A run of
// adjacent per-layer rows is stored layer by layer (layer 1 of each row,
// then layer 2 of each, ...). What no row can say stays explicit code in
// the loader: the two switches that "Collection mode" replaced, the
// reserved words of records before 110, and the volumetric textures'
// existence flags, which belong to the textures rather than to a setting.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "shader/core/shader_instance.h"

enum PlainType : uint8_t {
  PLAIN_I4,          // int32_t
  PLAIN_FP,          // double, stored narrowed to a float
  PLAIN_UV_NAME,     // owned char * with its int32_t length; stored length, then the name
  PLAIN_VOLUME_USE,  // int32_t use flag, stored with its slot's existence flag after it
};

// What a record older than a row's first version gives the setting.
enum PlainOldForm : uint8_t {
  PLAIN_OLD_VALUE,     // the row's `before` value
  PLAIN_OLD_KEPT,      // nothing: the instance keeps what it holds
  PLAIN_OLD_SWITCHES,  // two stored switches, converted (see the loader)
};

struct PlainSettingDesc {
  size_t offset;          // of the value (layer 1's for per-layer rows)
  size_t length_offset;   // PLAIN_UV_NAME: of the length (layer 1's)
  uint8_t type;           // PlainType
  uint8_t layered;
  uint8_t old_form;       // PlainOldForm
  uint8_t has_default;    // 0: create leaves it as allocated (zero, no name)
  int8_t volume_slot;     // PLAIN_VOLUME_USE: the VolumeSlot; else -1
  int16_t since;          // first record version that holds it
  double before;          // its value in older records (and layers 2-6 before 113)
  double def;
  unsigned int control_id;  // the panel's control; 0 for none
  const char *label;        // the control's label; null for a control the panel lays out itself
  const char *panel_class;  // the control's class ("iPopChoice", "integer", ...)
  uint8_t has_panel_range;
  double panel_min, panel_max, panel_step;
};

// Records before this version hold layer 1 of the per-layer settings only.
constexpr int kPlainLayersSince = 113;

constexpr int kPlainSettingRows = 53;
// Per-layer rows count six times.
constexpr int kPlainSettingCount = 73;

extern const PlainSettingDesc kPlainSettingTable[kPlainSettingRows];

// One stored plain setting: a row and, for per-layer rows, the layer 0..5.
struct PlainSettingRef {
  const PlainSettingDesc *desc;
  int layer;
};

// All plain settings in record order.
void plain_setting_record_order(PlainSettingRef out[kPlainSettingCount]) noexcept;

// The address of a setting's value: int32_t for PLAIN_I4 and
// PLAIN_VOLUME_USE, double for PLAIN_FP, char * for PLAIN_UV_NAME.
void *plain_setting_address(ShaderInstance *inst, const PlainSettingDesc *desc,
                            int layer) noexcept;
// PLAIN_UV_NAME: the address of the name's length.
int32_t *plain_setting_length(ShaderInstance *inst, const PlainSettingDesc *desc,
                              int layer) noexcept;
// Gives a setting a value (numeric types; a UV name is cleared).
void plain_setting_assign(ShaderInstance *inst, const PlainSettingDesc *desc, int layer,
                          double value) noexcept;
// The row of a panel control, or null.
const PlainSettingDesc *plain_setting_find_control(unsigned int control_id) noexcept;
