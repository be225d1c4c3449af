// Input lists and their host contexts. The value of each input at a texture
// sample belongs to the texture evaluation work; until it lands every input
// evaluates to 0, which the host treats as the start of the gradient.
#include "shader/ui/gradient_inputs.h"

#include <stdlib.h>

namespace {

// Holds the descriptor tables of the surface and volume inputs and assembles the host contexts
// from them. A set's length comes from gradient_inputs_count, and gradient_inputs_descriptor turns
// a position in the set into a table row; gradient_inputs_create walks the positions and appends
// the rows to an initially empty context. The context also carries three callbacks, of which the
// first allocates a frame record and the last frees it. Row order in the tables matters, because
// positions and input numbers are derived from it.
constexpr double kPi = 3.14159265358979323846;

}  // namespace

// clang-format off
const HostGradParamDesc kSurfaceGradientInputTable[kSurfaceGradientInputs] = {
  {"Bump", 0, 1, 2, 4, -1, nullptr, nullptr},
  {"Slope", 0, 1, 2, 12, -1, nullptr, nullptr},
  {"Distance to Camera", 0, 10, 3, 4, 2, nullptr, nullptr},
  {"Distance to Light", 0, 10, 3, 4, 1, nullptr, nullptr},
  {"Distance to Object", 0, 10, 3, 4, 0, nullptr, nullptr},
  {"X Distance to Object", 0, 10, 3, 4, 0, nullptr, nullptr},
  {"Y Distance to Object", 0, 10, 3, 4, 0, nullptr, nullptr},
  {"Z Distance to Object", 0, 10, 3, 4, 0, nullptr, nullptr},
  {"Ray - Object Angle", 0, kPi, 5, 12, 0, nullptr, nullptr},
  {"Ray - Light Angle", 0, kPi, 5, 12, 1, nullptr, nullptr},
  {"Ray - X_Axis Angle", 0, kPi, 5, 12, -1, nullptr, nullptr},
  {"Ray - Y_Axis Angle", 0, kPi, 5, 12, -1, nullptr, nullptr},
  {"Ray - Z_Axis Angle", 0, kPi, 5, 12, -1, nullptr, nullptr},
  {"Ray Indicate Angle", 0, kPi / 2, 5, 12, -1, nullptr, nullptr},
  {"Light - X_Axis Angle", 0, kPi, 5, 12, 1, nullptr, nullptr},
  {"Light - Y_Axis Angle", 0, kPi, 5, 12, 1, nullptr, nullptr},
  {"Light - Z_Axis Angle", 0, kPi, 5, 12, 1, nullptr, nullptr},
  {"Light Indicate Angle", 0, kPi, 5, 12, -1, nullptr, nullptr},
  {"Specular Angle", 0, kPi, 5, 12, -1, nullptr, nullptr},
  {"Specular Level", 0, 1, 2, 12, -1, nullptr, nullptr},
  {"Weight Map", -1, 1, 4, 4, 4, nullptr, nullptr},
};

