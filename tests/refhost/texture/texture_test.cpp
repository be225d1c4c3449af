/*
 * Tests the reference host's layered textures from evaluation through copying and threading to
 * saving and loading. The fixtures build on each other: the base installs the services and a
 * context whose owner counts prepared frame records, the next adds a four-colour image, and the
 * last adds a three-layer texture and a point-by-point comparison. A typical test makes a texture,
 * adds layers, calls newTime to prepare a frame, evaluates sample points and calls cleanup.
 * Textures are kept in a list that TearDown destroys before the context, after which the owner
 * must have no live frame records left.
 */
#include "refhost/texture/texture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "host/item_info.h"
#include "host/service_names.h"
#include "refhost/image/image_list_service.h"
#include "refhost/io/binary_state.h"
#include "refhost/io/load_reader.h"
#include "refhost/io/save_writer.h"
#include "refhost/io/text_state.h"
#include "refhost/services/service_registry.h"
#include "refhost/texture/texture_layer_tags.h"
#include "refhost/texture/texture_service.h"
#include "tests/support/gradient_test_context.h"

namespace {

using zel_test::GradientTestOwner;

// Puts the same position in object and world space and zeroes the rest, so the results do not
// depend on which of the two spaces a layer reads.
LWMicropol point_at(double x, double y, double z) {
  LWMicropol mp{};
  mp.oPos[0] = x;
  mp.oPos[1] = y;
  mp.oPos[2] = z;
  mp.wPos[0] = x;
  mp.wPos[1] = y;
  mp.wPos[2] = z;
  return mp;
}

// A 4 x 4 image whose quadrants are red (top left), green (top right),
// blue (bottom left) and white (bottom right).
refhost::ImageRGB quadrant_image() {
  refhost::ImageRGB image;
  image.width = image.height = 4;
  image.rgb.resize(4 * 4 * 3);
  const float colours[4][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}};
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      // Integer division turns the pixel position into a quadrant number. Pixel (3, 1) gives (1 /
      // 2) * 2 + 3 / 2 = 1, which is green.
      const float *c = colours[(y / 2) * 2 + x / 2];
      float *p = image.pixel(x, y);
      p[0] = c[0];
      p[1] = c[1];
      p[2] = c[2];
    }
  return image;
}

// Tests register the textures they create, either through make or by adding them to the list
// themselves, so that TearDown can release them.
class TextureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    refhost::texture_services_install();
    refhost::image_services_install();
    refhost::ServiceRegistry::instance().enable_all();
    tf = static_cast<const HostTextureFuncs *>(
        refhost::ServiceRegistry::instance().find(HOST_TEXTUREFUNCS));
    ASSERT_NE(tf, nullptr);
    context = zel_test::gradient_test_context(tf, &owner);
  }
  void TearDown() override {
    // Textures go before the context, and the record count is checked last because destroying a
    // texture that is still prepared releases its frame too.
    for (HostTextureID t : textures) tf->destroy(t);
    tf->contextDestroy(context);
    EXPECT_EQ(owner.live_frames, 0) << "every prepared frame record is released";
  }

  // Adds the handle to the list for TearDown. A test that destroys such a texture itself must also
  // take it off the list, or it would be destroyed twice.
  HostTextureID make(int return_type, void *user_data = nullptr) {
    HostTextureID t = tf->create(return_type, "Test", context, user_data);
    textures.push_back(t);
    return t;
  }

  // Relies on a new procedural layer being a checker of unit cells. A null colour leaves the
  // layer's default colour in place. The parameters are checked with EXPECT because a fatal ASSERT
  // cannot be used in a function that returns a value.
  HostTLayerID add_checker(HostTextureID t, double value, const double colour[3], double opacity) {
    HostTLayerID layer = tf->layerAdd(t, HOST_TLT_PROC);
    EXPECT_TRUE(tf->setParam(layer, REFHOST_TXTAG_VALUE, &value));
    if (colour) {
      EXPECT_TRUE(tf->setParam(layer, REFHOST_TXTAG_COLOR, colour));
    }
    EXPECT_TRUE(tf->setParam(layer, REFHOST_TXTAG_OPACITY, &opacity));
    return layer;
  }

  HostTLayerID add_gradient(HostTextureID t, int input, std::vector<RefhostGradKey> keys) {
    HostTLayerID layer = tf->layerAdd(t, HOST_TLT_GRAD);
    EXPECT_TRUE(tf->setParam(layer, REFHOST_TXTAG_GRAD_INPUT, &input));
    // Points into the local vector, which is gone once this function returns. The layer therefore
    // has to take its own copy of the keys during setParam.
    RefhostGradKeys k{static_cast<int>(keys.size()), keys.data()};
    EXPECT_TRUE(tf->setParam(layer, REFHOST_TXTAG_GRAD_KEYS, &k));
    return layer;
  }

  // Uses size 2 on each axis, so the image spans -1 to 1 around the origin. A null image is
  // accepted and later reads as black.
  HostTLayerID add_image(HostTextureID t, HostImageID image, int wrap) {
    HostTLayerID layer = tf->layerAdd(t, HOST_TLT_IMAGE);
    const double size[3] = {2.0, 2.0, 2.0};
    EXPECT_TRUE(tf->setParam(layer, HOST_TXTAG_IMAGE, &image));
    EXPECT_TRUE(tf->setParam(layer, REFHOST_TXTAG_SIZE, size));
    EXPECT_TRUE(tf->setParam(layer, REFHOST_TXTAG_WRAP, &wrap));
    return layer;
  }

  double eval(HostTextureID t, double x, double y, double z, double rgb[3] = nullptr) {
    LWMicropol mp = point_at(x, y, z);
    // Gives evaluate a place to write the colour when the caller wants just the returned value.
    double scratch[3];
    return tf->evaluate(t, &mp, rgb ? rgb : scratch);
  }

  const HostTextureFuncs *tf = nullptr;
  GradientTestOwner owner;
  HostTxtrContextID context = nullptr;
  std::vector<HostTextureID> textures;
};

