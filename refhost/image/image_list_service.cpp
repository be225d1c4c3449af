// The image list (ImageLibrary) and the two C service records over it; the
// contract is in the header.
#include "refhost/image/image_list_service.h"

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "host/service_names.h"
#include "refhost/services/service_registry.h"

namespace refhost {

namespace {

// Longest path or name a scene record may hold.
constexpr int kRecordStringMax = 4096;

// The offset of one leaves null free to mean "no image": position 0 becomes identifier 1. entry()
// takes the one off again, so the two must change together.
HostImageID image_id_of(size_t position) {
  return reinterpret_cast<HostImageID>(static_cast<uintptr_t>(position + 1));
}

// The key is made from text alone, so the file need not exist. With /scenes as the working
// directory, "tex/../a.hdr" and "a.hdr" both give "/scenes/a.hdr". Symbolic links are not
// followed, so a link and its target get different keys. If the absolute path cannot be formed,
// the path as given is normalised instead of throwing.
std::string image_path_key(const std::string &path) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  return (error ? std::filesystem::path(path) : absolute).lexically_normal().string();
}

}  // namespace

ImageLibrary &ImageLibrary::instance() {
  static ImageLibrary library;
  return library;
}

// With three entries, identifier 3 gives index 2, while 0 and 4 give null. An identifier kept
// across clear() is not detected as stale: it names whatever entry takes that position next.
ImageLibrary::Entry *ImageLibrary::entry(HostImageID id) const {
  const uintptr_t number = reinterpret_cast<uintptr_t>(id);
  if (number == 0 || number > entries_.size()) return nullptr;
  return entries_[number - 1].get();
}

// The caller holds the exclusive lock. Entries sit behind unique_ptr, so growth of the vector
// moves only the pointers, and addresses handed out earlier by image(), name() and path() stay
// good.
HostImageID ImageLibrary::push(std::unique_ptr<Entry> entry) {
  entries_.push_back(std::move(entry));
  return image_id_of(entries_.size() - 1);
}

HostImageID ImageLibrary::add(const std::string &path) {
  const std::string key = image_path_key(path);
  // find_path() takes and releases the shared lock itself, so this call must come before mutex_ is
  // locked here; std::shared_mutex is not recursive.
  if (HostImageID found = find_path(path)) return found;
  // Read outside the lock: a large file should not hold up lookups.
  auto entry = std::make_unique<Entry>();
  entry->image = image_read(path);
  entry->path = path;
  entry->key = key;
  // Only the last extension goes: "wood.v2.png" is named "wood.v2".
  entry->name = std::filesystem::path(path).stem().string();
  std::unique_lock lock(mutex_);
  // The list is searched again because another thread may have added the same file while this one
  // was reading. The image just read is then dropped and the earlier entry's identifier returned.
  for (size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i]->key == key) return image_id_of(i);
  return push(std::move(entry));
}

// The key and path stay empty, so find_path() never matches this entry. Names are not checked for
// duplicates: each call adds a new entry.
HostImageID ImageLibrary::add(const std::string &name, ImageRGB image) {
  auto entry = std::make_unique<Entry>();
  entry->name = name;
  entry->image = std::move(image);
  std::unique_lock lock(mutex_);
  return push(std::move(entry));
}

// Destroys the entries, so pointers obtained from image(), name() or path(), and the C strings
// taken from them, dangle afterwards.
void ImageLibrary::clear() {
  std::unique_lock lock(mutex_);
  entries_.clear();
}

HostImageID ImageLibrary::find_path(const std::string &path) const {
  const std::string key = image_path_key(path);
  std::shared_lock lock(mutex_);
  for (size_t i = 0; i < entries_.size(); ++i)
    if (!entries_[i]->key.empty() && entries_[i]->key == key) return image_id_of(i);
  return nullptr;
}

// When several entries share a name, the earliest added wins.
HostImageID ImageLibrary::find_name(const std::string &name) const {
  std::shared_lock lock(mutex_);
  for (size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i]->name == name) return image_id_of(i);
  return nullptr;
}

// The lock covers only the lookup, and the pointer is used after it is released. That holds
// because an entry's image is not altered once it is in the list.
const ImageRGB *ImageLibrary::image(HostImageID id) const {
  std::shared_lock lock(mutex_);
  const Entry *found = entry(id);
  return found ? &found->image : nullptr;
}

const std::string *ImageLibrary::name(HostImageID id) const {
  std::shared_lock lock(mutex_);
  const Entry *found = entry(id);
  return found ? &found->name : nullptr;
}

const std::string *ImageLibrary::path(HostImageID id) const {
  std::shared_lock lock(mutex_);
  const Entry *found = entry(id);
  return found ? &found->path : nullptr;
}

bool ImageLibrary::aa_requested(HostImageID id) const {
  std::shared_lock lock(mutex_);
  const Entry *found = entry(id);
  return found && found->aa;
}

// Takes the exclusive lock because it writes to the entry; an unknown identifier is ignored.
void ImageLibrary::request_aa(HostImageID id) {
  std::unique_lock lock(mutex_);
  if (Entry *found = entry(id)) found->aa = true;
}

std::vector<HostImageID> ImageLibrary::ids() const {
  std::shared_lock lock(mutex_);
  std::vector<HostImageID> result;
  for (size_t i = 0; i < entries_.size(); ++i) result.push_back(image_id_of(i));
  return result;
}

size_t ImageLibrary::count() const {
  std::shared_lock lock(mutex_);
  return entries_.size();
}

