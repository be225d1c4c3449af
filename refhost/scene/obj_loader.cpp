// Wavefront OBJ reading. One pass over the lines; polygons refer to points
// already read (as OBJ requires), so every index is checked where it
// appears and the error can name its line.
#include "refhost/scene/obj_loader.h"

#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string_view>

#include "host/object_info.h"

namespace refhost {

namespace {

// The words are views into `line`, so they are valid only as long as the text behind it. Carriage
// returns count as blanks, which lets files with CRLF line ends parse like others.
std::vector<std::string_view> split_words(std::string_view line) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r'))
      ++i;
    size_t j = i;
    while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != '\r') ++j;
    if (j > i) words.push_back(line.substr(i, j - i));
    i = j;
  }
  return words;
}

// The words from `from` on, joined by single spaces (names may hold spaces).
std::string join(const std::vector<std::string_view> &w, size_t from) {
  // Runs of blanks were lost in the split, so "red  paint" and "red paint" give the same name.
  // Both usemtl and newmtl build names here, which keeps them comparable.
  std::string s;
  for (size_t i = from; i < w.size(); ++i) {
    if (!s.empty()) s += ' ';
    s += w[i];
  }
  return s;
}

// Prepares file text for an error message: at most 40 bytes, with control characters replaced so
// that the message stays on one line.
std::string quoted(std::string_view s) {
  std::string q = "\"";
  for (char c : s.substr(0, 40)) q += (static_cast<unsigned char>(c) < 0x20 ? '?' : c);
  if (s.size() > 40) q += "...";
  return q + "\"";
}

// Holds the state of one parse: the lists read so far, the current material and the line number
// for errors. It keeps references to the options and the warning callback, so both must outlive
// it. run() moves the result out, so a parser serves for one text.
class Parser {
 public:
  Parser(const std::string &name, const std::string &folder, const ObjOptions &options,
         const std::function<void(const std::string &)> &warn)
      : name_(name), folder_(folder), options_(options), warn_(warn) {}

  ObjMesh run(const std::string &text) {
    // Editors on some systems start text files with a UTF-8 byte-order mark.
    size_t start = text.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
    // A last line without a newline ends at text.size(), which puts start one past it and stops
    // the loop. An empty text still passes through once and then fails for having no polygons.
    while (start <= text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      ++line_;
      std::string_view line(text.data() + start, end - start);
      size_t hash = line.find('#');
      // Comments are cut before splitting, so a trailing one does not add to the word counts that
      // statement() checks.
      if (hash != std::string_view::npos) line = line.substr(0, hash);
      statement(split_words(line));
      start = end + 1;
    }
    if (out_.mesh.polygons.empty())
      throw ObjError(name_ + ": no polygons (" + std::to_string(out_.mesh.points.size()) +
                     " vertices, " + std::to_string(line_ - 1) + " lines)");
    // Maps are built last because their arrays are sized by the final point and polygon counts.
    finish_maps();
    return std::move(out_);
  }

 private:
  [[noreturn]] void fail(const std::string &what) const {
    throw ObjError(name_ + ": line " + std::to_string(line_) + ": " + what);
  }

  double number(std::string_view word, const char *what) const {
    double v = 0.0;
    const char *b = word.data(), *e = word.data() + word.size();
    // std::from_chars does not accept a leading plus sign, so it is stepped over.
    if (!word.empty() && *b == '+') ++b;
    auto r = std::from_chars(b, e, v);
    // The end pointer must reach the end of the word, which rejects "1.5x". from_chars also reads
    // "inf" and "nan", hence the separate test for finite values.
    if (r.ec != std::errc() || r.ptr != e || !std::isfinite(v))
      fail(std::string("expected a number for ") + what + ", got " + quoted(word));
    return v;
  }

