// The scene's image list and the "LW Image List 3" and "Image Utility"
// services over it.
//
// The host seam's records carry no context, so the list is process-wide:
// scenes (and tests) add images to ImageLibrary::instance(), the services
// answer from it. Identifiers are the entries' positions from 1 in the
// order they were added, cast to HostImageID; clear() empties the list and
// starts the numbering again, so the same scene numbers its images the same
// way on every load. An image file added twice is one entry.
//
// Adding and clearing happen while no render runs; the lookups (size, RGB,
// sample) may come from every render thread at once and take a shared lock.
//
// An image's scene record is two strings: its file path (empty for an image
// added from memory) and its name. Loading a record finds the entry with
// that path (for an empty path, with that name) or loads the file.
#pragma once

#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

#include "host/host_types.h"
#include "host/image_list.h"
#include "refhost/image/image.h"

namespace refhost {

class ImageLibrary {
 public:
  static ImageLibrary &instance();

  // Loads a file through image_read (throws its std::runtime_error), or
  // returns the entry that already holds it. The name is the file name
  // without its folder and extension.
  HostImageID add(const std::string &path);
  // Adds an image held in memory, under a name and with no file.
  HostImageID add(const std::string &name, ImageRGB image);
  void clear();

  // Null when no entry matches.
  HostImageID find_path(const std::string &path) const;
  HostImageID find_name(const std::string &name) const;
  // Null for an unknown identifier. Valid until clear().
  const ImageRGB *image(HostImageID id) const;
  const std::string *name(HostImageID id) const;
  const std::string *path(HostImageID id) const;
  // Whether anti-aliased sampling was asked for (needAA); false if unknown.
  bool aa_requested(HostImageID id) const;
  void request_aa(HostImageID id);
  // All identifiers in list order, and how many there are.
  std::vector<HostImageID> ids() const;
  size_t count() const;

  // The render-thread lookups, under one shared lock each: pixel (x, y),
  // black outside the image; bilinear sample at (u, v) with edges clamped.
  // Both answer false (and black) for an unknown identifier.
  bool rgb(HostImageID id, int x, int y, float out[3]) const;
  bool sample(HostImageID id, double u, double v, float out[3]) const;

 private:
  struct Entry {
    std::string name, path, key;  // key: the normalised absolute path
    ImageRGB image;
    bool aa = false;
  };
  Entry *entry(HostImageID id) const;  // the caller holds the lock
  HostImageID push(std::unique_ptr<Entry> entry);

  mutable std::shared_mutex mutex_;
  std::vector<std::unique_ptr<Entry>> entries_;
};

// The "LW Image List 3" record answered from ImageLibrary::instance().
const HostImageList *image_list_record();
const HostImageUtil *image_util_record();

// Registers "LW Image List 3" and "Image Utility" in the service registry.
void image_services_install();

}  // namespace refhost