// A checkerboard of unit cells: (0.5, 0.5, 0.5) is on, (1.5, 0.5, 0.5) off.
TEST_F(TextureTest, LayersBlendInOrderByCoverageFromZero) {
  struct Layer {
    double value, opacity;
    int enabled;
  };
  // Each layer mixes its value over the result so far, weighted by its coverage times its opacity.
  // For the fourth case that is 1.0 * 0.5 + 0.2 * 0.5 = 0.6. Off the checker's cells the coverage
  // is 0, so the base value 0 comes through.
  struct Case {
    const char *what;
    std::vector<Layer> layers;
    double on, off;
  } cases[] = {
      {"no layers give the base value", {}, 0.0, 0.0},
      {"one full layer", {{0.8, 1.0, 1}}, 0.8, 0.0},
      {"half opacity over the base", {{1.0, 0.5, 1}}, 0.5, 0.0},
      {"second layer blends over the first", {{1.0, 1.0, 1}, {0.2, 0.5, 1}}, 0.6, 0.0},
      {"a disabled layer counts for nothing", {{0.4, 1.0, 1}, {1.0, 1.0, 0}}, 0.4, 0.0},
  };
  for (const auto &c : cases) {
    HostTextureID t = make(HOST_TRT_PERCENT);
    for (const Layer &l : c.layers) {
      HostTLayerID layer = add_checker(t, l.value, nullptr, l.opacity);
      ASSERT_TRUE(tf->setParam(layer, REFHOST_TXTAG_ENABLED, &l.enabled));
    }
    EXPECT_NEAR(eval(t, 0.5, 0.5, 0.5), c.on, 1e-12) << c.what;
    EXPECT_NEAR(eval(t, 1.5, 0.5, 0.5), c.off, 1e-12) << c.what;
  }
}

TEST_F(TextureTest, ColourTextureReturnsCoverageAndWritesTheBlendedColour) {
  HostTextureID t = make(HOST_TRT_COLOR);
  const double red[3] = {1, 0, 0}, blue[3] = {0, 0, 1};
  add_checker(t, 1.0, red, 1.0);
  add_checker(t, 1.0, blue, 0.25);
  double rgb[3];
  // The full red layer already brings the coverage to 1, and blue at a quarter keeps it there. The
  // colour becomes three quarters red and one quarter blue.
  EXPECT_DOUBLE_EQ(eval(t, 0.5, 0.5, 0.5, rgb), 1.0);
  EXPECT_DOUBLE_EQ(rgb[0], 0.75);
  EXPECT_DOUBLE_EQ(rgb[1], 0.0);
  EXPECT_DOUBLE_EQ(rgb[2], 0.25);
  // The cell number has to be rounded down. With x = -0.5 that gives cell -1, which is off;
  // cutting towards zero would give cell 0 and wrongly read as on.
  EXPECT_DOUBLE_EQ(eval(t, -0.5, 0.5, 0.5, rgb), 0.0);
  EXPECT_DOUBLE_EQ(rgb[0] + rgb[1] + rgb[2], 0.0);
}

TEST_F(TextureTest, CheckerCellsFollowSizeAndCentre) {
  HostTextureID t = make(HOST_TRT_SCALAR);
  HostTLayerID layer = add_checker(t, 1.0, nullptr, 1.0);
  const double size[3] = {2.0, 2.0, 2.0}, centre[3] = {1.0, 0.0, 0.0};
  ASSERT_TRUE(tf->setParam(layer, REFHOST_TXTAG_SIZE, size));
  ASSERT_TRUE(tf->setParam(layer, REFHOST_TXTAG_CENTER, centre));
  EXPECT_EQ(eval(t, 2.5, 0.5, 0.5), 1.0);   // (0.75, 0.25, 0.25) in cells
  EXPECT_EQ(eval(t, 0.5, 0.5, 0.5), 0.0);   // (-0.25, ...): the neighbour cell
  // (3.5 - 1) / 2 = 1.25, one cell further along x than the first point, so it is off.
  EXPECT_EQ(eval(t, 3.5, 0.5, 0.5), 0.0);
}