// Set 0 is the first 25 rows, so "Color-Texture Alfa" has to stay last. The volume editor's range
// hook also picks its cases by row + 1. The sixth value is the item kind: 0 in the object rows, 1
// in the light rows, 2 in the camera rows and -1 where no item is chosen.
const HostGradParamDesc kVolumeGradientInputTable[kVolumeGradientInputs] = {
  {"Distance to Camera", 0, 10, 3, 20, 2, nullptr, nullptr},
  {"Distance to Light", 0, 10, 3, 20, 1, nullptr, nullptr},
  {"Distance to Object", 0, 10, 3, 20, 0, nullptr, nullptr},
  {"X Distance to Object", 0, 10, 3, 20, 0, nullptr, nullptr},
  {"Y Distance to Object", 0, 10, 3, 20, 0, nullptr, nullptr},
  {"Z Distance to Object", 0, 10, 3, 20, 0, nullptr, nullptr},
  {"Distance from near", 0, 1, 3, 20, -1, nullptr, nullptr},
  {"Distance to far", 0, 1, 3, 20, -1, nullptr, nullptr},
  {"Ray - Object Angle", 0, kPi, 5, 12, 0, nullptr, nullptr},
  {"Ray - Light Angle", 0, kPi, 5, 12, 1, nullptr, nullptr},
  {"Ray - X_Axis Angle", 0, kPi, 5, 12, -1, nullptr, nullptr},
  {"Ray - Y_Axis Angle", 0, kPi, 5, 12, -1, nullptr, nullptr},
  {"Ray - Z_Axis Angle", 0, kPi, 5, 12, -1, nullptr, nullptr},
  {"Ray Indicate Angle", 0, kPi / 2, 5, 12, -1, nullptr, nullptr},
  {"Light - X_Axis Angle", 0, kPi, 5, 12, 1, nullptr, nullptr},
  {"Light - Y_Axis Angle", 0, kPi, 5, 12, 1, nullptr, nullptr},
  {"Light - Z_Axis Angle", 0, kPi, 5, 12, 1, nullptr, nullptr},
  {"Surface Diffuse", 0, 1, 2, 20, -1, nullptr, nullptr},
  {"Surface Luminous", 0, 1, 2, 20, -1, nullptr, nullptr},
  {"Surface Specular", 0, 1, 2, 20, -1, nullptr, nullptr},
  {"Surface Mirror", 0, 1, 2, 20, -1, nullptr, nullptr},
  {"Surface Transparency", 0, 1, 2, 20, -1, nullptr, nullptr},
  {"Surface Translucency", 0, 1, 2, 20, -1, nullptr, nullptr},
  {"Surface Eta", 0, 3, 2, 20, -1, nullptr, nullptr},
  {"Surface Glossiness", 0, 1, 4, 20, -1, nullptr, nullptr},
  {"Color-Texture Alfa", 0, 1, 4, 20, -1, nullptr, nullptr},
};
// clang-format on

int gradient_inputs_count(int volume, int set) noexcept {
  if (volume) {
    // An unknown set counts as empty, which makes the descriptor lookup return null and the
    // context receive no inputs.
    if (set < 0 || set > 1) return 0;
    return set == 0 ? 25 : 26;
  }
  if (set < 0 || set > 3) return 0;
  // 17 + set leading rows plus "Weight Map": set 0 has 18 inputs, set 3 has 21 and so covers the
  // whole table.
  return 17 + set + 1;
}

const HostGradParamDesc *gradient_inputs_descriptor(int volume, int set, int n) noexcept {
  const int count = gradient_inputs_count(volume, set);
  if (n < 0 || n >= count) return nullptr;
  if (volume) return &kVolumeGradientInputTable[n];
  // Every surface set ends with "Weight Map".
  if (n == count - 1) return &kSurfaceGradientInputTable[kSurfaceGradientInputs - 1];
  return &kSurfaceGradientInputTable[n];
}

namespace {

// Allocates one zeroed record per call, so `valid` starts at 0 and the item is null. Without
// memory it hands back null, which the other two callbacks tolerate.
void *input_init(void * /*user*/, int /*input*/, HostTime time) {
  auto *data = static_cast<InputFrameData *>(calloc(1, sizeof(InputFrameData)));
  if (data) data->time = time;
  return data;
}

double input_evaluate(void * /*user*/, void * /*frame*/, int /*input*/,
                      const LWMicropol * /*mp*/) {
  return 0.0;
}

// Pairs with the calloc in input_init; freeing a null record does nothing.
void input_cleanup(void * /*user*/, void *frame, int /*input*/) { free(frame); }

}  // namespace

HostTxtrContextID gradient_inputs_create(const HostTextureFuncs *funcs, int volume,
                                         int set, void *user_data) noexcept {
  if (!funcs || !funcs->contextCreate) return nullptr;
  // The context starts empty and receives the set's inputs in list order.
  static const HostGradParamDesc kEmpty[1] = {{nullptr, 0, 0, 0, 0, -1, nullptr, nullptr}};
  // `user_data` goes to the context unchanged, and the callbacks here ignore it.
  HostTxtrContextID context =
      funcs->contextCreate(kEmpty, user_data, input_init, input_evaluate, input_cleanup);
  // A failed creation returns null here. A host that cannot add inputs still gets its context,
  // left empty.
  if (!context || !funcs->contextAddInput) return context;
  const int count = gradient_inputs_count(volume, set);
  // Positions are added in ascending order so that an input's index in the context equals its
  // position in the set.
  for (int n = 0; n < count; ++n)
    funcs->contextAddInput(context, gradient_inputs_descriptor(volume, set, n));
  return context;
}
