// Scene load and save of a "ZEL_Vireon" shader instance.
//
// The instance record is a sequence of typed items (I4, FP, strings) and
// nested blocks written through the host's save state; the host chooses
// the byte encoding. The reader accepts every format version from 100 up
// to the current 130 and gives settings that older versions do not hold
// the values those versions behaved with.
//
// Besides the items, the record holds per enveloped parameter the
// parameter's own data (written by the host) and a "ZV_TEX%d" block with
// its texture flag and image list, the "ZVIL" block of used images, and one
// block per existing volumetric texture. While loading or saving, the
// instance is the panel instance, so that texture callbacks the host raises
// meanwhile find it.
//
// Load errors: "Version number error!!" for a version above 130 (nothing
// after the version is read), SHADER_ERROR_DAMAGED for data that is cut
// short or holds an impossible length or count, SHADER_ERROR_MEMORY, or the
// first error text of a parameter or texture load. On an error the items
// read before it stay applied; nothing is ever read or written out of
// bounds.
#pragma once

#include "host/host_types.h"
#include "host/io_state.h"
#include "services/scene_reader.h"

#define SHADER_ERROR_VERSION "Version number error!!"

// The oldest format with settings in it; older records load as nothing.
constexpr int kShaderOldestVersion = 100;
// The longest UV-map name the older records held; a reader's buffer takes at
// least this many bytes.
constexpr int kShaderUvNameShort = 4096;

HostError shader_load(void *instance, const HostLoadState *state) noexcept;
HostError shader_save(void *instance, const HostSaveState *state) noexcept;
