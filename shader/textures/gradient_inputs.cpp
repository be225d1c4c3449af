// Input lists and their host contexts, the per-frame resolution of the item
// an input measures from, and the value of every input at a texture sample.
// Evaluation only reads the shared frame data: all render threads use it.
#include "shader/textures/gradient_inputs.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "host/item_info.h"
#include "host/light_info.h"
#include "host/micropol.h"
#include "host/object_info.h"
#include "host/shader_access.h"
#include "services/host_services.h"
#include "shader/core/shader_locks.h"
#include "shader/textures/volume_texture_caller.h"
#include "shader/textures/volume_textures.h"

namespace {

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
    if (set < 0 || set > 1) return 0;
    return set == 0 ? 25 : 26;
  }
  if (set < 0 || set > 3) return 0;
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

// Vector helpers over three doubles; normalising a zero vector gives
// (0, 0, 1), so an undefined direction still yields a defined angle.
double dot3(const double a[3], const double b[3]) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

void normalise3(double v[3]) {
  const double len = sqrt(dot3(v, v));
  if (len > 0.0) {
    for (int i = 0; i < 3; ++i) v[i] /= len;
  } else {
    v[0] = v[1] = 0.0;
    v[2] = 1.0;
  }
}

double distance3(const double a[3], const double b[3]) {
  double d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
  return sqrt(dot3(d, d));
}

// The angle of a cosine, clamped into [lo, 1] first.
double angle_of(double v, double lo = -1.0) {
  if (!(v >= lo)) v = lo;  // also catches NaN
  if (v > 1.0) v = 1.0;
  return acos(v);
}

// Axis k (1 to 3) of the object transform: its k-th column.
void object_axis(const LWMicropol *mp, int k, double axis[3]) {
  axis[0] = mp->oXfrm[k - 1];
  axis[1] = mp->oXfrm[k + 2];
  axis[2] = mp->oXfrm[k + 5];
  normalise3(axis);
}

// World position of the sample's object at the input's time; (0, 0, 0)
// without an object or without the item information service.
void object_position(const LWMicropol *mp, double time, double out[3]) {
  out[0] = out[1] = out[2] = 0.0;
  const HostItemInfo *ii = shader_handler_services.item_info;
  if (mp->objID && ii && ii->param) ii->param(mp->objID, HOST_IP_W_POSITION, time, out);
}

// The position that the object inputs measure from: the resolved item, or
// the object being shaded.
void measure_origin(const LWMicropol *mp, const InputFrameData *d, double out[3]) {
  if (d && d->valid) {
    for (int i = 0; i < 3; ++i) out[i] = d->position[i];
    return;
  }
  object_position(mp, d ? d->time : 0.0, out);
}

// The light vector: the light's forward direction for a distant light,
// otherwise from the light towards the point.
void light_vector(const LWMicropol *mp, const InputFrameData *d, double L[3]) {
  if (d->light_type == HOST_LIGHT_DISTANT) {
    for (int i = 0; i < 3; ++i) L[i] = d->direction[i];
    return;
  }
  for (int i = 0; i < 3; ++i) L[i] = mp->wPos[i] - d->position[i];
  normalise3(L);
}

// Angle between the ray and the direction from the shaded object to O.
double ray_object_angle(const LWMicropol *mp, const InputFrameData *d) {
  double O[3], S[3];
  measure_origin(mp, d, O);
  object_position(mp, d ? d->time : 0.0, S);
  double v[3] = {O[0] - S[0], O[1] - S[1], O[2] - S[2]};
  normalise3(v);
  return angle_of(dot3(mp->ray, v));
}

// Inputs 10 to 17, shared by both lists (same numbers in both).
double ray_and_axis_value(int n, const LWMicropol *mp, const InputFrameData *d) {
  const bool valid = d && d->valid;
  double axis[3], L[3];
  switch (n) {
    case 10:
      if (!valid) return 0.0;
      light_vector(mp, d, L);
      return angle_of(dot3(mp->ray, L));
    case 11:
    case 12:
    case 13:
      object_axis(mp, n - 10, axis);
      return angle_of(dot3(mp->ray, axis));
    case 14: return angle_of(-dot3(mp->wNorm, mp->ray), 0.0);
    case 15:
    case 16:
    case 17:
      if (!valid) return 0.0;
      light_vector(mp, d, L);
      object_axis(mp, n - 14, axis);
      return angle_of(dot3(L, axis));
    default: return 0.0;
  }
}