  // A 1-based (or negative, relative) OBJ index into a list of `count`.
  uint32_t index(std::string_view word, size_t count, const char *what,
                 const char *plural) const {
    long long v = 0;
    auto r = std::from_chars(word.data(), word.data() + word.size(), v);
    if (r.ec != std::errc() || r.ptr != word.data() + word.size())
      fail(std::string("expected a ") + what + " index, got " + quoted(word));
    // With 5 entries read, 1 gives 0 and 5 gives 4, while -1 gives 4 and -5 gives 0. -6 comes out
    // as -1 and is refused, as is 0, which OBJ does not use.
    long long i = v > 0 ? v - 1 : static_cast<long long>(count) + v;
    if (v == 0 || i < 0 || i >= static_cast<long long>(count))
      fail(std::string(what) + " index " + std::string(word) + " out of range (" +
           std::to_string(count) + " " + (count == 1 ? what : plural) + " so far)");
    return static_cast<uint32_t>(i);
  }

  // Handles one line by its first word. Word counts include that keyword, so a vertex with three
  // coordinates has w.size() == 4.
  void statement(const std::vector<std::string_view> &w) {
    if (w.empty()) return;
    std::string_view k = w[0];
    if (k == "v") {
      if (w.size() < 4) fail("a vertex needs three coordinates");
      if (w.size() > 8) fail("too many values on a vertex line");
      std::array<float, 3> p;
      for (int i = 0; i < 3; ++i)
        p[i] = static_cast<float>(number(w[1 + i], "a vertex coordinate") *
                                  options_.scale[i]);
      out_.mesh.points.push_back(p);
      // x y z [w] or x y z r g b [a]: six or more values carry a colour.
      if (w.size() >= 7) {
        std::array<float, 3> c;
        for (int i = 0; i < 3; ++i)
          c[i] = static_cast<float>(number(w[4 + i], "a vertex colour"));
        // Colours are stored only as far as the last coloured vertex. Resizing to the current
        // point count fills the gap left by uncoloured ones: if only the third vertex has a
        // colour, the flags become 0, 0, 1.
        colors_.resize(out_.mesh.points.size());
        color_set_.resize(out_.mesh.points.size(), 0);
        colors_.back() = c;
        color_set_.back() = 1;
      } else if (w.size() == 5) {
        // The weight is parsed only so that a malformed one is reported; its value is not used.
        number(w[4], "a vertex weight");
      }
    } else if (k == "vt") {
      if (w.size() < 2 || w.size() > 4) fail("a texture coordinate needs one to three values");
      float u = static_cast<float>(number(w[1], "a texture coordinate"));
      // A one-value coordinate gets v = 0. A third value is checked as a number and dropped, since
      // the map holds two components.
      float v = w.size() > 2 ? static_cast<float>(number(w[2], "a texture coordinate")) : 0.0f;
      if (w.size() > 3) number(w[3], "a texture coordinate");
      uvs_.push_back({u, v});
    } else if (k == "vn") {
      if (w.size() != 4) fail("a normal needs three values");
      // Normals follow the inverse of the scale so that they stay square
      // to the scaled surface.
      std::array<float, 3> n;
      for (int i = 0; i < 3; ++i)
        n[i] = static_cast<float>(number(w[1 + i], "a normal component") / options_.scale[i]);
      normals_.push_back(n);
    } else if (k == "f") {
      face(w);
    } else if (k == "usemtl") {
      if (w.size() < 2) fail("usemtl needs a material name");
      material_ = material(join(w, 1));
    } else if (k == "mtllib") {
      if (w.size() < 2) fail("mtllib needs a file name");
      // Each word is taken as a separate library file.
      for (size_t i = 1; i < w.size(); ++i) library(std::string(w[i]));
    } else if (k == "o" || k == "g" || k == "s" || k == "l" || k == "p" ||
               k == "mg" || k == "vp") {
      // Grouping, smoothing groups, lines and points: no polygons to keep.
    } else {
      fail("unknown statement " + quoted(k));
    }
  }