TEST_F(TextureTest, ValueNoiseStaysInRangeRepeatsAndVaries) {
  HostTextureID t = make(HOST_TRT_SCALAR);
  HostTLayerID layer = add_checker(t, 1.0, nullptr, 1.0);
  const int noise = REFHOST_TXPROC_NOISE;
  ASSERT_TRUE(tf->setParam(layer, REFHOST_TXTAG_PROC_PATTERN, &noise));
  // Start at opposite ends of the range, so the first sample replaces both unless it lies at an
  // end itself.
  double lo = 1.0, hi = 0.0;
  for (int i = 0; i < 200; ++i) {
    // The uneven steps land at different places inside the cells, and y and z also run through
    // negative values.
    const double x = i * 0.173, y = i * 0.057 - 3.0, z = 1.0 - i * 0.031;
    const double v = eval(t, x, y, z);
    ASSERT_GE(v, 0.0);
    ASSERT_LE(v, 1.0);
    // Compared without a tolerance: evaluating the same point twice must give exactly the same
    // number.
    EXPECT_EQ(v, eval(t, x, y, z));
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  // Guards against noise that is constant or nearly so, which would pass the range and repeat
  // checks above.
  EXPECT_GT(hi - lo, 0.3);
  // 1e300 does not fit any built-in integer type, so a plain conversion to a cell number would be
  // undefined behaviour.
  EXPECT_EQ(eval(t, 1e300, 0.0, 0.0), 0.0);  // far out: defined, not garbage
}

TEST_F(TextureTest, GradientReadsTheContextInputAtTheSample) {
  // The test context's inputs evaluate to their own index.
  const std::vector<RefhostGradKey> ramp = {{0.0, {0, 0, 0}}, {4.0, {1, 2, 3}}};
  // The keys span 1 to 2, so input values 0 and 3 fall outside on either side and must take the
  // nearest key's colour.
  const std::vector<RefhostGradKey> narrow = {{1.0, {0.2, 0, 0}}, {2.0, {0.4, 0, 0}}};
  struct Case {
    const char *what;
    int input;
    const std::vector<RefhostGradKey> *keys;
    // A percent texture takes the first colour component of a gradient, not its luminance. Input 1
    // lies a quarter of the way from 0 to 4, so the first component goes from 0 to 0.25.
    double expected;
  } cases[] = {
      {"input 0 at the first key", 0, &ramp, 0.0},
      {"input 1 a quarter along", 1, &ramp, 0.25},
      {"input 3 three quarters along", 3, &ramp, 0.75},
      {"an input the context lacks reads 0", 7, &ramp, 0.0},
      {"below the first key holds it", 0, &narrow, 0.2},
      {"above the last key holds it", 3, &narrow, 0.4},
      {"between keys", 1, &narrow, 0.2},
  };
  for (const auto &c : cases) {
    HostTextureID t = make(HOST_TRT_PERCENT);
    add_gradient(t, c.input, *c.keys);
    tf->newTime(t, 0.0, 0);
    EXPECT_NEAR(eval(t, 0, 0, 0), c.expected, 1e-12) << c.what;
    tf->cleanup(t);
  }
  HostTextureID colour = make(HOST_TRT_COLOR);
  add_gradient(colour, 2, ramp);
  double rgb[3];
  EXPECT_EQ(eval(colour, 0, 0, 0, rgb), 1.0);
  // Input 2 is halfway along the ramp, so the last key's colour (1, 2, 3) is halved. The third
  // channel stays at 1.5, so gradient colours are not clamped to 1.
  EXPECT_DOUBLE_EQ(rgb[0], 0.5);
  EXPECT_DOUBLE_EQ(rgb[1], 1.0);
  EXPECT_DOUBLE_EQ(rgb[2], 1.5);
}

TEST_F(TextureTest, NewTimePreparesEachGradientLayerAndReleasesTheLastFrame) {
  HostTextureID t = make(HOST_TRT_SCALAR);
  add_gradient(t, 1, {{0.0, {0, 0, 0}}});
  add_checker(t, 1.0, nullptr, 1.0);
  add_gradient(t, 2, {{0.0, {0, 0, 0}}});
  add_gradient(t, 9, {{0.0, {0, 0, 0}}});  // not in the context: never prepared
  tf->newTime(t, 0.5, 12);
  // Two of the four layers are prepared: the gradients on inputs 1 and 2. The checker has no input
  // to prepare.
  EXPECT_EQ(owner.inits, 2);
  EXPECT_EQ(owner.init_times, (std::vector<double>{0.5, 0.5}));
  tf->newTime(t, 1.0, 24);
  EXPECT_EQ(owner.inits, 4);
  // The second newTime released the two records of the first frame and made two new ones, so four
  // were made, two are released and two are live.
  EXPECT_EQ(owner.cleanups, 2);
  tf->cleanup(t);
  EXPECT_EQ(owner.cleanups, 4);
  tf->cleanup(t);  // nothing left to release
  EXPECT_EQ(owner.cleanups, 4);
  tf->newTime(t, 2.0, 48);
  // Destroying a prepared texture releases its frame (checked in TearDown).
}

// The texture's own user data replaces the owner given with the context, so the counts go up in
// other and stay at 0 in owner.
TEST_F(TextureTest, GradientFunctionsGetTheTextureUserDataBeforeTheContexts) {
  GradientTestOwner other;
  HostTextureID t = make(HOST_TRT_SCALAR, &other);
  add_gradient(t, 0, {{0.0, {0, 0, 0}}});
  tf->newTime(t, 0.0, 0);
  EXPECT_EQ(other.inits, 1);
  EXPECT_EQ(owner.inits, 0);
  // Needed before the test ends: other is a local variable, while the texture lives on until
  // TearDown, where a late release would reach a dead object.
  tf->cleanup(t);
  EXPECT_EQ(other.live_frames, 0);
}

class ImageLayerTest : public TextureTest {
 protected:
  void SetUp() override {
    // Has to come first, since it installs the image services used below.
    TextureTest::SetUp();
    // A name of its own for every test: scene records find images by name.
    static int serial = 0;
    // The library lasts longer than one test and this fixture never removes its images, so a fixed
    // name would be added again and again.
    image = refhost::ImageLibrary::instance().add(
        "texture_test_quadrants_" + std::to_string(++serial), quadrant_image());
    ASSERT_NE(image, nullptr);
  }
  HostImageID image = nullptr;
};

TEST_F(ImageLayerTest, PlanarProjectionAlongZWithEachWrapMode) {
  // Size 2 around the origin: x -1..1 spans u 0..1, y 1..-1 spans v 0..1.
  struct Case {
    const char *what;
    int wrap;
    double x, y;
    double rgb[3];
  } cases[] = {
      {"top left", REFHOST_TXWRAP_REPEAT, -0.5, 0.5, {1, 0, 0}},
      {"top right", REFHOST_TXWRAP_REPEAT, 0.5, 0.5, {0, 1, 0}},
      {"bottom left", REFHOST_TXWRAP_REPEAT, -0.5, -0.5, {0, 0, 1}},
      {"bottom right", REFHOST_TXWRAP_REPEAT, 0.5, -0.5, {1, 1, 1}},
      {"repeat past the right edge", REFHOST_TXWRAP_REPEAT, 1.5, 0.5, {1, 0, 0}},
      {"clamped past the right edge", REFHOST_TXWRAP_EDGE, 1.5, 0.5, {0, 1, 0}},
      {"black past the right edge", REFHOST_TXWRAP_BLACK, 1.5, 0.5, {0, 0, 0}},
  };
  // The position maps to u = (x + 1) / 2 and v = (1 - y) / 2. For x = 1.5 that gives u = 1.25:
  // repeat wraps it to 0.25, which is red, edge holds the last column, which is green, and black
  // leaves the image. The points inside the image are quadrant centres, away from any change of
  // colour.
  for (const auto &c : cases) {
    HostTextureID t = make(HOST_TRT_COLOR);
    add_image(t, image, c.wrap);
    tf->newTime(t, 0.0, 0);
    double rgb[3];
    // Coverage is 1 even where the wrap mode gives black, so the layer hides what lies below it
    // there. The z of 0.3 has no effect, since the projection runs along z.
    EXPECT_EQ(eval(t, c.x, c.y, 0.3, rgb), 1.0) << c.what;
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(rgb[i], c.rgb[i], 1e-6) << c.what << " channel " << i;
  }
}

TEST_F(ImageLayerTest, ScalarTexturesReadLuminanceAndMissingImagesAreBlack) {
  HostTextureID t = make(HOST_TRT_PERCENT);
  add_image(t, image, REFHOST_TXWRAP_REPEAT);
  // 0.7152 is the weight of green in Rec. 709 luminance. The three weights add up to 1, as the
  // white sample shows.
  EXPECT_NEAR(eval(t, 0.5, 0.5, 0.0), 0.7152, 1e-6);  // green
  EXPECT_NEAR(eval(t, 0.5, -0.5, 0.0), 1.0, 1e-6);    // white

  HostTextureID none = make(HOST_TRT_COLOR);
  // The image layer goes in first, so the checker lies over it.
  add_image(none, nullptr, REFHOST_TXWRAP_REPEAT);
  add_checker(none, 1.0, nullptr, 1.0);
  double rgb[3];
  // Off the checker's cells the image layer shows, which without an image
  // is black at full coverage.
  EXPECT_EQ(eval(none, -0.5, 0.5, 0.5, rgb), 1.0);
  EXPECT_EQ(rgb[0] + rgb[1] + rgb[2], 0.0);

  // Without the image list service the image reads black.
  refhost::ServiceRegistry::instance().set_enabled(HOST_IMAGELIST, false);
  HostTextureID cut = make(HOST_TRT_COLOR);
  add_image(cut, image, REFHOST_TXWRAP_REPEAT);
  tf->newTime(cut, 0.0, 0);
  EXPECT_EQ(eval(cut, -0.5, 0.5, 0.0, rgb), 1.0);
  EXPECT_EQ(rgb[0] + rgb[1] + rgb[2], 0.0);
  // Put back because the registry is shared with whatever runs next.
  refhost::ServiceRegistry::instance().set_enabled(HOST_IMAGELIST, true);
}

TEST_F(TextureTest, LayerIterationTypesAndParameterChecks) {
  HostTextureID t = make(HOST_TRT_COLOR);
  EXPECT_EQ(tf->firstLayer(t), nullptr);
  EXPECT_EQ(tf->lastLayer(t), nullptr);
  HostTLayerID a = tf->layerAdd(t, HOST_TLT_IMAGE);
  HostTLayerID b = tf->layerAdd(t, HOST_TLT_PROC);
  HostTLayerID c = tf->layerAdd(t, HOST_TLT_GRAD);
  // An unknown layer type gives null and adds nothing, as the iteration below confirms by ending
  // at the third layer.
  EXPECT_EQ(tf->layerAdd(t, 3), nullptr);
  EXPECT_EQ(tf->firstLayer(t), a);
  EXPECT_EQ(tf->nextLayer(t, a), b);
  EXPECT_EQ(tf->nextLayer(t, b), c);
  EXPECT_EQ(tf->nextLayer(t, c), nullptr);
  EXPECT_EQ(tf->lastLayer(t), c);
  EXPECT_EQ(tf->layerType(a), HOST_TLT_IMAGE);
  EXPECT_EQ(tf->layerType(b), HOST_TLT_PROC);
  EXPECT_EQ(tf->layerType(c), HOST_TLT_GRAD);

  HostImageID img = nullptr;
  // A new image layer has the parameter but no image yet, so the read succeeds and gives null. The
  // other two layer types lack the parameter, and the calls on them return 0.
  EXPECT_EQ(tf->getParam(a, HOST_TXTAG_IMAGE, &img), 1);
  EXPECT_EQ(img, nullptr);
  EXPECT_EQ(tf->getParam(b, HOST_TXTAG_IMAGE, &img), 0);
  EXPECT_EQ(tf->setParam(c, HOST_TXTAG_IMAGE, &img), 0);
  // Out-of-range values are refused with 0: opacity above 1 here, then an axis number past the
  // last axis and an unknown pattern.
  const double too_opaque = 1.5;
  EXPECT_EQ(tf->setParam(b, REFHOST_TXTAG_OPACITY, &too_opaque), 0);
  const int axis = 3, pattern = 9;
  EXPECT_EQ(tf->setParam(a, REFHOST_TXTAG_AXIS, &axis), 0);
  EXPECT_EQ(tf->setParam(b, REFHOST_TXTAG_PROC_PATTERN, &pattern), 0);
  EXPECT_EQ(tf->getParam(b, 9999u, &img), 0);

  // Keys are stored sorted whatever order they were given in.
  const RefhostGradKey keys[] = {{3.0, {3, 0, 0}}, {1.0, {1, 0, 0}}};
  RefhostGradKeys in{2, keys}, out{};
  ASSERT_EQ(tf->setParam(c, REFHOST_TXTAG_GRAD_KEYS, &in), 1);
  ASSERT_EQ(tf->getParam(c, REFHOST_TXTAG_GRAD_KEYS, &out), 1);
  ASSERT_EQ(out.count, 2);
  EXPECT_EQ(out.keys[0].position, 1.0);
  EXPECT_EQ(out.keys[1].position, 3.0);
  // The count is checked by itself: -1 is refused although the key pointer is valid.
  RefhostGradKeys bad{-1, keys};
  EXPECT_EQ(tf->setParam(c, REFHOST_TXTAG_GRAD_KEYS, &bad), 0);

  EXPECT_EQ(tf->returnType(t), HOST_TRT_COLOR);
  EXPECT_EQ(tf->texContext(t), context);
  EXPECT_EQ(tf->create(7, "Bad", context, nullptr), nullptr);
}

TEST_F(TextureTest, ContextCopiesItsInputListAndGrows) {
  std::string name = "Borrowed";
  // The empty second entry, with its null name, ends the list.
  HostGradParamDesc list[2] = {{name.c_str(), 0.0, 5.0, 3, 4, 0, nullptr, nullptr}, {}};
  HostTxtrContextID ctx = tf->contextCreate(list, nullptr, nullptr, nullptr, nullptr);
  // The new text overwrites or frees the characters that the list pointed to, so a context that
  // had kept the pointer could not still read the old name.
  name = "Overwritten after creation";
  const HostGradParamDesc extra = {"Added", 1.0, 2.0, 5, 12, -1, nullptr, "Item"};
  // Returns the index of the new input, here 1 because the list already held one. A destroyed
  // context gives -1, as checked further down.
  EXPECT_EQ(tf->contextAddInput(ctx, &extra), 1);
  auto shared = refhost::texture_context_get(ctx);
  ASSERT_TRUE(shared);
  ASSERT_EQ(shared->input_count(), 2);
  EXPECT_STREQ(shared->input(0)->name, "Borrowed");
  EXPECT_EQ(shared->input(0)->end, 5.0);
  EXPECT_STREQ(shared->input(1)->name, "Added");
  EXPECT_STREQ(shared->input(1)->itemName, "Item");
  EXPECT_EQ(shared->input(2), nullptr);

  // A texture keeps its context alive after the handle is destroyed.
  HostTextureID t = tf->create(HOST_TRT_SCALAR, "Kept", ctx, nullptr);
  textures.push_back(t);
  tf->contextDestroy(ctx);
  EXPECT_EQ(refhost::texture_context_get(ctx), nullptr);
  EXPECT_EQ(tf->contextAddInput(ctx, &extra), -1);
  // Drops the test's own reference, so that from here on the texture has to keep the context
  // alive.
  shared.reset();
  add_gradient(t, 1, {{0.0, {0.3, 0, 0}}});
  tf->newTime(t, 0.0, 0);  // no init function: nothing to prepare
  // With a single key the result is 0.3 whatever the input reads, so no evaluation function is
  // needed.
  EXPECT_NEAR(eval(t, 0, 0, 0), 0.3, 1e-12);
}

// Source and destination differ in return type, context and user data, so a copy that carried any
// of these over would show.
TEST_F(TextureTest, CopyIsDeepAndKeepsTheDestinationsOwnFields) {
  GradientTestOwner other;
  HostTxtrContextID other_context = zel_test::gradient_test_context(tf, &other);
  HostTextureID src = make(HOST_TRT_PERCENT);
  HostTLayerID checker = add_checker(src, 0.5, nullptr, 1.0);
  HostTLayerID grad = add_gradient(src, 2, {{0.0, {0, 0, 0}}, {4.0, {0.2, 0, 0}}});
  const double half = 0.5;
  ASSERT_TRUE(tf->setParam(grad, REFHOST_TXTAG_OPACITY, &half));
  HostTextureID dst = tf->create(HOST_TRT_SCALAR, "Destination", other_context, &other);
  textures.push_back(dst);
  tf->layerAdd(dst, HOST_TLT_IMAGE);  // replaced by the copy

  // Null means success; on failure the result is an error text, as with the null destination
  // further down.
  ASSERT_EQ(tf->copy(dst, src), nullptr);
  EXPECT_EQ(tf->returnType(dst), HOST_TRT_SCALAR);
  EXPECT_EQ(tf->texContext(dst), other_context);
  EXPECT_EQ(tf->userData(dst), &other);
  EXPECT_EQ(tf->layerType(tf->firstLayer(dst)), HOST_TLT_PROC);
  EXPECT_EQ(tf->layerType(tf->lastLayer(dst)), HOST_TLT_GRAD);

  // Changing the source afterwards leaves the copy as it was.
  const double changed = 0.9;
  ASSERT_TRUE(tf->setParam(checker, REFHOST_TXTAG_VALUE, &changed));
  tf->newTime(dst, 0.0, 0);
  EXPECT_EQ(other.inits, 1);  // the copy prepares through its own context
  // Checker 0.5 on, then the gradient over input 2 (0.1) at half coverage;
  // a shallow copy would start from the changed 0.9 and give 0.5.
  EXPECT_NEAR(eval(dst, 0.5, 0.5, 0.5), 0.3, 1e-12);
  double v = 0;
  ASSERT_TRUE(tf->getParam(tf->firstLayer(dst), REFHOST_TXTAG_VALUE, &v));
  EXPECT_EQ(v, 0.5);
  tf->cleanup(dst);

  // A destination without a context takes the source's.
  HostTextureID bare = tf->create(HOST_TRT_PERCENT, "Bare", nullptr, nullptr);
  textures.push_back(bare);
  ASSERT_EQ(tf->copy(bare, src), nullptr);
  EXPECT_EQ(tf->texContext(bare), context);
  EXPECT_NE(tf->copy(nullptr, src), nullptr);
  // Destroyed here and not in TearDown, because its context and user data point to other, which
  // ends with the test. Taking the handle off the list prevents a second destroy.
  tf->destroy(dst);
  textures.erase(std::find(textures.begin(), textures.end(), dst));
  tf->contextDestroy(other_context);
  EXPECT_EQ(other.live_frames, 0);
}

// Uses one layer of each type, so image lookup, noise and gradient input are all read by several
// threads at once.
TEST_F(ImageLayerTest, PreparedTextureEvaluatesTheSameFromManyThreads) {
  HostTextureID t = make(HOST_TRT_COLOR);
  add_image(t, image, REFHOST_TXWRAP_REPEAT);
  const double half = 0.5;
  HostTLayerID noise = add_checker(t, 1.0, nullptr, 0.5);
  const int pattern = REFHOST_TXPROC_NOISE;
  ASSERT_TRUE(tf->setParam(noise, REFHOST_TXTAG_PROC_PATTERN, &pattern));
  HostTLayerID grad = add_gradient(t, 3, {{0.0, {0, 0, 0}}, {6.0, {1, 0.5, 0.25}}});
  ASSERT_TRUE(tf->setParam(grad, REFHOST_TXTAG_OPACITY, &half));
  // Done once before the threads start. While they run, they share the texture and call nothing on
  // it but evaluate.
  tf->newTime(t, 0.0, 0);

  constexpr int kPoints = 2000;
  auto run = [&](std::vector<double> &out) {
    out.resize(kPoints * 4);
    for (int i = 0; i < kPoints; ++i) {
      LWMicropol mp = point_at(std::sin(i * 0.37), std::cos(i * 0.21), i * 0.001);
      // Four numbers are kept per point: evaluate writes the colour to the first three, and its
      // returned coverage goes into the fourth.
      double *o = &out[static_cast<size_t>(i) * 4];
      o[3] = tf->evaluate(t, &mp, o);
    }
  };
  std::vector<double> expected;
  run(expected);
  // Sized before any thread starts, because the threads hold references to the elements. Each
  // thread writes to its own vector, so no lock is needed.
  std::vector<std::vector<double>> results(8);
  std::vector<std::thread> threads;
  for (auto &r : results) threads.emplace_back(run, std::ref(r));
  for (auto &th : threads) th.join();
  // Compared exactly against the single-threaded run, so even a difference in the last bit counts
  // as a failure.
  for (const auto &r : results) EXPECT_EQ(r, expected);
  tf->cleanup(t);
}

// ---------------------------------------------------------------- persistence

enum class Encoding { Tree, Binary, Text };

// Writes through a SaveWriter and reads back through the chosen encoding.
template <class Save>
std::unique_ptr<refhost::LoadReader> round_trip(Encoding encoding, Save save) {
  // The writer is told the format in advance, and the text reader below is given the same one.
  // Tree skips the encoders and hands the saved items straight to the reader, so a failure there
  // points to save or load and not to an encoding.
  refhost::SaveWriter writer(encoding == Encoding::Text ? HOST_IO_TEXT : HOST_IO_BINARY);
  save(writer.state());
  EXPECT_EQ(writer.error(), "");
  refhost::SaveTree tree = writer.take_tree();
  switch (encoding) {
    case Encoding::Binary:
      return std::make_unique<refhost::LoadReader>(refhost::decode_binary(refhost::encode_binary(tree)));
    case Encoding::Text:
      return std::make_unique<refhost::LoadReader>(refhost::decode_text(refhost::encode_text(tree)),
                                                   HOST_IO_TEXT);
    default: return std::make_unique<refhost::LoadReader>(std::move(tree));
  }
}

class TexturePersistence : public ImageLayerTest {
 protected:
  // An image layer (first), a noise layer at 0.7 opacity and a gradient.
  HostTextureID full_texture() {
    HostTextureID t = make(HOST_TRT_COLOR);
    HostTLayerID img = add_image(t, image, REFHOST_TXWRAP_EDGE);
    const int axis = 1;
    EXPECT_TRUE(tf->setParam(img, REFHOST_TXTAG_AXIS, &axis));
    const double colour[3] = {0.1, 0.2, 0.3};
    HostTLayerID noise = add_checker(t, 0.25, colour, 0.7);
    const int pattern = REFHOST_TXPROC_NOISE;
    EXPECT_TRUE(tf->setParam(noise, REFHOST_TXTAG_PROC_PATTERN, &pattern));
    // 0.3, 0.1 and a third have no exact binary form, and a third has no finite decimal form
    // either. Writing too few digits as text would therefore change them.
    const double size[3] = {0.3, 0.1, 1.0 / 3.0};
    EXPECT_TRUE(tf->setParam(noise, REFHOST_TXTAG_SIZE, size));
    HostTLayerID grad = add_gradient(t, 3, {{0.1, {0.3, 0.2, 0.1}}, {5.0, {1.0 / 7.0, 0.5, 0.9}}});
    const double half = 0.5;
    EXPECT_TRUE(tf->setParam(grad, REFHOST_TXTAG_OPACITY, &half));
    return t;
  }

  // Prepares both textures and compares colour and coverage exactly. The points run in x from -1.2
  // to 1.27, past the image's edges at -1 and 1, so a lost wrap mode can show as well.
  void expect_same_at_points(HostTextureID a, HostTextureID b) {
    tf->newTime(a, 0.0, 0);
    tf->newTime(b, 0.0, 0);
    for (int i = 0; i < 20; ++i) {
      const double x = -1.2 + i * 0.13, y = 0.4 - i * 0.07, z = 0.9 - i * 0.11;
      double ca[3], cb[3];
      EXPECT_EQ(eval(a, x, y, z, ca), eval(b, x, y, z, cb));
      for (int k = 0; k < 3; ++k) EXPECT_EQ(ca[k], cb[k]) << "point " << i;
    }
    tf->cleanup(a);
    tf->cleanup(b);
  }
};

TEST_F(TexturePersistence, SaveThenLoadGivesTheSameLayersInEveryEncoding) {
  HostTextureID src = full_texture();
  for (Encoding e : {Encoding::Tree, Encoding::Binary, Encoding::Text}) {
    // The lambda returns nothing, as ASSERT requires. A failure there leaves just the lambda, and
    // round_trip carries on.
    auto reader = round_trip(e, [&](const HostSaveState *s) { ASSERT_EQ(tf->save(src, s), nullptr); });
    HostTextureID dst = make(HOST_TRT_COLOR);
    ASSERT_EQ(tf->load(dst, reader->state()), nullptr) << reader->error();
    // Load must use up all that save wrote; leftover items would mean that the two disagree about
    // the layout.
    EXPECT_TRUE(reader->at_end());
    HostImageID img = nullptr;
    ASSERT_EQ(tf->getParam(tf->firstLayer(dst), HOST_TXTAG_IMAGE, &img), 1);
    // The image is stored by name, and looking it up again must lead to the same handle.
    EXPECT_EQ(img, image);
    double size[3];
    HostTLayerID noise = tf->nextLayer(dst, tf->firstLayer(dst));
    ASSERT_EQ(tf->getParam(noise, REFHOST_TXTAG_SIZE, size), 1);
    EXPECT_EQ(size[2], 1.0 / 3.0);  // doubles survive exactly
    expect_same_at_points(src, dst);
  }
}

// Two items of the scene, by name.
HostItemID const kLamp = reinterpret_cast<HostItemID>(11);
// These handles are made from plain numbers and are just compared here, never followed as
// pointers.
HostItemID const kLens = reinterpret_cast<HostItemID>(12);
// Gives one light and one camera. The function that steps to the next item returns null at once,
// so each list ends after its first item.
HostItemID two_items_first(int type, HostItemID) {
  return type == HOST_ITEM_LIGHT ? kLamp : type == HOST_ITEM_CAMERA ? kLens : nullptr;
}
HostItemID two_items_next(HostItemID) { return nullptr; }
const char *two_items_name(HostItemID item) {
  return item == kLamp ? "Lamp" : item == kLens ? "Lens" : nullptr;
}

TEST_F(TexturePersistence, GradientPicksSurviveByNameAndOlderRecordsLoadWithout) {
  HostItemInfo items{};
  items.first = two_items_first;
  items.next = two_items_next;
  items.name = two_items_name;
  auto &registry = refhost::ServiceRegistry::instance();
  // Kept so that it can be put back at the end: the replacement is a local variable and must not
  // stay registered after the test.
  void *saved = registry.find(HOST_ITEMINFO);
  registry.add(HOST_ITEMINFO, &items);
  HostTextureID src = make(HOST_TRT_PERCENT);
  HostTLayerID grad = add_gradient(src, 1, {{0.0, {0, 0, 0}}});
  // The lens is the scene's camera, so finding it again by name takes a search beyond the lights.
  ASSERT_TRUE(tf->setParam(grad, REFHOST_TXTAG_GRAD_ITEM, &kLens));
  const std::string long_map(5000, 'w');  // no length limit short of damage
  const char *map = long_map.c_str();
  ASSERT_TRUE(tf->setParam(grad, REFHOST_TXTAG_GRAD_ITEM_NAME, &map));
  for (Encoding e : {Encoding::Tree, Encoding::Binary, Encoding::Text}) {
    auto reader = round_trip(e, [&](const HostSaveState *s) { ASSERT_EQ(tf->save(src, s), nullptr); });
    HostTextureID dst = make(HOST_TRT_PERCENT);
    ASSERT_EQ(tf->load(dst, reader->state()), nullptr) << reader->error();
    HostItemID item = nullptr;
    const char *name = nullptr;
    ASSERT_EQ(tf->getParam(tf->firstLayer(dst), REFHOST_TXTAG_GRAD_ITEM, &item), 1);
    ASSERT_EQ(tf->getParam(tf->firstLayer(dst), REFHOST_TXTAG_GRAD_ITEM_NAME, &name), 1);
    EXPECT_EQ(item, kLens);
    EXPECT_EQ(std::string(name), long_map);
  }
  // A record of version 1 ends its gradients with the keys.
  refhost::SaveWriter writer;
  ASSERT_EQ(tf->save(src, writer.state()), nullptr);
  refhost::SaveTree old = writer.take_tree();
  // Rebuilds an older record from a new one: item 0 is the version and item 3 the single layer's
  // block, whose last four entries come after the keys and are cut off.
  old.items[0].i4 = 1;
  old.items[3].items.resize(old.items[3].items.size() - 4);
  refhost::LoadReader reader(std::move(old));
  HostTextureID dst = make(HOST_TRT_PERCENT);
  ASSERT_EQ(tf->load(dst, reader.state()), nullptr);
  // Starts as a real item, so the null expected below must have been written by getParam.
  HostItemID item = kLamp;
  ASSERT_EQ(tf->getParam(tf->firstLayer(dst), REFHOST_TXTAG_GRAD_ITEM, &item), 1);
  EXPECT_EQ(item, nullptr);
  if (saved) registry.add(HOST_ITEMINFO, saved);
  else registry.remove(HOST_ITEMINFO);
}

TEST_F(TexturePersistence, TruncatedDataGivesAnErrorAndLeavesTheTextureAlone) {
  HostTextureID src = full_texture();
  refhost::SaveWriter writer;
  ASSERT_EQ(tf->save(src, writer.state()), nullptr);
  const std::vector<uint8_t> bytes = refhost::encode_binary(writer.tree());
  HostTextureID dst = make(HOST_TRT_COLOR);
  // This single checker is the witness. The source begins with an image layer, so even a partly
  // applied load would change the type of the first layer or add a second one.
  add_checker(dst, 1.0, nullptr, 1.0);
  // Past the header every cut loses an item that the record needs.
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    // The cuts run from no bytes at all to everything but the last byte.
    refhost::LoadReader reader(refhost::decode_binary(std::span(bytes.data(), cut)));
    const char *error = tf->load(dst, reader.state());
    ASSERT_NE(error, nullptr) << "cut at byte " << cut;
    ASSERT_EQ(tf->layerType(tf->firstLayer(dst)), HOST_TLT_PROC);
    ASSERT_EQ(tf->nextLayer(dst, tf->firstLayer(dst)), nullptr);
  }
}

