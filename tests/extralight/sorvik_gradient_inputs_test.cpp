/*
 * Checks the gradient inputs of an extra light against distances worked out by hand. The fixture
 * places two objects and a camera at known positions, and each test creates an instance for
 * "Lamp". The evaluation tests then call init, evaluate and cleanup directly, in that order: init
 * fixes the item and the time, and its data must go to the other two calls. The remaining tests
 * look at the offered input lists and at the bounding-box answer.
 */
#include "extralight/sorvik_gradient_inputs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "refhost/texture/texture_context.h"
#include "tests/extralight/sorvik_test_host.h"

namespace {

using zeltest::SorvikHost;

class SorvikGradientInputs : public SorvikHost {
 protected:
  void SetUp() override {
    SorvikHost::SetUp();
    // Added before "Lamp" so that it is the scene's first object, the one measured from when there
    // is no own item.
    zeltest::sorvik_add_object(scene_, "Other", {{0, 0, 0}}, {9, 9, 9});
    zeltest::sorvik_add_object(scene_, "Lamp", {{-1, 0, 0}, {3, 2, 1}}, {1, 2, 3});
    refhost::Camera cam;
    cam.item.type = refhost::ItemType::Camera;
    cam.item.name = "Camera";
    cam.item.position[2].value = -4;
    scene_.cameras.push_back(cam);
    use_scene();
  }
};

TEST_F(SorvikGradientInputs, TheContextsOfferFiveAndNineInputs) {
  ExtraLightObject *inst = create(item("Lamp"));
  auto vertex = refhost::texture_context_get(inst->vertexColorContext);
  auto particle = refhost::texture_context_get(inst->particleColorContext);
  ASSERT_TRUE(vertex && particle);
  EXPECT_EQ(vertex->input_count(), 5);
  ASSERT_EQ(particle->input_count(), 9);
  EXPECT_STREQ(particle->input(5)->name, "Paticle Age");
  EXPECT_EQ(particle->input(0)->itemType, 2);
  EXPECT_EQ(particle->input(8)->end, 30.0);
  EXPECT_EQ(particle->input(4)->flags, 4);
  EXPECT_EQ(particle->user_data(), &inst->textureUserData);
}

TEST_F(SorvikGradientInputs, InputsMeasureFromTheirItemAndReadTheParticle) {
  ExtraLightObject *inst = create(item("Lamp"));
  LWMicropol mp{};
  // Lies (3, 4, 0) from "Lamp", so the distance is 5 and the axis inputs read 3, 4 and 0.
  mp.wPos[0] = 4;
  mp.wPos[1] = 6;
  mp.wPos[2] = 3;
  double particle[3] = {2.5, 0.75, 0.125};
  mp.context = particle;
  struct Case {
    int input;
    double expected;
  } cases[] = {
      {0, std::sqrt(16.0 + 36.0 + 49.0)},  // the camera at (0, 0, -4)
      {1, 5.0},                             // the object at (1, 2, 3)
      {2, 3.0}, {3, 4.0}, {4, 0.0},
      {5, 2.5}, {6, 0.75}, {7, 0.125},
      {8, 1.5},  // the time
      {9, 0.0},  // no such input
  };
  for (const Case &c : cases) {
    void *data = sorvik_gradient_input_init(&inst->textureUserData, nullptr, c.input, 1.5);
    ASSERT_NE(data, nullptr);
    EXPECT_NEAR(sorvik_gradient_input_evaluate(&inst->textureUserData, data, c.input, &mp),
                c.expected, 1e-12)
        << c.input;
    sorvik_gradient_input_cleanup(&inst->textureUserData, data, c.input);
  }
  // Without a particle the particle inputs read 0; without an own item the
  // object inputs measure from the scene's first object.
  mp.context = nullptr;
  // Null user data leaves no own item, so the distance runs to "Other" at (9, 9, 9): offsets of 5,
  // 3 and 6.
  void *data = sorvik_gradient_input_init(nullptr, nullptr, 1, 0.0);
  EXPECT_NEAR(sorvik_gradient_input_evaluate(nullptr, data, 1, &mp), std::sqrt(25.0 + 9.0 + 36.0), 1e-12);
  EXPECT_EQ(sorvik_gradient_input_evaluate(nullptr, data, 5, &mp), 0.0);
  sorvik_gradient_input_cleanup(nullptr, data, 1);
}

// An item picked in the gradient editor wins over the defaults.
TEST_F(SorvikGradientInputs, APickedItemIsMeasuredFrom) {
  ExtraLightObject *inst = create(item("Lamp"));
  LWMicropol mp{};
  // Differs from "Other" only by 4 in z, while "Lamp" is about 10.8 away, so measuring from the
  // wrong item fails the test.
  mp.wPos[0] = 9;
  mp.wPos[1] = 9;
  mp.wPos[2] = 5;
  // A copy, because the shared table's entry must keep its own item.
  HostGradParamDesc chosen = kSorvikGradientInputTable[1];  // "Distance to Object"
  chosen.item = item("Other");
  void *data = sorvik_gradient_input_init(&inst->textureUserData, &chosen, 1, 0.0);
  ASSERT_NE(data, nullptr);
  EXPECT_NEAR(sorvik_gradient_input_evaluate(&inst->textureUserData, data, 1, &mp), 4.0, 1e-12);
  sorvik_gradient_input_cleanup(&inst->textureUserData, data, 1);
}

TEST_F(SorvikGradientInputs, TheBoundingBoxAnswerNeedsRequestTwoAndAnItem) {
  ExtraLightObject *inst = create(item("Lamp"));
  double box[6] = {0, 0, 0, 0, 0, 0};
  EXPECT_EQ(sorvik_bounding_box_answer(&inst->textureUserData, 1, box), 0);
  EXPECT_EQ(sorvik_bounding_box_answer(nullptr, 2, box), 0);
  ASSERT_EQ(sorvik_bounding_box_answer(&inst->textureUserData, 2, box), 1);
  // Low and high bound per axis of the points (-1, 0, 0) and (3, 2, 1), without the object's
  // position (1, 2, 3) added.
  const double expected[6] = {-1, 3, 0, 2, 0, 1};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(box[k], expected[k]) << k;
}

}  // namespace