  // Returns the surface index of a name, adding the material on first use. Library values are
  // copied at that moment, so a library read later does not change a material already in the list.
  // A name found in no library keeps the default values.
  uint32_t material(const std::string &name) {
    auto it = material_index_.find(name);
    if (it != material_index_.end()) return it->second;
    ObjMaterial m;
    m.name = name;
    auto lib = library_.find(name);
    if (lib != library_.end()) m = lib->second;
    out_.materials.push_back(m);
    uint32_t i = static_cast<uint32_t>(out_.materials.size() - 1);
    material_index_[name] = i;
    return i;
  }

  // One face corner with its references resolved to 0-based indices into the lists read so far.
  struct Corner {
    uint32_t point;
    int32_t uv;      // -1 none
    int32_t normal;  // -1 none
  };

  // Resolves each corner against the counts at this line, which is what makes negative indices
  // relative to the face's own position in the file.
  void face(const std::vector<std::string_view> &w) {
    if (w.size() < 4) fail("a face needs at least three vertices");
    std::vector<Corner> corners;
    for (size_t i = 1; i < w.size(); ++i) {
      std::string_view t = w[i];
      size_t s1 = t.find('/');
      Corner c{index(t.substr(0, s1), out_.mesh.points.size(), "vertex", "vertices"), -1, -1};
      // "3/2" leaves "2", a texture index alone. "3//7" leaves "/7", whose part before the slash
      // is empty, so the UV stays -1 and the normal index is 7.
      if (s1 != std::string_view::npos) {
        std::string_view rest = t.substr(s1 + 1);
        size_t s2 = rest.find('/');
        std::string_view vt = rest.substr(0, s2);
        if (!vt.empty()) c.uv = static_cast<int32_t>(index(vt, uvs_.size(), "texture coordinate", "texture coordinates"));
        if (s2 != std::string_view::npos) {
          std::string_view vn = rest.substr(s2 + 1);
          if (!vn.empty())
            c.normal = static_cast<int32_t>(index(vn, normals_.size(), "normal", "normals"));
        }
      }
      corners.push_back(c);
    }
    // Faces before any usemtl share a material named "Default". It is created only when such a
    // face appears, so files that name all their materials do not get an extra surface.
    if (material_ == UINT32_MAX) material_ = material("Default");
    if (corners.size() <= 4) {
      add_polygon(corners);
      return;
    }
    // Six corners give four triangles: (0, 1, 2), (0, 2, 3), (0, 3, 4) and (0, 4, 5). Each Corner
    // carries its UV and normal along, so the split keeps them.
    for (size_t i = 1; i + 1 < corners.size(); ++i)
      add_polygon({corners[0], corners[i], corners[i + 1]});
  }

  // Takes three or four corners; face() splits anything larger beforehand.
  void add_polygon(const std::vector<Corner> &corners) {
    Polygon p;
    p.count = static_cast<uint8_t>(corners.size());
    p.surface = material_;
    for (size_t i = 0; i < corners.size(); ++i) p.v[i] = corners[i].point;
    out_.mesh.polygons.push_back(p);
    // Both lists grow by four slots per polygon, filled with -1, so slot p * 4 + c is valid for
    // triangles too and their fourth slot reads as "none".
    corner_uv_.resize(out_.mesh.polygons.size() * 4, -1);
    corner_normal_.resize(out_.mesh.polygons.size() * 4, -1);
    for (size_t i = 0; i < corners.size(); ++i) {
      corner_uv_[(out_.mesh.polygons.size() - 1) * 4 + i] = corners[i].uv;
      corner_normal_[(out_.mesh.polygons.size() - 1) * 4 + i] = corners[i].normal;
      if (corners[i].uv >= 0) any_uv_ = true;
      if (corners[i].normal >= 0) any_normal_ = true;
    }
  }

