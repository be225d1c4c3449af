// The plain-setting table: every stored setting has storage of its own
// inside the settings part of the instance, and every panel control is
// served by one row.
#include "shader/settings/plain_setting_table.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// Bytes that one value of this row occupies in the instance. Types other than the two named ones
// count as an int32_t. A UV name counts as its pointer alone, since the length is a separate field
// that the test claims on its own.
size_t value_size(const PlainSettingDesc *d) {
  switch (d->type) {
    case PLAIN_FP: return sizeof(double);
    case PLAIN_UV_NAME: return sizeof(char *);
    default: return sizeof(int32_t);
  }
}

TEST(PlainSettingTable, EverySettingHasStorageOfItsOwnBeforeTheWorkingFields) {
  PlainSettingRef order[kPlainSettingCount];
  plain_setting_record_order(order);
  ShaderInstance inst{};
  const char *base = reinterpret_cast<const char *>(&inst);
  // Settings must end at or before this field's offset, where the working fields begin.
  const size_t settings_end = offsetof(ShaderInstance, lights_gathered);
  std::set<size_t> bytes;
  for (const PlainSettingRef &ref : order) {
    SCOPED_TRACE(testing::Message() << "offset " << ref.desc->offset << " layer " << ref.layer);
    const size_t at = static_cast<size_t>(
        static_cast<const char *>(plain_setting_address(&inst, ref.desc, ref.layer)) - base);
    ASSERT_LE(at + value_size(ref.desc), settings_end);
    // Inserting an offset a second time returns false, so two settings that share even one byte
    // fail here.
    for (size_t b = at; b < at + value_size(ref.desc); ++b) EXPECT_TRUE(bytes.insert(b).second);
    if (ref.desc->type == PLAIN_UV_NAME) {
      const size_t length = static_cast<size_t>(
          reinterpret_cast<const char *>(plain_setting_length(&inst, ref.desc, ref.layer)) - base);
      for (size_t b = length; b < length + sizeof(int32_t); ++b)
        EXPECT_TRUE(bytes.insert(b).second);
    }
  }
}

TEST(PlainSettingTable, ControlsAreDistinctAndLabelledRowsAreFoundByTheirControl) {
  std::set<unsigned int> controls;
  for (const PlainSettingDesc &d : kPlainSettingTable) {
    // Zero means that the row has no panel control. Several rows may carry it, so they skip the
    // uniqueness check.
    if (d.control_id == 0) {
      EXPECT_EQ(d.label, nullptr);
      continue;
    }
    EXPECT_TRUE(controls.insert(d.control_id).second) << std::hex << d.control_id;
    EXPECT_EQ(plain_setting_find_control(d.control_id), &d) << std::hex << d.control_id;
    EXPECT_EQ(d.label == nullptr, d.panel_class == nullptr) << std::hex << d.control_id;
  }
  // Zero must not match one of the rows without a control.
  EXPECT_EQ(plain_setting_find_control(0), nullptr);
}

}  // namespace
