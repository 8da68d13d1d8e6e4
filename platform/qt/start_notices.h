// What the toolkit would tell standard error at a normal start.
#pragma once

// Passes every message of the toolkit on as before, but for its notice that
// XDG_RUNTIME_DIR is unset (as for root under xvfb-run): the toolkit then
// uses a private directory of its own, and the program needs none.
void drop_runtime_directory_notice();
