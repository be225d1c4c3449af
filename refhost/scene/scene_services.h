// The host services that answer from the current scene: "LW Item Info 3",
// "LW Light Info 2", "LW Object Info 3", "Surface Functions 2",
// "Scene Objects 3" and "Particle Services", and the scene's fields of the
// "LW Scene Info 2" record.
//
// The seam's records carry no context, so the services work on one
// process-wide current scene, set by the render loop or a test before the
// module is asked anything and kept alive (and unchanged) while it is
// current. Reads from render threads take no lock; setting the scene is a
// main-thread operation between renders.
//
// What the services answer, where the host leaves a choice:
// - Items are numbered objects, then lights, then cameras (refhost/scene/
//   scene.h); first(type, parent) ignores `parent` (only bones use it on
//   hosts, and this host has none). Axes (codes 2-4 and 9-11) are unit world
//   axes; code 1 is the position in the parent's frame, 8 the world one.
// - A light's colour is its colour times its intensity at that time, as the
//   module's light gathering expects (it reads no intensity of its own);
//   intensity() gives the intensity alone.
// - Mesh points and polygons are identified by index + 1; the final
//   (deformed) point position equals the base one, as the host deforms
//   nothing. Vertex-map values are read per point.
// - Surface parameters by name: "BaseColor" (3 doubles), "Luminosity",
//   "Diffuse", "Specularity", "Glossiness", "Reflectivity", "Transparency",
//   "IOR", "Translucency", "ColorHighlights", "ColorFilter",
//   "AdditiveTransparency", "DiffuseSharpness", "Roughness",
//   "SmoothingAngle", "ReflectionSeamAngle", "RefractionSeamAngle" (angles
//   in radians), and the integers "Sidedness", "ReflectionOptions",
//   "RefractionOptions"; every one answers both getInt (truncated) and
//   getFlt. Images: "ReflectionImage", "RefractionImage", "ColorTexture"
//   (the image list's identifier once the image is loaded there). Surfaces
//   carry no host textures, so getTex gives null.
// - Channel groups of items and surfaces are made on first request through
//   the "Animation Envelopes" service when it is registered (null without),
//   and forgotten (destroyed) when the scene changes.
#pragma once

#include "host/item_info.h"
#include "host/light_info.h"
#include "host/object_info.h"
#include "host/scene_objects.h"
#include "host/surface_funcs.h"
#include "refhost/scene/scene.h"

namespace refhost {

// Registers the six services in the ServiceRegistry.
void scene_services_install();

// Makes `scene` current (null: no scene; every service answers empty) and
// copies its settings into the "LW Scene Info 2" record.
void scene_services_set_scene(const Scene *scene);
const Scene *scene_services_scene();
// The time of the frame being prepared: frozen meshes place their points
// (pntOtherPos) at it, and every item's world placement is worked out once
// for it, so that item-information calls at the frame time read a table.
void scene_services_set_time(double time);

// Fills the "LW Scene Info 2" record from a scene (done by set_scene).
void scene_services_fill_scene_info(const Scene &scene);

// The records, for hosts and tests that call them directly.
const HostItemInfo *scene_item_info();
const HostLightInfo *scene_light_info();
const HostObjectInfo *scene_object_info();
const HostSurfaceFuncs *scene_surface_funcs();
const HostSceneObjects *scene_objects_funcs();
const HostParticleFuncs *scene_particle_funcs();

}  // namespace refhost
