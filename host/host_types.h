/* Basic host value types shared by every record of the host seam.
 *
 * Identifiers of host objects are opaque: the module compares, stores and
 * passes them back, never dereferences them. Items, surfaces and images are
 * small non-zero numbers that fit in 32 bits (the per-pixel cells and the
 * published light blocks store them in 32 bits); other handles may be
 * arbitrary host pointers. */
#ifndef ZEL_HOST_HOST_TYPES_H
#define ZEL_HOST_HOST_TYPES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct HostItemTag *HostItemID;         /* object, light, camera */
typedef struct HostSurfaceTag *HostSurfaceID;   /* a surface of an object */
typedef struct HostImageTag *HostImageID;       /* an entry of the image list */
typedef struct HostChanGroupTag *HostChanGroupID;
typedef struct HostVParmTag *HostVParmID;       /* enveloped parameter */
typedef struct HostTextureTag *HostTextureID;
typedef struct HostTLayerTag *HostTLayerID;     /* a layer of a texture */
typedef struct HostTxtrContextTag *HostTxtrContextID;
typedef struct HostTxtrEditorTag *HostTxtrEditorID;
typedef struct HostMutexTag *HostMutexID;       /* a set of mutexes */
typedef struct HostMemChunkTag *HostMemChunk;   /* a named memory block */
typedef struct HostXPanelTag *HostXPanelID;
typedef struct HostPSysTag *HostPSysID;         /* a particle system */
typedef struct HostMeshInfoTag HostMeshInfo;    /* see host/object_info.h */
typedef struct HostPointTag *HostPointID;       /* a mesh point (vertex) */
typedef struct HostPolygonTag *HostPolygonID;
typedef struct HostVMapTag *HostVMapID;         /* a vertex map */
typedef struct HostCameraTag *HostCameraID;

typedef const char *HostError; /* null = success, else a constant text */
typedef double HostTime;       /* seconds */
typedef int32_t HostFrame;

/* Pack a four-character code ("TXUV", "ZVIL") big-endian into 32 bits. */
#ifdef __cplusplus
#define HOST_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define HOST_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

#define HOST_ID4(a, b, c, d)                                             \
  ((uint32_t)(unsigned char)(a) << 24 | (uint32_t)(unsigned char)(b) << 16 | \
   (uint32_t)(unsigned char)(c) << 8 | (uint32_t)(unsigned char)(d))

#ifdef __cplusplus
}
#endif

#endif
