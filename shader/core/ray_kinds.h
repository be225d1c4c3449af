// The kinds of ray a caster registers, and the questions the stages ask of
// a kind. Every test of a kind's range goes through these, so that what a
// kind means is decided here once.
#pragma once

#include <cstdint>

// Why a ray is cast.
enum RayKind : int32_t {
  kRayTransmitted = -1,  // set by a transmission answer: first surface crossed
  kRayOpaqueQuery = -2,  // query that sees every surface as opaque
  kRayClearQuery = -3,   // query that sees every surface as fully transparent
  kRayLight = 0,         // light or shadow query, plain probes
  kRaySoftReflection = 1,
  kRaySoftRefraction = 2,
  kRayRadiosity = 3,
  kRayMirror = 4,        // mirror reflection or caustic path
  kRayRefraction = 5,    // refraction path
  kRayRecord = 6,        // inside-diffuse ray whose hit is recorded (6, 7)
  kRayRecord2 = 7,
  kRayProbe = 8,         // inside-diffuse distance probe (8, 9)
  kRayProbe2 = 9,
};

// Light and shadow queries and the transmission queries: they pass a
// transparent surface and continue from it.
constexpr bool ray_kind_is_query(int32_t kind) { return kind <= kRayLight; }

// Mirror (caustic) and refraction path rays: their hit carries a light
// path on and is lit by that path alone.
constexpr bool ray_kind_is_path(int32_t kind) {
  return kind == kRayMirror || kind == kRayRefraction;
}

// The rays a nested evaluate shades in full (samples of soft reflection,
// soft refraction and radiosity, and the path rays): each is shaded with
// the sides and media of the ray it continues.
constexpr bool ray_kind_is_shaded(int32_t kind) {
  return kind >= kRaySoftReflection && kind <= kRayRefraction;
}

// The kinds whose hit gathers light of its own (direct light, inside
// diffuse, radiosity, object lights); a path ray's hit does not.
constexpr bool ray_kind_gathers_light(int32_t kind) { return kind <= kRayRadiosity; }