  // Looks for the file relative to the mesh's folder. One that cannot be opened does not stop the
  // parse, but errors inside a library that was opened do, since obj_read_materials throws.
  void library(const std::string &file) {
    std::filesystem::path p = std::filesystem::path(folder_) / file;
    std::ifstream in(p, std::ios::binary);
    if (!in) {
      std::string text = name_ + ": line " + std::to_string(line_) + ": material library " +
                         file + " not found; its materials keep default values";
      out_.warnings.push_back(text);
      if (warn_)
        warn_(text);
      else
        std::cerr << "warning: " << text << "\n";
      return;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    // Recorded before the text is parsed, and only for libraries that could be opened.
    out_.libraries.push_back(p.lexically_normal().string());
    obj_read_materials(ss.str(), file, library_);
  }

  // Turns the per-corner indices gathered during the parse into value arrays. A map is added only
  // if some face corner used a UV, or some vertex had a colour.
  void finish_maps() {
    Mesh &mesh = out_.mesh;
    size_t np = mesh.points.size();
    if (any_uv_) {
      VMap uv{HOST_VMAP_TXUV, options_.uv_name, 2, {}, {}, {}, {}};
      uv.point_values.assign(np * 2, 0.0f);
      uv.point_set.assign(np, 0);
      // Eight floats per polygon: four corner slots of two components each.
      uv.corner_values.assign(mesh.polygons.size() * 8, 0.0f);
      uv.corner_set.assign(mesh.polygons.size() * 4, 0);
      for (size_t p = 0; p < mesh.polygons.size(); ++p)
        for (int c = 0; c < mesh.polygons[p].count; ++c) {
          int32_t t = corner_uv_[p * 4 + c];
          if (t < 0) continue;
          size_t slot = p * 4 + c;
          uv.corner_set[slot] = 1;
          uv.corner_values[slot * 2] = uvs_[t][0];
          uv.corner_values[slot * 2 + 1] = uvs_[t][1];
          uint32_t pt = mesh.polygons[p].v[c];
          // The first corner to name a point sets its per-point value. If polygon 0 gives the
          // point u = 1 and polygon 5 gives it u = 0, the point keeps 1 while both corners keep
          // their own values.
          if (!uv.point_set[pt]) {
            uv.point_set[pt] = 1;
            uv.point_values[pt * 2] = uvs_[t][0];
            uv.point_values[pt * 2 + 1] = uvs_[t][1];
          }
        }
      mesh.vmaps.push_back(std::move(uv));
    }
    if (any_normal_) {
      mesh.corner_normals.assign(mesh.polygons.size() * 4, {0.0f, 0.0f, 0.0f});
      mesh.corner_normal_set.assign(mesh.polygons.size() * 4, 0);
      for (size_t slot = 0; slot < mesh.polygons.size() * 4; ++slot) {
        const int32_t n = corner_normal_[slot];
        // Corners without a normal keep a 0 flag, which separates them from a normal that was
        // really given.
        if (n < 0) continue;
        mesh.corner_normals[slot] = normals_[static_cast<size_t>(n)];
        mesh.corner_normal_set[slot] = 1;
      }
    }
    if (!color_set_.empty()) {
      VMap rgb{HOST_VMAP_RGB, options_.color_name, 3, {}, {}, {}, {}};
      rgb.point_values.assign(np * 3, 0.0f);
      rgb.point_set.assign(np, 0);
      // Runs over the flags and not over all points, because the list ends at the last coloured
      // vertex. Later points keep the zeros assigned above.
      for (size_t i = 0; i < color_set_.size(); ++i)
        if (color_set_[i]) {
          rgb.point_set[i] = 1;
          for (int k = 0; k < 3; ++k) rgb.point_values[i * 3 + k] = colors_[i][k];
        }
      mesh.vmaps.push_back(std::move(rgb));
    }
  }

  std::string name_, folder_;
  const ObjOptions &options_;
  const std::function<void(const std::string &)> &warn_;
  size_t line_ = 0;
  ObjMesh out_;
  std::vector<std::array<float, 2>> uvs_;
  std::vector<std::array<float, 3>> normals_;
  std::vector<int32_t> corner_normal_;
  bool any_normal_ = false;
  std::vector<std::array<float, 3>> colors_;
  std::vector<uint8_t> color_set_;
  std::vector<int32_t> corner_uv_;
  bool any_uv_ = false;
  // UINT32_MAX means that no material has been chosen yet; face() tests for it.
  uint32_t material_ = UINT32_MAX;
  std::map<std::string, uint32_t> material_index_;
  std::map<std::string, ObjMaterial> library_;
};

}  // namespace

