// Checked reading and writing of single items through the host's load and
// save states, shared by the parameter and texture records.
//
// Doubles are stored as strings with 17 significant digits: that round-trips
// every double exactly (a 32-bit float item would not) and stays readable
// in the text encoding. Every read says whether it got a whole, well-formed
// item, so a short or damaged record is reported instead of read as
// garbage.
#pragma once

#include <cstdint>
#include <string>

#include "host/io_state.h"

namespace refhost {

void stored_write_i4(const HostSaveState *state, int32_t value);
void stored_write_double(const HostSaveState *state, double value);
bool stored_read_i4(const HostLoadState *state, int32_t *value);
// False for a missing item, or a string that is not entirely a number.
bool stored_read_double(const HostLoadState *state, double *value);
// A string of any length: its byte count (I4), then the string.
void stored_write_string(const HostSaveState *state, const std::string &value);
// False for a missing item, a negative or unmatched count, or a string of
// more than `max_bytes` bytes.
bool stored_read_string(const HostLoadState *state, std::string *value, int32_t max_bytes);

}  // namespace refhost