// The result tells whether the identifier is known, not whether the pixel exists: (2, 0) in a 2 x
// 2 image gives black and true.
bool ImageLibrary::rgb(HostImageID id, int x, int y, float out[3]) const {
  out[0] = out[1] = out[2] = 0.0f;
  std::shared_lock lock(mutex_);
  const Entry *found = entry(id);
  if (!found) return false;
  const ImageRGB &image = found->image;
  if (x >= 0 && y >= 0 && x < image.width && y < image.height) {
    const float *pixel = image.pixel(x, y);
    out[0] = pixel[0];
    out[1] = pixel[1];
    out[2] = pixel[2];
  }
  return true;
}

bool ImageLibrary::sample(HostImageID id, double u, double v, float out[3]) const {
  out[0] = out[1] = out[2] = 0.0f;
  std::shared_lock lock(mutex_);
  const Entry *found = entry(id);
  if (!found) return false;
  // Sampling runs with the shared lock still held, so clear() cannot free the pixels midway.
  image_sample(found->image, u, v, out, false);
  return true;
}

namespace {

// ---------------------------------------------------------------- the C record
// Every operation stays inside the library: nothing may throw across the
// seam, so each one that can fail answers null, zero or black instead.

HostImageID image_list_first() {
  return ImageLibrary::instance().count() > 0 ? image_id_of(0) : nullptr;
}

HostImageID image_list_next(HostImageID image) {
  const uintptr_t number = reinterpret_cast<uintptr_t>(image);
  // An identifier is one more than its position, so its number is already the position of the next
  // entry. With three entries, 1 leads to position 1, which is identifier 2, and 3 ends the list.
  return number >= 1 && number < ImageLibrary::instance().count() ? image_id_of(number) : nullptr;
}

const char *image_list_name(HostImageID image) {
  const std::string *name = ImageLibrary::instance().name(image);
  return name ? name->c_str() : nullptr;
}

// A still image has one file for every frame.
const char *image_list_filename(HostImageID image, HostFrame) {
  // An image added from memory gives an empty string here; null means the identifier is unknown.
  const std::string *path = ImageLibrary::instance().path(image);
  return path ? path->c_str() : nullptr;
}

void image_list_need_aa(HostImageID image) { ImageLibrary::instance().request_aa(image); }

void image_list_size(HostImageID image, int *width, int *height) {
  const ImageRGB *found = ImageLibrary::instance().image(image);
  if (width) *width = found ? found->width : 0;
  if (height) *height = found ? found->height : 0;
}

void image_list_rgb(HostImageID image, int x, int y, float rgb[3]) {
  ImageLibrary::instance().rgb(image, x, y, rgb);
}

void image_list_sample(HostImageID image, double u, double v, float rgb[3]) {
  ImageLibrary::instance().sample(image, u, v, rgb);
}

void image_list_save(HostImageID image, const HostSaveState *state) {
  if (!state || !state->writeStr) return;
  const auto &library = ImageLibrary::instance();
  const std::string *path = library.path(image);
  const std::string *name = library.name(image);
  // An unknown image writes an empty record, which loads back as none.
  state->writeStr(state->writeData, path ? path->c_str() : "");
  state->writeStr(state->writeData, name ? name->c_str() : "");
}

// Reads one string of the record; false when it is missing or too long.
bool image_list_read_string(const HostLoadState *state, std::string &out) {
  std::vector<char> buffer(kRecordStringMax);
  const int length = state->readStr(state->readData, buffer.data(), kRecordStringMax);
  // A length of 4095 is the longest accepted. A result that reaches the buffer size is refused,
  // and the string is built from the returned length, not from a terminator.
  if (length < 0 || length >= kRecordStringMax) return false;
  out.assign(buffer.data(), static_cast<size_t>(length));
  return true;
}

HostImageID image_list_load(const HostLoadState *state) {
  if (!state || !state->readStr) return nullptr;
  try {
    std::string path, name;
    // The order matches image_list_save: path first, then name. Both are read before either is
    // used, so a complete record is consumed whichever way the image is found.
    if (!image_list_read_string(state, path) || !image_list_read_string(state, name)) return nullptr;
    auto &library = ImageLibrary::instance();
    if (path.empty()) return name.empty() ? nullptr : library.find_name(name);
    // The stored name plays no part here, since add() derives it from the path. A failed read
    // throws out of add() before anything is pushed, so the list is unchanged.
    return library.add(path);
  } catch (const std::exception &) {
    return nullptr;  // the file is gone or damaged: the scene gets no image
  }
}

// A still image presents itself at every time.
HostImageID image_list_scene_id(HostImageID image, HostTime) {
  // Hands the same identifier back after checking it, so an unknown one becomes null.
  return ImageLibrary::instance().image(image) ? image : nullptr;
}

int image_util_available() { return 1; }

const HostImageList kImageList = {
    .first = image_list_first,
    .next = image_list_next,
    .name = image_list_name,
    .filename = image_list_filename,
    .needAA = image_list_need_aa,
    .size = image_list_size,
    .RGB = image_list_rgb,
    .sample = image_list_sample,
    .save = image_list_save,
    .load = image_list_load,
    .sceneID = image_list_scene_id,
};

const HostImageUtil kImageUtil = {
    .available = image_util_available,
};

}  // namespace

const HostImageList *image_list_record() { return &kImageList; }
const HostImageUtil *image_util_record() { return &kImageUtil; }

// The registry is given the addresses of static tables, which last as long as the program. Their
// functions look in the library at each call, so images may be added before or after this.
void image_services_install() {
  auto &registry = ServiceRegistry::instance();
  // The cast only satisfies the parameter type: the tables are defined const, so nothing may write
  // through the registered pointer.
  registry.add(HOST_IMAGELIST, const_cast<HostImageList *>(&kImageList));
  registry.add(HOST_IMAGEUTIL, const_cast<HostImageUtil *>(&kImageUtil));
}

}  // namespace refhost
