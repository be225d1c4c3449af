// The mutex group every shader instance shares while rendering; render
// preparation creates and destroys it.
#include "shader/core/shader_locks.h"

HostMutexID shader_mutex_group;