// The chosen weight map's value at the point, interpolated over the
// polygon's four vertex slots; every slot must carry a value.
double weight_map_value(const LWMicropol *mp, const InputFrameData *d) {
  if (!d || !d->valid || !d->item || !mp->objID) return 0.0;
  const HostObjectInfo *oi = shader_handler_services.object_info;
  if (!oi || !oi->meshInfo) return 0.0;
  double value = 0.0;
  shader_lock(kLockVertexMaps);
  HostMeshInfo *mesh = oi->meshInfo(mp->objID, 0);
  if (mesh && mesh->pntVLookup && mesh->pntVSelect && mesh->pntVGet) {
    void *vmap = mesh->pntVLookup(mesh, HOST_VMAP_WGHT, reinterpret_cast<const char *>(d->item));
    if (vmap && mesh->pntVSelect(mesh, vmap) >= 1) {
      double sum = 0.0;
      bool complete = true;
      for (int i = 0; i < 4 && complete; ++i) {
        float w[4] = {0, 0, 0, 0};
        if (!mp->verts[i] || !mesh->pntVGet(mesh, mp->verts[i], w)) complete = false;
        sum += static_cast<double>(mp->weights[i]) * w[0];
      }
      if (complete) value = sum;
    }
  }
  if (mesh && mesh->destroy) mesh->destroy(mesh);
  shader_unlock(kLockVertexMaps);
  return value;
}

// The sample's texture-light record, or null when it carries another
// caller's record (the shading point) or none.
TextureLightRecord *light_record(const LWMicropol *mp) {
  auto *light = static_cast<TextureLightRecord *>(mp->context);
  return light && light->tag == kTextureLightTag ? light : nullptr;
}

}  // namespace

double gradient_inputs_surface_value(int number, const InputFrameData *d,
                                     const LWMicropol *mp) noexcept {
  if (!mp) return 0.0;
  const double *P = mp->wPos;
  const bool valid = d && d->valid;
  double O[3];
  switch (number) {
    case kWeightMapInput: return weight_map_value(mp, d);
    case 1: return mp->bumpHeight;
    case 2: {
      const HostItemInfo *ii = shader_handler_services.item_info;
      if (!mp->objID || !ii || !ii->param) return 0.0;
      double U[3] = {0.0, 0.0, 0.0};
      ii->param(mp->objID, HOST_IP_UP, d ? d->time : 0.0, U);
      normalise3(U);
      return 1.0 - dot3(U, mp->wNorm);
    }
    case 3:
    case 4: return valid ? distance3(P, d->position) : 0.0;
    case 5: measure_origin(mp, d, O); return distance3(P, O);
    case 6:
    case 7:
    case 8: measure_origin(mp, d, O); return fabs(P[number - 6] - O[number - 6]);
    case 9: return ray_object_angle(mp, d);
    case 18: {
      TextureLightRecord *light = light_record(mp);
      if (!light) return 0.0;
      // Tells the caller that the texture depends on the light.
      light->flags |= 1u;
      return angle_of(-dot3(light->direction, mp->wNorm));
    }
    case 19: {
      const TextureLightRecord *light = light_record(mp);
      return light ? light->specular_angle : 0.0;
    }
    case 20: {
      const TextureLightRecord *light = light_record(mp);
      return light ? light->specular_level : 0.0;
    }
    default: return ray_and_axis_value(number, mp, d);
  }
}

double gradient_inputs_volume_value(int number, const InputFrameData *d,
                                    const LWMicropol *mp) noexcept {
  if (!mp) return 0.0;
  const double *P = mp->wPos;
  const bool valid = d && d->valid;
  const auto *caller = static_cast<const VolumeTextureCaller *>(mp->context);
  const LWShaderAccess *sa = caller ? caller->record : nullptr;
  switch (number) {
    case 1:
    case 2:
    case 3: return valid ? distance3(P, d->position) : 0.0;
    case 4:
    case 5:
    case 6: return valid ? fabs(P[number - 4] - d->position[number - 4]) : 0.0;
    case 7: return distance3(mp->raySource, P);
    case 8: {
      double far_end[3];
      for (int i = 0; i < 3; ++i) far_end[i] = mp->raySource[i] + mp->ray[i] * mp->rayLength;
      return distance3(P, far_end);
    }
    case 9: return valid ? ray_object_angle(mp, d) : 0.0;
    case 18: return sa ? sa->diffuse : 0.0;
    case 19: return sa ? sa->luminous : 0.0;
    case 20: return sa ? sa->specular : 0.0;
    case 21: return sa ? sa->mirror : 0.0;
    case 22: return sa ? sa->transparency : 0.0;
    case 23: return sa ? sa->translucency : 0.0;
    case 24: return sa ? sa->eta : 0.0;
    case 25:
      if (!sa) return 0.0;
      if (mp->polNum == 0) return sa->roughness;
      // A smooth surface has no defined glossiness exponent.
      return sa->roughness > 0.0 ? log2(0.25 / sa->roughness) / 10.0 : 0.0;
    case 26: return caller ? caller->coverage : 0.0;
    default: return ray_and_axis_value(number, mp, d);
  }
}