// Parses line by line with `current` as the material being edited. Entries already in `library`
// are kept, so several libraries can add up in one map. Statements other than newmtl, Kd, Ka and
// Ke are skipped without an error.
void obj_read_materials(const std::string &text, const std::string &file,
                        std::map<std::string, ObjMaterial> &library) {
  std::istringstream in(text);
  std::string raw;
  int n = 0;
  // Points into `library`. std::map does not move its elements on insertion, so the pointer stays
  // valid while more materials are added.
  ObjMaterial *current = nullptr;
  auto bad = [&](const std::string &what) {
    throw ObjError(file + ": line " + std::to_string(n) + ": " + what);
  };
  auto value = [&](std::string_view word) {
    double v = 0.0;
    auto r = std::from_chars(word.data(), word.data() + word.size(), v);
    if (r.ec != std::errc() || r.ptr != word.data() + word.size() || !std::isfinite(v))
      bad("expected a number, got " + quoted(word));
    return v;
  };
  while (std::getline(in, raw)) {
    ++n;
    std::string_view line(raw);
    size_t hash = line.find('#');
    if (hash != std::string_view::npos) line = line.substr(0, hash);
    auto w = split_words(line);
    if (w.empty()) continue;
    if (w[0] == "newmtl") {
      if (w.size() < 2) bad("newmtl needs a name");
      std::string name = join(w, 1);
      current = &library[name];
      current->name = name;
    } else if (w[0] == "Kd" || w[0] == "Ka" || w[0] == "Ke") {
      if (!current) bad(std::string(w[0]) + " before any newmtl");
      if (w.size() < 4) bad(std::string(w[0]) + " needs three values");
      Vec3 c{value(w[1]), value(w[2]), value(w[3])};
      if (w[0] == "Kd") {
        current->color = c;
        current->has_color = true;
      } else {
        // The strongest channel decides. Ke marks an emitter at any value above 0, Ka only above
        // 1: "Ka 1 1 1" does nothing, "Ka 5 5 5" gives emission 5.
        double e = std::max({c[0], c[1], c[2]});
        // An ambient term above 1 is how simple exporters mark lamps.
        if (w[0] == "Ke" ? e > 0.0 : e > 1.0) {
          current->has_emission = true;
          // Keeps the larger strength when both terms are present, so their order in the file does
          // not matter: Ka 5 with Ke 2 gives 5 either way.
          current->emission = std::max(current->emission, e);
        }
      }
    }
    // Other material statements carry nothing the host shades with.
  }
}

// The parser lives only for this expression, so the references it holds to the options and
// callback stay valid throughout.
ObjMesh obj_parse(const std::string &text, const std::string &name,
                  const std::string &folder, const ObjOptions &options,
                  const std::function<void(const std::string &)> &warn) {
  return Parser(name, folder, options, warn).run(text);
}

ObjMesh obj_load(const std::string &path, const ObjOptions &options,
                 const std::function<void(const std::string &)> &warn) {
  std::ifstream in(path, std::ios::binary);
  // Errors with a line number use the bare file name, while a failure to open reports the full
  // path as it was given.
  std::string name = std::filesystem::path(path).filename().string();
  if (!in) throw ObjError(path + ": cannot open the file");
  std::stringstream ss;
  ss << in.rdbuf();
  if (in.bad()) throw ObjError(path + ": read error");
  return obj_parse(ss.str(), name, std::filesystem::path(path).parent_path().string(),
                   options, warn);
}

}  // namespace refhost
