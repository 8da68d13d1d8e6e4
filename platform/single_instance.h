// One running copy of the program per user.
#pragma once

#include "platform/platform.h"

// Takes this user's instance lock. Returns null when this is the only copy;
// otherwise a non-null token standing for the copy that holds the lock, the
// program entry's "previous instance". A lock left by a process that died is
// free again.
HINSTANCE claim_single_instance();
