#include "shader/textures/gradient_inputs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "host/item_info.h"
#include "host/light_info.h"
#include "host/micropol.h"
#include "host/object_info.h"
#include "host/shader_access.h"
#include "services/host_services.h"
#include "refhost/anim/vparm_service.h"
#include "refhost/texture/texture_layer_tags.h"
#include "refhost/texture/texture_service.h"
#include "shader/engines/volume_march.h"
#include "shader/core/shade_point.h"
#include "shader/textures/volume_textures.h"
#include "tests/support/vireon_host.h"

namespace {

// One input list: volume picks the surface (0) or volume (1) family, set the list within it, and
// last names the entry expected at index count - 1.
struct SetCase {
  int volume, set, count;
  const char *last;
};

TEST(GradientInputs, EachSetOffersItsInputsInListOrder) {
  // Each surface set is one entry longer than the one before and still ends in the weight map, so
  // extra entries go in front of it. The weight map therefore sits at index 17 in set 0 but at
  // index 20 in set 3.
  const SetCase cases[] = {
      {0, 0, 18, "Weight Map"},          {0, 1, 19, "Weight Map"},
      {0, 2, 20, "Weight Map"},          {0, 3, 21, "Weight Map"},
      {1, 0, 25, "Surface Glossiness"},  {1, 1, 26, "Color-Texture Alfa"},
  };
  for (const SetCase &c : cases) {
    SCOPED_TRACE(std::to_string(c.volume) + "/" + std::to_string(c.set));
    EXPECT_EQ(gradient_inputs_count(c.volume, c.set), c.count);
    // Probes both sides of the end: index count - 1 must exist and index count must give null, so
    // a count that drifts from its list fails here.
    const HostGradParamDesc *last = gradient_inputs_descriptor(c.volume, c.set, c.count - 1);
    ASSERT_NE(last, nullptr);
    EXPECT_STREQ(last->name, c.last);
    EXPECT_EQ(gradient_inputs_descriptor(c.volume, c.set, c.count), nullptr);
  }
  EXPECT_STREQ(gradient_inputs_descriptor(0, 3, 19)->name, "Specular Level");
  EXPECT_STREQ(gradient_inputs_descriptor(0, 0, 16)->name, "Light - Z_Axis Angle");
  // Set numbers past the last list or below zero must be answered with 0 or null, not by indexing
  // outside the tables.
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
  // Index 13 is "Ray Indicate Angle". Its range stops at a quarter turn, which matches the value
  // function holding back-facing samples at pi / 2.
  EXPECT_NEAR(kSurfaceGradientInputTable[13].end, 3.14159265358979323846 / 2, 1e-15);
  EXPECT_EQ(kVolumeGradientInputTable[23].end, 3);  // "Surface Eta"
}

}  // namespace

