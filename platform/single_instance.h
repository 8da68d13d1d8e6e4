// One running copy of the program per user.
#pragma once

#include "platform/platform.h"

// Takes this user's instance lock, in $XDG_RUNTIME_DIR when it is the user's
// own and private, else in the directory korvalin-UID of the user's alone in
// $TMPDIR (else /tmp); never in a file or directory another user made. Returns null when this is
// the only copy; otherwise a non-null token standing for the copy that holds the lock, the program
// entry's "previous instance". A lock left by a process that died is free again.
HINSTANCE claim_single_instance();
