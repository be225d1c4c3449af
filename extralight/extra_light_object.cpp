// The parameter table and the block name shared by every part of the
// extra-light object.
#include "extralight/extra_light_object.h"

#include <stdio.h>

#include "host/vparm_funcs.h"

namespace {

// Supplies the data that loops over the enveloped parameters walk through: each row ties a member
// to its channel name, envelope and texture type, channel group, start values and clamp. Row order
// is also the scene order, so moving a row moves its parameter block. The constant is the clamp of
// the fuzzy angle, half a turn in radians.
constexpr double kPi = 3.14159265358979323846;

}  // namespace

// clang-format off
const SorvikParamDesc kSorvikParamTable[kSorvikParams] = {
  {&ExtraLightObject::objectRange, "Object range", HOST_VP_DIST, HOST_VPF_NONE, 0, {1, 0, 0}, 10000},
  {&ExtraLightObject::objectIntensity, "Object intensity", HOST_VP_PERCENT, HOST_VPF_NONE, 0, {1, 0, 0}, 1000000},
  {&ExtraLightObject::vertexRange, "Vertex range", HOST_VP_DIST, HOST_VPF_NONE, 0, {1, 0, 0}, 10000},
  {&ExtraLightObject::vertexIntensity, "Vertex intensity", HOST_VP_PERCENT, HOST_VPF_NONE, 0, {0, 0, 0}, 1000000},
  {&ExtraLightObject::vertexColorLevel, "Vertex color level", HOST_VP_PERCENT, HOST_VPF_NONE, 0, {1, 0, 0}, 1},
  {&ExtraLightObject::vertexFuzzy, "Vertex fuzzy", HOST_VP_ANGLE, HOST_VPF_NONE, 0, {0, 0, 0}, kPi},
  {&ExtraLightObject::vertexColor, "Vertex light color", HOST_VP_COLOR, HOST_VPF_COLOR, 1, {1, 1, 1}, 10000},
  {&ExtraLightObject::particleRange, "Particle range", HOST_VP_DIST, HOST_VPF_NONE, 0, {1, 0, 0}, 10000},
  {&ExtraLightObject::particleIntensity, "Particle intensity", HOST_VP_PERCENT, HOST_VPF_NONE, 0, {1, 0, 0}, 1000000},
  {&ExtraLightObject::particleColor, "Particle light color", HOST_VP_COLOR, HOST_VPF_COLOR, 2, {1, 1, 1}, 10000},
};
// clang-format on

void sorvik_block_name(HostItemID item, char out[16]) noexcept {
  // Keeps the low 32 bits of the handle: 0x123456789 gives "ZELEL23456789".
  const auto id = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(item));
  // Five letters, eight digits and the terminator take 14 of the 16 bytes.
  snprintf(out, 16, "ZELEL%08x", static_cast<unsigned>(id));
}
