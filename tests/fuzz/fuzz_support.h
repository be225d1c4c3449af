// What the fuzz targets share: their starting inputs, files they need on
// disk, and the round trip every plug-in's saved state is held to.
//
// Each target writes its own starting inputs into the folder named by
// ZEL_FUZZ_WRITE_SEEDS when that is set (run_fuzz.sh sets it to the
// target's corpus), made by the code itself or copied from the examples,
// so that a run starts from inputs that get past the first checks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/host_types.h"
#include "host/io_state.h"

namespace zelfuzz {

// True when the target was asked to write its starting inputs.
bool writing_seeds();
// Writes one starting input (when asked to).
void write_seed(const std::string &name, const void *data, size_t size);
void write_seed(const std::string &name, const std::string &bytes);
// Copies a file of the examples folder as a starting input; `limit` skips
// larger files, which would slow every run of the target down.
void copy_example_seed(const std::string &relative, size_t limit = 65536);

std::string read_file(const std::string &path);
void write_file(const std::string &path, const std::string &bytes);
// A file of the source tree's examples folder.
std::string example_path(const std::string &relative);
// A fresh folder of this process, removed when it exits.
std::string temp_folder();

// A plug-in's create, load, save and destroy as its handler records them.
struct PluginState {
  void *(*create)();
  HostError (*load)(void *instance, const HostLoadState *state);
  HostError (*save)(void *instance, const HostSaveState *state);
  void (*destroy)(void *instance);
  // The plug-in promises that a refused load leaves the instance as it was.
  bool refused_load_keeps_instance;
};

// Decodes the input as a binary and as a text state and loads whatever
// decodes into a fresh instance. Whatever a load accepts must save, load
// back without an error and save the same again; a refused load keeps the
// instance when the plug-in promises so. Breaking a rule aborts.
void plugin_state_input(const PluginState &plugin, const uint8_t *data, size_t size);
// Drops what the host keeps of an input's instances (their channel
// groups); plugin_state_input does it itself.
void end_input();
// Writes the saved state of `instance` in both encodings as starting
// inputs "<stem>.bin" and "<stem>.txt".
void plugin_state_seeds(const PluginState &plugin, void *instance, const std::string &stem);

}  // namespace zelfuzz
