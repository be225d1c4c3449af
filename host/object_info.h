/* "LW Object Info 3": object data and mesh access (points, base and final
 * positions, vertex maps). */
#ifndef ZEL_HOST_OBJECT_INFO_H
#define ZEL_HOST_OBJECT_INFO_H

#include "host/host_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* shadowOpts bits. */
#define HOST_OSHAD_SELF 1u
#define HOST_OSHAD_CAST 2u
#define HOST_OSHAD_RECEIVE 4u

/* Vertex map type codes. */
#define HOST_VMAP_TXUV HOST_ID4('T', 'X', 'U', 'V')
#define HOST_VMAP_WGHT HOST_ID4('W', 'G', 'H', 'T')
#define HOST_VMAP_RGB HOST_ID4('R', 'G', 'B', ' ')
#define HOST_VMAP_RGBA HOST_ID4('R', 'G', 'B', 'A')

typedef int (*HostPointScanFunc)(void *data, HostPointID point);
typedef int (*HostPolygonScanFunc)(void *data, HostPolygonID polygon);

/* Frozen mesh of an object. */
struct HostMeshInfoTag {
  void *priv;
  void (*destroy)(HostMeshInfo *mesh);
  int (*numPoints)(HostMeshInfo *mesh);
  int (*numPolygons)(HostMeshInfo *mesh);
  int (*scanPoints)(HostMeshInfo *mesh, HostPointScanFunc scan, void *data);
  int (*scanPolys)(HostMeshInfo *mesh, HostPolygonScanFunc scan, void *data);
  /* Base (undeformed) position of a point. */
  void (*pntBasePos)(HostMeshInfo *mesh, HostPointID point, float pos[3]);
  /* Final (deformed) position of a point. */
  void (*pntOtherPos)(HostMeshInfo *mesh, HostPointID point, float pos[3]);
  /* Finds a vertex map by type and name, or null. */
  void *(*pntVLookup)(HostMeshInfo *mesh, uint32_t type, const char *name);
  /* Selects a vertex map for pntVGet; returns its dimension. */
  int (*pntVSelect)(HostMeshInfo *mesh, void *vmap);
  /* Reads the selected map's value at a point; 0 when the point has none. */
  int (*pntVGet)(HostMeshInfo *mesh, HostPointID point, float *values);
  int (*polSize)(HostMeshInfo *mesh, HostPolygonID polygon);
  HostPointID (*polVertex)(HostMeshInfo *mesh, HostPolygonID polygon, int vertex);
};

typedef struct HostObjectInfo {
  const char *(*filename)(HostItemID object);
  int (*numPoints)(HostItemID object);
  int (*numPolygons)(HostItemID object);
  unsigned int (*shadowOpts)(HostItemID object);
  double (*dissolve)(HostItemID object, HostTime time);
  /* Frozen mesh at the current time, or null; release with its destroy. */
  HostMeshInfo *(*meshInfo)(HostItemID object, int frozen);
  unsigned int (*flags)(HostItemID object);
} HostObjectInfo;

#ifdef __cplusplus
}
#endif

#endif