TEST_F(TexturePersistence, DamagedFieldsAreReported) {
  using refhost::SaveItem;
  HostTextureID src = make(HOST_TRT_PERCENT);
  add_gradient(src, 1, {{0.0, {0, 0, 0}}, {1.0, {1, 0, 0}}});
  refhost::SaveWriter writer;
  ASSERT_EQ(tf->save(src, writer.state()), nullptr);
  const refhost::SaveTree good = writer.tree();
  // Top level: version, return type, layer count, layer block. In the block:
  // type, opacity, enabled, input, key count, keys.
  struct Case {
    const char *what;
    // The lambdas capture nothing, so they convert to plain function pointers.
    void (*damage)(refhost::SaveTree &);
    const char *error;
  } cases[] = {
      {"newer version", [](refhost::SaveTree &t) { t.items[0].i4 = 3; },
       "Texture data version is not supported."},
      {"unknown return type", [](refhost::SaveTree &t) { t.items[1].i4 = 9; },
       "Texture data is damaged: unknown return type."},
      {"negative layer count", [](refhost::SaveTree &t) { t.items[2].i4 = -1; },
       "Texture data is damaged: bad layer count."},
      {"more layers than stored", [](refhost::SaveTree &t) { t.items[2].i4 = 2; },
       "Texture data is missing a layer."},
      {"unknown layer type", [](refhost::SaveTree &t) { t.items[3].items[0].i4 = 5; },
       "Texture data is damaged: unknown layer type."},
      {"opacity that is not a number",
       [](refhost::SaveTree &t) { t.items[3].items[1] = SaveItem::make_str("half"); },
       "Texture layer data is short or damaged."},
      {"key count too large", [](refhost::SaveTree &t) { t.items[3].items[4].i4 = 100001; },
       "Texture layer data is damaged: bad gradient key count."},
      {"key count larger than the keys", [](refhost::SaveTree &t) { t.items[3].items[4].i4 = 3; },
       "Texture layer data is short or damaged."},
      {"keys out of order",
       [](refhost::SaveTree &t) { t.items[3].items[5] = SaveItem::make_str("7"); },
       "Texture layer data is damaged."},
  };
  for (const auto &c : cases) {
    // Works on a fresh copy, so the damage of one case does not carry over to the next.
    refhost::SaveTree tree = good;
    c.damage(tree);
    refhost::LoadReader reader(std::move(tree));
    HostTextureID dst = make(HOST_TRT_PERCENT);
    const char *error = tf->load(dst, reader.state());
    ASSERT_NE(error, nullptr) << c.what;
    // Compares the full text, so changing the wording of a message in the loader means changing it
    // here too.
    EXPECT_STREQ(error, c.error) << c.what;
    // The destination began empty and must still be empty, even where the fault lies deep inside a
    // layer block.
    EXPECT_EQ(tf->firstLayer(dst), nullptr) << c.what;
  }
}

}  // namespace
