/*
 * Compares the gradient input tables declared by the ui header with expected counts, end entries,
 * ranges and item kinds, without needing a host or an instance.
 */
#include "shader/ui/gradient_inputs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

struct SetCase {
  int volume, set, count;
  const char *last;
};

TEST(GradientInputs, EachSetOffersItsInputsInListOrder) {
  const SetCase cases[] = {
      {0, 0, 18, "Weight Map"},          {0, 1, 19, "Weight Map"},
      {0, 2, 20, "Weight Map"},          {0, 3, 21, "Weight Map"},
      {1, 0, 25, "Surface Glossiness"},  {1, 1, 26, "Color-Texture Alfa"},
  };
  // Each list must end exactly at its count: the last index gives the named entry and the next one
  // gives null.
  for (const SetCase &c : cases) {
    SCOPED_TRACE(std::to_string(c.volume) + "/" + std::to_string(c.set));
    EXPECT_EQ(gradient_inputs_count(c.volume, c.set), c.count);
    const HostGradParamDesc *last = gradient_inputs_descriptor(c.volume, c.set, c.count - 1);
    ASSERT_NE(last, nullptr);
    EXPECT_STREQ(last->name, c.last);
    EXPECT_EQ(gradient_inputs_descriptor(c.volume, c.set, c.count), nullptr);
  }
  EXPECT_STREQ(gradient_inputs_descriptor(0, 3, 19)->name, "Specular Level");
  EXPECT_STREQ(gradient_inputs_descriptor(0, 0, 16)->name, "Light - Z_Axis Angle");
  // An unknown set counts as empty, and a negative set yields no descriptor.
  EXPECT_EQ(gradient_inputs_count(0, 4), 0);
  EXPECT_EQ(gradient_inputs_descriptor(0, -1, 0), nullptr);
}

TEST(GradientInputs, DescriptorsCarryTheirKindsFlagsAndItems) {
  const HostGradParamDesc &weight = kSurfaceGradientInputTable[kSurfaceGradientInputs - 1];
  EXPECT_EQ(weight.start, -1);
  EXPECT_EQ(weight.type, 4);
  EXPECT_EQ(weight.itemType, 4);
  const HostGradParamDesc &camera = kVolumeGradientInputTable[0];
  EXPECT_STREQ(camera.name, "Distance to Camera");
  EXPECT_EQ(camera.flags, 20);
  EXPECT_EQ(camera.itemType, 2);
  // Index 13 is an angle that ends at a quarter turn; pi / 2 is computed, so it is compared with a
  // tolerance, unlike the whole numbers around it.
  EXPECT_NEAR(kSurfaceGradientInputTable[13].end, 3.14159265358979323846 / 2, 1e-15);
  EXPECT_EQ(kVolumeGradientInputTable[23].end, 3);  // "Surface Eta"
}

}  // namespace
