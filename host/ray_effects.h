/* "ZEL_Ray_Effects": a service of hosts that tell a user what the rays and
 * the time of a frame went to. The host sees only the kind of each ray it
 * traces; the shader knows which of its effects cast it. So the shader marks
 * where each stage of an effect begins and ends for the point it shades,
 * and the host counts the rays it traces and the time in between under the
 * effect that runs. A stage's rays are shaded before its end, and the
 * stages their hits run nest inside it. A host without the service gets no
 * calls and loses nothing. */
#ifndef ZEL_HOST_RAY_EFFECTS_H
#define ZEL_HOST_RAY_EFFECTS_H

#ifdef __cplusplus
extern "C" {
#endif

enum {
  HOST_EFFECT_DIRECT,          /* the light loop: lights and their shadows */
  HOST_EFFECT_CAUSTICS,        /* lights sampled for caustics (inside the light loop) */
  HOST_EFFECT_RADIOSITY,       /* indirect diffuse */
  HOST_EFFECT_OBJECT_LIGHT,    /* extra-light objects' object lights */
  HOST_EFFECT_INSIDE_DIFFUSE,  /* sub-surface light */
  HOST_EFFECT_REFLECTION,      /* mirror and soft reflection */
  HOST_EFFECT_REFRACTION,      /* refraction and soft refraction */
  HOST_EFFECT_COUNT
};

typedef struct HostRayEffects {
  /* Called on the render thread that shades the point; every begin is
   * followed by the end of the same effect, in nesting order. */
  void (*begin)(int effect);
  void (*end)(int effect);
} HostRayEffects;

#ifdef __cplusplus
}
#endif

#endif