InputFrameData *gradient_inputs_prepare(int volume, int set, void *user_data,
                                        const HostGradParamDesc *chosen, int input,
                                        HostTime time) noexcept {
  // The list's own entry says what the input is; the host's copy says what
  // the user chose for it.
  const HostGradParamDesc *desc = gradient_inputs_descriptor(volume, set, input);
  if (!chosen) chosen = desc;
  const bool weight_map = desc && desc->itemType == kWeightMapItem;
  // The weight map's name is copied behind the record: the host's
  // descriptor is only valid during this call, the frame data all frame.
  const char *map = weight_map && chosen && chosen->itemName ? chosen->itemName : "";
  const size_t map_bytes = weight_map ? strlen(map) + 1 : 0;
  auto *d = static_cast<InputFrameData *>(calloc(1, sizeof(InputFrameData) + map_bytes));
  if (!d) return nullptr;
  d->time = time;
  if (!desc || desc->itemType == HOST_ITEM_NONE) return d;
  if (weight_map) {
    d->valid = 1;
    if (map[0]) {
      char *copy = reinterpret_cast<char *>(d + 1);
      memcpy(copy, map, map_bytes);
      d->item = reinterpret_cast<HostItemID>(copy);
    }
    return d;
  }
  const HostItemInfo *ii = shader_handler_services.item_info;
  if (!ii) {
    // Modelling application: a light shines along a fixed diagonal.
    if (desc->itemType == HOST_ITEM_LIGHT) {
      d->direction[0] = 0.57735;
      d->direction[1] = -0.57735;
      d->direction[2] = 0.57735;
      d->light_type = HOST_LIGHT_DISTANT;
      d->valid = 1;
    }
    return d;
  }
  HostItemID item = chosen->item;
  if (!item && ii->first) {
    if (desc->itemType == HOST_ITEM_CAMERA || desc->itemType == HOST_ITEM_LIGHT) {
      item = ii->first(desc->itemType, nullptr);
    } else if (desc->itemType == HOST_ITEM_OBJECT && volume) {
      const auto *box = static_cast<const VolumeBoundingBox *>(user_data);
      item = box ? box->object : nullptr;
      if (!item) item = ii->first(HOST_ITEM_OBJECT, nullptr);
    }
    // A surface object input without an item measures from the shaded
    // object at evaluation.
  }
  if (!item) return d;
  if (ii->param) {
    ii->param(item, HOST_IP_W_POSITION, time, d->position);
    ii->param(item, HOST_IP_FORWARD, time, d->direction);
  }
  normalise3(d->direction);
  if (desc->itemType == HOST_ITEM_LIGHT) {
    const HostLightInfo *li = shader_handler_services.light_info;
    d->light_type = li && li->type ? li->type(item) : HOST_LIGHT_DISTANT;
  }
  d->valid = 1;
  d->item = item;
  return d;
}

void gradient_inputs_release(InputFrameData *data) noexcept { free(data); }

namespace {

// One triple of host functions per list, so that preparation knows which
// descriptor an input number names.
template <int Volume, int Set>
void *input_init(void *user, const HostGradParamDesc *desc, int input, HostTime time) {
  return gradient_inputs_prepare(Volume, Set, user, desc, input, time);
}

template <int Volume, int Set>
double input_evaluate(void * /*user*/, void *frame, int input, const LWMicropol *mp) {
  const HostGradParamDesc *desc = gradient_inputs_descriptor(Volume, Set, input);
  if (!desc) return 0.0;
  const auto *d = static_cast<const InputFrameData *>(frame);
  if (Volume) return gradient_inputs_volume_value(input + 1, d, mp);
  // "Weight Map" is known by its item kind, wherever it sits in the set.
  const int number = desc->itemType == kWeightMapItem ? kWeightMapInput : input + 1;
  return gradient_inputs_surface_value(number, d, mp);
}

void input_cleanup(void * /*user*/, void *frame, int /*input*/) {
  gradient_inputs_release(static_cast<InputFrameData *>(frame));
}

struct InputFuncs {
  HostGradInitFunc init;
  HostGradEvalFunc eval;
};

constexpr InputFuncs kSurfaceFuncs[4] = {
    {input_init<0, 0>, input_evaluate<0, 0>},
    {input_init<0, 1>, input_evaluate<0, 1>},
    {input_init<0, 2>, input_evaluate<0, 2>},
    {input_init<0, 3>, input_evaluate<0, 3>},
};
constexpr InputFuncs kVolumeFuncs[2] = {
    {input_init<1, 0>, input_evaluate<1, 0>},
    {input_init<1, 1>, input_evaluate<1, 1>},
};

}  // namespace

HostTxtrContextID gradient_inputs_create(const HostTextureFuncs *funcs, int volume,
                                         int set, void *user_data) noexcept {
  if (!funcs || !funcs->contextCreate) return nullptr;
  const int count = gradient_inputs_count(volume, set);
  if (count == 0) return nullptr;
  const InputFuncs &f = volume ? kVolumeFuncs[set] : kSurfaceFuncs[set];
  // The context starts empty and receives the set's inputs in list order.
  static const HostGradParamDesc kEmpty[1] = {{nullptr, 0, 0, 0, 0, -1, nullptr, nullptr}};
  HostTxtrContextID context =
      funcs->contextCreate(kEmpty, user_data, f.init, f.eval, input_cleanup);
  if (!context || !funcs->contextAddInput) return context;
  for (int n = 0; n < count; ++n)
    funcs->contextAddInput(context, gradient_inputs_descriptor(volume, set, n));
  return context;
}