// Values of the inputs at a known sample, with stand-ins for the host's item,
// light and object services.
namespace {

constexpr double kPi = 3.14159265358979323846;

// The scene of the stand-ins: an object, a light and a camera.
HostItemID const kObject = reinterpret_cast<HostItemID>(1);
// The handles are small integers cast to pointers. The functions below only compare them and never
// dereference them.
HostItemID const kLight = reinterpret_cast<HostItemID>(2);
HostItemID const kCamera = reinterpret_cast<HostItemID>(3);

// Positions are chosen for easy arithmetic with P = (3, 4, 0): the light hangs 5 straight above P
// along Z. The two direction vectors are deliberately not unit length (5 and 2), so code that
// forgets to normalise them gives wrong angles and slopes.
struct StandInScene {
  bool has_light = true;
  int light_type = 1;  // point
  double camera[3] = {0, 0, 10};
  double light[3] = {3, 4, 5};
  double light_forward[3] = {0, 3, 4};
  double object[3] = {1, 1, 1};
  double object_up[3] = {0, 2, 0};
  int mesh_reads = 0;
};
StandInScene scene;

// Answers with the first item of a type and ignores the previous-item argument. Clearing has_light
// makes the light lookup return null, as in a scene without lights.
HostItemID stand_in_first(int type, HostItemID) {
  switch (type) {
    case HOST_ITEM_OBJECT: return kObject;
    case HOST_ITEM_LIGHT: return scene.has_light ? kLight : nullptr;
    case HOST_ITEM_CAMERA: return kCamera;
    default: return nullptr;
  }
}

void copy3(const double from[3], double to[3]) {
  for (int i = 0; i < 3; ++i) to[i] = from[i];
}

void stand_in_param(HostItemID item, int code, HostTime, double vec[3]) {
  // Zeroing first means an unknown item or code reads as the origin. The volume object test relies
  // on this for its handle 9.
  vec[0] = vec[1] = vec[2] = 0.0;
  if (item == kCamera && code == HOST_IP_W_POSITION) copy3(scene.camera, vec);
  if (item == kLight && code == HOST_IP_W_POSITION) copy3(scene.light, vec);
  if (item == kLight && code == HOST_IP_FORWARD) copy3(scene.light_forward, vec);
  if (item == kObject && code == HOST_IP_W_POSITION) copy3(scene.object, vec);
  if (item == kObject && code == HOST_IP_UP) copy3(scene.object_up, vec);
}

int stand_in_light_type(HostItemID) { return scene.light_type; }

// A mesh whose points 1 to 3 carry the weights 0.2, 0.4 and 0.6 in "wm"
// and point 4 carries 0.8; point 5 has no value.
HostMeshInfo mesh_record{};
// The address of mesh_record serves merely as a non-null token for "map found"; a wrong type or
// name yields null.
void *mesh_lookup(HostMeshInfo *, uint32_t type, const char *name) {
  return type == HOST_VMAP_WGHT && std::string(name) == "wm" ? &mesh_record : nullptr;
}
int mesh_select(HostMeshInfo *, void *) { return 1; }
int mesh_get(HostMeshInfo *, HostPointID point, float *values) {
  const auto n = reinterpret_cast<intptr_t>(point);
  // Returning 0 leaves values untouched, which is how a point without a weight is reported.
  if (n < 1 || n > 4) return 0;
  values[0] = 0.2f * static_cast<float>(n);
  return 1;
}
// Nothing to free, since mesh_record has static storage and is handed out again on the next call.
void mesh_destroy(HostMeshInfo *) {}
HostMeshInfo *stand_in_mesh(HostItemID, int) {
  // Counts mesh fetches, so that a test can prove none took place.
  scene.mesh_reads++;
  mesh_record.destroy = mesh_destroy;
  mesh_record.pntVLookup = mesh_lookup;
  mesh_record.pntVSelect = mesh_select;
  mesh_record.pntVGet = mesh_get;
  return &mesh_record;
}

class GradientInputValues : public ::testing::Test {
 protected:
  void SetUp() override {
    // The whole service table is copied so that TearDown can put it back; later tests would
    // otherwise hold pointers into a destroyed fixture.
    saved_ = shader_handler_services;
    // Tests alter the scene freely, so each one starts from the default values.
    scene = StandInScene{};
    items_.first = stand_in_first;
    items_.param = stand_in_param;
    lights_.type = stand_in_light_type;
    objects_.meshInfo = stand_in_mesh;
    shader_handler_services.item_info = &items_;
    shader_handler_services.light_info = &lights_;
    shader_handler_services.object_info = &objects_;
    shader_handler_services.mt_util = nullptr;

    // P = (3, 4, 0), seen along (0.6, 0, -0.8) with normal (0, 0.6, 0.8), on
    // an object turned 90 degrees about Z (and stretched along its X axis).
    const double P[3] = {3, 4, 0}, N[3] = {0, 0.6, 0.8}, R[3] = {0.6, 0, -0.8};
    copy3(P, mp_.wPos);
    copy3(N, mp_.wNorm);
    copy3(R, mp_.ray);
    // Read as three rows, the object's axes are the columns: X is (0, 2, 0), which normalises to
    // (0, 1, 0), and Y is (-1, 0, 0). The factor 2 exposes a missing normalisation.
    const double xfrm[9] = {0, -1, 0, 2, 0, 0, 0, 0, 1};
    for (int i = 0; i < 9; ++i) mp_.oXfrm[i] = xfrm[i];
    mp_.bumpHeight = 0.25;
    mp_.objID = kObject;
    mp_.polNum = 1;
    const float weights[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    for (int i = 0; i < 4; ++i) {
      mp_.verts[i] = reinterpret_cast<HostPointID>(static_cast<intptr_t>(i + 1));
      mp_.weights[i] = weights[i];
    }
  }
  void TearDown() override { shader_handler_services = saved_; }

  // The value of a surface set 3 input (0-based index) prepared as the
  // host would.
  double surface(int input) {
    InputFrameData *d = gradient_inputs_prepare(0, 3, nullptr, nullptr, input, 0.0);
    const double v = gradient_inputs_surface_value(input + 1, d, &mp_);
    gradient_inputs_release(d);
    return v;
  }

  ShaderHandlerServices saved_{};
  HostItemInfo items_{};
  HostLightInfo lights_{};
  HostObjectInfo objects_{};
  LWMicropol mp_{};
};

struct ValueCase {
  int input;  // 0-based index in surface set 3
  double expected;
};

TEST_F(GradientInputValues, SurfaceInputsAtAKnownSample) {
  // The object inputs come from P - object = (2, 3, -1), with the single axes taken as absolute
  // values, so Z gives 1. The slope uses the object's up vector at unit length: 1 - 0.6 = 0.4. The
  // incidence cosine is -(ray . N) = 0.64. Index 8 has its own test below.
  const ValueCase cases[] = {
      {0, 0.25},                      // "Bump"
      {1, 0.4},                       // "Slope": 1 - (0, 1, 0) . N
      {2, std::sqrt(125.0)},          // "Distance to Camera"
      {3, 5.0},                       // "Distance to Light"
      {4, std::sqrt(14.0)},           // "Distance to Object": the shaded object
      {5, 2.0},                       // "X Distance to Object"
      {6, 3.0},                       // "Y Distance to Object"
      {7, 1.0},                       // "Z Distance to Object"
      {9, std::acos(0.8)},            // "Ray - Light Angle": L = (0, 0, -1)
      {10, kPi / 2},                  // "Ray - X_Axis Angle": axis (0, 1, 0)
      {11, std::acos(-0.6)},          // "Ray - Y_Axis Angle": axis (-1, 0, 0)
      {12, std::acos(-0.8)},          // "Ray - Z_Axis Angle"
      {13, std::acos(0.64)},          // "Ray Indicate Angle"
      {14, kPi / 2},                  // "Light - X_Axis Angle"
      {15, kPi / 2},                  // "Light - Y_Axis Angle"
      {16, kPi},                      // "Light - Z_Axis Angle"
  };
  for (const ValueCase &c : cases) {
    SCOPED_TRACE(gradient_inputs_descriptor(0, 3, c.input)->name);
    EXPECT_NEAR(surface(c.input), c.expected, 1e-9);
  }
}

TEST_F(GradientInputValues, RayObjectAngleLooksFromTheShadedObjectToTheItem) {
  InputFrameData d{};
  d.valid = 1;
  // From the object at (1, 1, 1) the direction is (0, 1, 0), at right angles to the ray. Measured
  // from P instead, it would be (-2, 1, 1) and the angle would not be pi / 2.
  const double item[3] = {1, 5, 1};  // straight up the Y axis from the object
  copy3(item, d.position);
  EXPECT_NEAR(gradient_inputs_surface_value(9, &d, &mp_), kPi / 2, 1e-12);
  // Without an item the direction is undefined and taken as +Z.
  EXPECT_NEAR(surface(8), std::acos(-0.8), 1e-12);
}

TEST_F(GradientInputValues, RayIndicateAngleFromHeadOnToEdgeOnAndBehind) {
  // The angle comes from -(ray . N). Behind the surface that cosine is -1 and is held at 0, so the
  // result stays at pi / 2 and does not run on to pi.
  const struct {
    double ray[3];
    double expected;
  } cases[] = {
      {{0, -0.6, -0.8}, 0.0},      // head-on
      {{1, 0, 0}, kPi / 2},        // edge-on
      {{0, 0.6, 0.8}, kPi / 2},    // back-facing
  };
  for (const auto &c : cases) {
    copy3(c.ray, mp_.ray);
    // The tolerance is wider than elsewhere because acos is very steep near 1: a rounding error of
    // 1e-16 in the cosine already moves the angle by about 1e-8.
    EXPECT_NEAR(surface(13), c.expected, 1e-7);
  }
}

TEST_F(GradientInputValues, DistantLightGivesOneAxisAngleEverywhere) {
  scene.light_type = HOST_LIGHT_DISTANT;
  const double first = surface(14);  // forward (0, 0.6, 0.8) . axis (0, 1, 0)
  EXPECT_NEAR(first, std::acos(0.6), 1e-12);
  // Moving the sample would change the direction from a point light, but a distant light
  // contributes only its forward vector.
  mp_.wPos[0] = -40;
  mp_.wPos[2] = 17;
  EXPECT_NEAR(surface(14), first, 1e-12);
}

TEST_F(GradientInputValues, WithoutALightTheLightInputsAreZero) {
  // Item information is still present here, so a missing light means zero. The default light
  // direction appears only when the item service itself is absent.
  scene.has_light = false;
  for (int input : {3, 9, 14, 15, 16}) EXPECT_EQ(surface(input), 0.0) << input;
}

TEST_F(GradientInputValues, LightRecordInputsReadOnlyATaggedLightRecord) {
  TextureLightRecord light{};
  light.tag = kTextureLightTag;
  // A light direction along -N meets the surface head-on, hence an angle of 0.
  const double towards[3] = {0, -0.6, -0.8};  // along -N
  copy3(towards, light.direction);
  light.specular_angle = 0.3;
  light.specular_level = 0.7;
  mp_.context = &light;
  EXPECT_NEAR(gradient_inputs_surface_value(18, nullptr, &mp_), 0.0, 1e-7);
  // Evaluating input 18 also marks the record by setting bit 0 of its flags, so the call writes to
  // the context as well as reading it.
  EXPECT_EQ(light.flags & 1u, 1u);
  EXPECT_EQ(gradient_inputs_surface_value(19, nullptr, &mp_), 0.3);
  EXPECT_EQ(gradient_inputs_surface_value(20, nullptr, &mp_), 0.7);
  // A shading point is no light record: zeros, and the point is left alone.
  ShadePoint pt{};
  // Acts as a witness: since input 18 writes to a light record, the tag has to be checked before
  // anything is stored through the context pointer.
  pt.preview_mode = 1;
  mp_.context = &pt;
  for (int n : {18, 19, 20}) EXPECT_EQ(gradient_inputs_surface_value(n, nullptr, &mp_), 0.0);
  EXPECT_EQ(pt.preview_mode, 1);
  mp_.context = nullptr;
  for (int n : {18, 19, 20}) EXPECT_EQ(gradient_inputs_surface_value(n, nullptr, &mp_), 0.0);
}

TEST_F(GradientInputValues, WithoutItemInformationOnlyLightsHaveAStandIn) {
  shader_handler_services.item_info = nullptr;
  InputFrameData *light = gradient_inputs_prepare(0, 0, nullptr, nullptr, 3, 2.5);
  ASSERT_NE(light, nullptr);
  EXPECT_EQ(light->valid, 1);
  EXPECT_EQ(light->time, 2.5);
  EXPECT_EQ(light->light_type, 0);
  EXPECT_EQ(light->direction[0], 0.57735);
  EXPECT_EQ(light->direction[1], -0.57735);
  EXPECT_EQ(light->direction[2], 0.57735);
  EXPECT_EQ(light->position[0], 0.0);
  // The stand-in light is distant: its direction, whatever the point.
  EXPECT_NEAR(gradient_inputs_surface_value(16, light, &mp_), std::acos(-0.57735), 1e-12);
  gradient_inputs_release(light);
  for (int input : {2, 4, 8}) {  // camera, object inputs
    InputFrameData *d = gradient_inputs_prepare(0, 0, nullptr, nullptr, input, 0.0);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->valid, 0) << input;
    gradient_inputs_release(d);
  }
  EXPECT_EQ(surface(2), 0.0);  // "Distance to Camera"
  EXPECT_EQ(surface(1), 0.0);  // "Slope" needs the object's axes
  EXPECT_NEAR(surface(4), std::sqrt(9.0 + 16.0), 1e-12);  // from the origin
}

TEST_F(GradientInputValues, VolumeObjectInputsResolveTheTexturesObject) {
  VolumeBoundingBox box{};
  box.object = reinterpret_cast<HostItemID>(9);  // unknown to the scene: at 0
  InputFrameData *own = gradient_inputs_prepare(1, 0, &box, nullptr, 2, 0.0);
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(own->valid, 1);
  EXPECT_EQ(own->item, box.object);
  EXPECT_NEAR(gradient_inputs_volume_value(3, own, &mp_), 5.0, 1e-12);
  gradient_inputs_release(own);
  InputFrameData *first = gradient_inputs_prepare(1, 0, nullptr, nullptr, 2, 0.0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->item, kObject);
  EXPECT_NEAR(gradient_inputs_volume_value(3, first, &mp_), std::sqrt(14.0), 1e-12);
  EXPECT_NEAR(gradient_inputs_volume_value(5, first, &mp_), 3.0, 1e-12);
  gradient_inputs_release(first);
  // Measured inputs with an unresolved item give 0 in a volume list.
  InputFrameData none{};
  for (int n : {1, 2, 3, 4, 9, 10, 15}) EXPECT_EQ(gradient_inputs_volume_value(n, &none, &mp_), 0.0);
}

TEST_F(GradientInputValues, VolumeInputsReadTheRayAndTheCallersRecord) {
  // P - source = (3, 0, -4), which is 5 times the ray direction.
  const double source[3] = {0, 4, 4};  // 5 behind P along the ray
  copy3(source, mp_.raySource);
  mp_.rayLength = 8.0;
  LWShaderAccess sa{};
  sa.diffuse = 0.1;
  sa.luminous = 0.2;
  sa.specular = 0.3;
  sa.mirror = 0.4;
  sa.transparency = 0.5;
  sa.translucency = 0.6;
  sa.eta = 1.5;
  sa.roughness = 0.025;
  // The volume inputs find the shader access record and the 0.75 of the last input through this
  // caller record in the context.
  VolumeTextureCaller caller{&sa, 0.75, nullptr};
  mp_.context = &caller;
  // Here input holds the 1-based number passed straight to the value function. Number 8 is what
  // remains of the ray, 8 - 5 = 3. Number 25 matches log2(0.25 / roughness) / 10, so 0.025 gives
  // log2(10) / 10. Number 27 lies past the 26 entries and yields 0.
  const ValueCase cases[] = {
      {7, 5.0},    {8, 3.0},   {18, 0.1},  {19, 0.2},  {20, 0.3},
      {21, 0.4},   {22, 0.5},  {23, 0.6},  {24, 1.5},
      {25, std::log2(10.0) / 10.0},  {26, 0.75},
      {11, kPi / 2},  {14, std::acos(0.64)},  {27, 0.0},
  };
  for (const ValueCase &c : cases)
    EXPECT_NEAR(gradient_inputs_volume_value(c.input, nullptr, &mp_), c.expected, 1e-9) << c.input;
  // At 0.25 the ratio inside the logarithm is 1, so the result is 0.
  sa.roughness = 0.25;
  EXPECT_NEAR(gradient_inputs_volume_value(25, nullptr, &mp_), 0.0, 1e-15);
  mp_.polNum = 0;  // not on a polygon: the roughness itself
  EXPECT_EQ(gradient_inputs_volume_value(25, nullptr, &mp_), 0.25);
  mp_.context = nullptr;
  for (int n = 18; n <= 26; ++n) EXPECT_EQ(gradient_inputs_volume_value(n, nullptr, &mp_), 0.0);
}

// A gradient texture over "Distance to Camera" on "Edge reflection", through
// the reference host's vparm and texture services.
class GradientInputsHost : public zeltest::VireonHost {};

TEST_F(GradientInputsHost, PercentSettingFollowsTheDistanceToTheCamera) {
  ShaderInstance *inst = create();
  ASSERT_NE(inst, nullptr);
  const HostVParmFuncs *vp = refhost::vparm_funcs();
  const HostTextureFuncs *tf = refhost::texture_funcs();
  HostVParmID handle = inst->edge_reflection.handle;
  ASSERT_NE(handle, nullptr);
  // Switching the parameter to its texture state is what makes getTex return a texture.
  vp->setState(handle, HOST_VPSF_TEXTURE);
  HostTextureID texture = vp->getTex(handle);
  ASSERT_NE(texture, nullptr);
  ASSERT_EQ(tf->texContext(texture), inst->surface_input_sets[0]);
  HostTLayerID layer = tf->layerAdd(texture, HOST_TLT_GRAD);
  ASSERT_NE(layer, nullptr);
  const int input = 2;  // "Distance to Camera"
  ASSERT_TRUE(tf->setParam(layer, REFHOST_TXTAG_GRAD_INPUT, &input));
  // The ramp runs from 0 at distance 0 to 1 at distance 10, so the expected results are simply a
  // tenth of the distance.
  const RefhostGradKey keys[2] = {{0.0, {0, 0, 0}}, {10.0, {1, 1, 1}}};
  const RefhostGradKeys k{2, keys};
  ASSERT_TRUE(tf->setParam(layer, REFHOST_TXTAG_GRAD_KEYS, &k));

  // The camera stands at the origin.
  HostItemInfo items{};
  items.first = [](int type, HostItemID) -> HostItemID {
    return type == HOST_ITEM_CAMERA ? kCamera : nullptr;
  };
  items.param = [](HostItemID, int, HostTime, double vec[3]) { vec[0] = vec[1] = vec[2] = 0; };
  HostItemInfo *saved = shader_handler_services.item_info;
  // The table points at a local, so it must be restored before this function returns. No ASSERT
  // may stand between here and the restoring line, because a failing one would return early.
  shader_handler_services.item_info = &items;
  // Starts the frame after the replacement camera is installed and before the first getVal, so
  // that the input is resolved against this camera.
  tf->newTime(texture, 0.0, 0);

  double at[2];
  const double distance[2] = {2.0, 8.0};
  for (int i = 0; i < 2; ++i) {
    LWMicropol mp{};
    // With the camera at the origin, the Z coordinate alone is the distance.
    mp.wPos[2] = distance[i];
    mp.wNorm[2] = 1.0;
    mp.ray[2] = -1.0;
    double v[3] = {0, 0, 0};
    vp->getVal(handle, 0.0, &mp, v);
    at[i] = v[0];
  }
  tf->cleanup(texture);
  shader_handler_services.item_info = saved;
  EXPECT_NEAR(at[0], 0.2, 1e-6);
  EXPECT_NEAR(at[1], 0.8, 1e-6);
}

}  // namespace
