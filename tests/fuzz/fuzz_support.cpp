/*
 * Puts each fuzz input through a plug-in's create, load and save, and writes starting inputs when
 * the environment names a folder. One input is decoded twice, as binary and as text, and each
 * decoding that succeeds gets an instance of its own. The saved trees, not the instances, are
 * compared, so only what save records counts. A broken rule ends in std::abort, which the fuzzer
 * reports as a crash.
 */
#include "tests/fuzz/fuzz_support.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <sstream>
#include <string_view>
#include <vector>

#include "refhost/anim/channel_groups.h"
#include "refhost/io/binary_state.h"
#include "refhost/io/load_reader.h"
#include "refhost/io/save_writer.h"
#include "refhost/io/text_state.h"

namespace zelfuzz {

namespace {

const char *seed_dir() { return std::getenv("ZEL_FUZZ_WRITE_SEEDS"); }

refhost::SaveTree saved(const PluginState &plugin, void *instance) {
  refhost::SaveWriter writer;
  if (plugin.save(instance, writer.state()) != nullptr) std::abort();
  return writer.take_tree();
}

void load_decoded(const PluginState &plugin, refhost::DecodedTree decoded, int mode) {
  if (!decoded.ok()) return;
  void *instance = plugin.create();
  if (!instance) return;
  // Taken before the load, which may change the instance; only the refused branch needs it.
  const refhost::SaveTree fresh = saved(plugin, instance);
  refhost::LoadReader reader(std::move(decoded), mode);
  if (plugin.load(instance, reader.state()) == nullptr) {
    // What load made of the data survives a save and a load.
    const refhost::SaveTree first = saved(plugin, instance);
    // The tree goes back in without being encoded, so this tests load against save and not the
    // encoders.
    void *again = plugin.create();
    refhost::LoadReader back(first);
    if (plugin.load(again, back.state()) != nullptr) std::abort();
    // Compared with the first save, not with the input, because load may adjust values: if 150
    // were clamped to 100, 100 must then come back as 100.
    if (!(saved(plugin, again) == first)) std::abort();
    plugin.destroy(again);
  } else if (plugin.refused_load_keeps_instance && !(saved(plugin, instance) == fresh)) {
    std::abort();
  }
  plugin.destroy(instance);
}

}  // namespace

bool writing_seeds() { return seed_dir() != nullptr; }

void write_seed(const std::string &name, const void *data, size_t size) {
  const char *dir = seed_dir();
  if (!dir) return;
  std::ofstream(std::string(dir) + "/" + name, std::ios::binary)
      .write(static_cast<const char *>(data), static_cast<std::streamsize>(size));
}

void write_seed(const std::string &name, const std::string &bytes) {
  write_seed(name, bytes.data(), bytes.size());
}

void copy_example_seed(const std::string &relative, size_t limit) {
  if (!writing_seeds()) return;
  const std::string path = example_path(relative);
  std::error_code ec;
  // With an error code, a missing example is skipped instead of throwing. A file of exactly
  // `limit` bytes is still copied.
  const auto size = std::filesystem::file_size(path, ec);
  if (ec || size > limit) return;
  write_seed(std::filesystem::path(relative).filename().string(), read_file(path));
}

// A file that cannot be opened gives an empty string, not an error.
std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_file(const std::string &path, const std::string &bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string example_path(const std::string &relative) {
  return std::string(ZEL_SOURCE_DIR) + "/examples/" + relative;
}

std::string temp_folder() {
  static std::vector<std::string> made;
  std::string pattern = (std::filesystem::temp_directory_path() / "zel_fuzz_XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, so `pattern` then holds the real folder name.
  if (!mkdtemp(pattern.data())) std::abort();
  // The handler is registered once, on the first call, and removes every folder in the list.
  // `made` is constructed before that, so at exit it is destroyed only after the handler has run.
  if (made.empty())
    std::atexit([] {
      std::error_code ec;
      for (const std::string &dir : made) std::filesystem::remove_all(dir, ec);
    });
  made.push_back(pattern);
  return pattern;
}

void plugin_state_input(const PluginState &plugin, const uint8_t *data, size_t size) {
  load_decoded(plugin, refhost::decode_binary(std::span<const uint8_t>(data, size)), HOST_IO_BINARY);
  load_decoded(plugin, refhost::decode_text(std::string_view(reinterpret_cast<const char *>(data), size)),
               HOST_IO_TEXT);
  end_input();
}

void end_input() {
  // Instances leave their channel groups to the host, which would keep
  // them for good: every input would grow the tree (and make the fuzzer
  // look for a leak after every run).
  refhost::channel_groups_reset();
}

void plugin_state_seeds(const PluginState &plugin, void *instance, const std::string &stem) {
  const refhost::SaveTree tree = saved(plugin, instance);
  const std::vector<uint8_t> bytes = refhost::encode_binary(tree);
  write_seed(stem + ".bin", bytes.data(), bytes.size());
  write_seed(stem + ".txt", refhost::encode_text(tree));
}

}  // namespace zelfuzz
