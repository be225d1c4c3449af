/* "ZEL_Light_Passes": a service of hosts that keep lighting passes beside
 * the picture. For every camera sample it shades, the shader hands the
 * host the parts that its one self-lit colour is the sum of, so that a
 * compositor can take the picture apart and add it back together. A host
 * without the service gets nothing and loses nothing. */
#ifndef ZEL_HOST_LIGHT_PASSES_H
#define ZEL_HOST_LIGHT_PASSES_H

#define HOST_LIGHT_PASSES "ZEL_Light_Passes"

#ifdef __cplusplus
extern "C" {
#endif

/* The parts, in this order; their sum is the colour the shader writes. */
enum {
  HOST_PASS_DIRECT_DIFFUSE,   /* lights and ambient on the diffuse layer */
  HOST_PASS_DIRECT_SPECULAR,  /* highlights and caustics */
  HOST_PASS_REFLECTION,
  HOST_PASS_REFRACTION,       /* refraction and the light let through */
  HOST_PASS_RADIOSITY,        /* indirect diffuse (and its specular part) */
  HOST_PASS_INSIDE_DIFFUSE,   /* sub-surface light */
  HOST_PASS_LUMINOSITY,       /* the surface's own light */
  HOST_PASS_OBJECT_LIGHT,     /* light from extra-light objects */
  HOST_PASS_COUNT
};

typedef struct HostLightPasses {
  /* `record` is the shading record of the camera sample (the one the
   * host passed to evaluate); `passes` holds HOST_PASS_COUNT RGB triples. */
  void (*record)(const void *record, const double passes[][3]);
} HostLightPasses;

#ifdef __cplusplus
}
#endif

#endif
