// The error texts that the two pixel filters hand the host.
#pragma once

#define FILTER_ERROR_INSTANCE "Couldn't allocate memory for instance."
#define FILTER_ERROR_MEMORY "Couldn't allocate memory!"
#define FILTER_ERROR_DIMENSIONS "Couldn't get image dimensions."
#define FILTER_ERROR_VERSION "Version number error!!"
// Stored settings cut short or of the wrong item type.
#define FILTER_ERROR_DAMAGED "Damaged scene data."
