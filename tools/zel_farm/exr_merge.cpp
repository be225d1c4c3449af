/*
 * Opens all the pieces, checks each against the frame size, its own tile and the first piece's
 * header, then decodes them straight into full-frame planes in memory, one per channel. A piece
 * needs no separate copy into place, because its data window decides which pixels of the planes it
 * fills. The header checks all run before any pixels are read, and the output is written last
 * through file_replace, so a rejected piece throws before the output is touched. The files stay
 * open to the end, since the first one's header and channel list are used throughout.
 */
#include "tools/zel_farm/exr_merge.h"

#include <ImfAttribute.h>
#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <ImfOutputFile.h>
#include <ImfStandardAttributes.h>
#include <ImfStdIO.h>
#include <Iex.h>

#include <map>
#include <memory>
#include <stdexcept>

#include "refhost/io/file_replace.h"

namespace zel_farm {

namespace {

// One constant for the comparison, the sum and the merged header, so the attribute that is skipped
// is also the one added up.
constexpr const char *kRenderTime = "renderTime";

// OpenEXR's other two types, FLOAT and UINT, both take 4 bytes. The plane sizes and the slice
// strides both come from here and so agree.
size_t pixel_bytes(Imf::PixelType type) { return type == Imf::HALF ? 2 : 4; }

// An attribute's value as the bytes OpenEXR stores.
std::string attribute_bytes(const Imf::Attribute &a) {
  Imf::StdOSStream out;
  // Both headers are serialized with the same version argument, which makes the bytes comparable.
  a.writeValueTo(out, 2);
  // The type name in front keeps two attributes of different types from comparing equal when their
  // bytes happen to match.
  return std::string(a.typeName()) + ":" + out.str();
}

// Data windows include their last pixel, while tiles are named with an exclusive end: min.x 16 and
// max.x 31 print as "x 16-32".
std::string region_text(const Imath::Box2i &b) {
  return "x " + std::to_string(b.min.x) + "-" + std::to_string(b.max.x + 1) + ", y " + std::to_string(b.min.y) +
         "-" + std::to_string(b.max.y + 1);
}

// The channel list is itself a header attribute, so this also proves that the channels and their
// types match. exr_merge relies on that when it uses the first piece's channels for every file.
void check_alike(const Imf::Header &first, const Imf::Header &h, const PieceFile &piece,
                 const PieceFile &first_piece) {
  std::map<std::string, std::string> a, b;
  for (auto it = first.begin(); it != first.end(); ++it) a[it.name()] = attribute_bytes(it.attribute());
  for (auto it = h.begin(); it != h.end(); ++it) b[it.name()] = attribute_bytes(it.attribute());
  // Walking both maps finds an attribute that only one of the headers has, whichever it is.
  for (const auto *m : {&a, &b})
    for (const auto &[name, value] : *m) {
      // The data window differs from tile to tile by design; exr_merge has already compared it
      // with the piece's rectangle.
      if (name == "dataWindow" || name == kRenderTime) continue;
      auto x = a.find(name), y = b.find(name);
      // The two end() tests must come first, as a name taken from one map may be absent from the
      // other.
      if (x == a.end() || y == b.end() || x->second != y->second)
        throw std::runtime_error(piece.name + " (" + piece.path + "): its attribute \"" + name +
                                 "\" differs from that of " + first_piece.name +
                                 ": the pieces come from different renders");
    }
}

}  // namespace

void exr_merge(const std::vector<PieceFile> &pieces, int width, int height, const std::string &output) {
  if (pieces.empty()) throw std::runtime_error(output + ": no pieces to merge");
  // Holding pointers keeps the header references valid while the vector grows: only the pointers
  // move, not the files.
  std::vector<std::unique_ptr<Imf::InputFile>> files;
  for (const PieceFile &p : pieces) {
    try {
      files.push_back(std::make_unique<Imf::InputFile>(p.path.c_str()));
    } catch (const std::exception &e) {
      throw std::runtime_error(p.name + " (" + p.path + "): not a readable OpenEXR file: " + e.what());
    }
    const Imf::Header &h = files.back()->header();
    const Imath::Box2i &display = h.displayWindow(), &data = h.dataWindow();
    // Window bounds are inclusive, so a frame 1920 wide must have max.x 1919.
    if (display.min.x != 0 || display.min.y != 0 || display.max.x != width - 1 || display.max.y != height - 1)
      throw std::runtime_error(p.name + " (" + p.path + "): a frame of " + std::to_string(display.max.x - display.min.x + 1) +
                               " x " + std::to_string(display.max.y - display.min.y + 1) + " pixels, not the job's " +
                               std::to_string(width) + " x " + std::to_string(height));
    // The rectangle's x1 and y1 are exclusive: x0 16 and x1 32 match a window of 16 to 31. The
    // file's own coordinates steer the later writes into the planes, so this check ties them to
    // the piece's tile.
    if (data.min.x != p.rect.x0 || data.min.y != p.rect.y0 || data.max.x != p.rect.x1 - 1 ||
        data.max.y != p.rect.y1 - 1)
      throw std::runtime_error(p.name + " (" + p.path + "): holds the region " + region_text(data) +
                               ", not its tile's");
    if (files.size() > 1) check_alike(files.front()->header(), h, p, pieces.front());
  }

  // One full-frame buffer per channel, in the channel's own type.
  const Imf::ChannelList &channels = files.front()->header().channels();
  const size_t frame_pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
  std::map<std::string, std::vector<char>> planes;
  for (auto c = channels.begin(); c != channels.end(); ++c) {
    // Plane sizes and strides assume one sample per pixel. Looking at the first piece is enough,
    // because check_alike has matched the other channel lists to it.
    if (c.channel().xSampling != 1 || c.channel().ySampling != 1)
      throw std::runtime_error(pieces.front().path + ": channel " + c.name() + " is subsampled; not merged");
    // Planes start at zero, and a pixel that no piece covers keeps that value, so the rectangles
    // must cover the frame between them.
    planes[c.name()].assign(frame_pixels * pixel_bytes(c.channel().type), 0);
  }
  float seconds = 0.0f;
  for (size_t i = 0; i < files.size(); ++i) {
    Imf::FrameBuffer fb;
    const PieceFile &p = pieces[i];
    for (auto c = channels.begin(); c != channels.end(); ++c) {
      // For a HALF channel in a frame 1920 wide, a pixel is 2 bytes and a row 3840, so pixel (16,
      // 1) lies at byte 32 + 3840 = 3872.
      const size_t px = pixel_bytes(c.channel().type);
      // Slices address the whole frame: pixel (x, y) of the data window
      // lands at (x, y) of the plane.
      fb.insert(c.name(), Imf::Slice(c.channel().type, planes[c.name()].data(), px, px * static_cast<size_t>(width)));
    }
    try {
      files[i]->setFrameBuffer(fb);
      files[i]->readPixels(p.rect.y0, p.rect.y1 - 1);
    } catch (const std::exception &e) {
      throw std::runtime_error(p.name + " (" + p.path + "): damaged pixel data: " + e.what());
    }
    // A piece without the attribute adds nothing to the sum.
    if (const auto *t = files[i]->header().findTypedAttribute<Imf::FloatAttribute>(kRenderTime))
      seconds += t->value();
  }

  // This is a copy, so widening its data window leaves the first file's header, which channels
  // still refers to, unchanged.
  Imf::Header header = files.front()->header();
  header.dataWindow() = header.displayWindow();
  if (header.findTypedAttribute<Imf::FloatAttribute>(kRenderTime))
    header.insert(kRenderTime, Imf::FloatAttribute(seconds));
  Imf::FrameBuffer fb;
  for (auto c = channels.begin(); c != channels.end(); ++c) {
    const size_t px = pixel_bytes(c.channel().type);
    fb.insert(c.name(), Imf::Slice(c.channel().type, planes[c.name()].data(), px, px * static_cast<size_t>(width)));
  }
  // The image goes to the temporary name. The OutputFile is destroyed at the end of the try block,
  // so the file is closed before file_replace carries on.
  refhost::file_replace(output, [&](const std::string &temp) {
    try {
      Imf::OutputFile out(temp.c_str(), header);
      out.setFrameBuffer(fb);
      out.writePixels(height);
    } catch (const std::exception &e) {
      throw std::runtime_error(std::string("cannot write the merged image: ") + e.what());
    }
  });
}

}  // namespace zel_farm
