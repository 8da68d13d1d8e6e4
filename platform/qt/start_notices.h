// What the toolkit would tell standard error at a normal start.
#pragma once

#include <string>

// Passes every message of the toolkit on as before, but for its notice that
// XDG_RUNTIME_DIR is unset (as for root under xvfb-run): the toolkit then
// uses a private directory of its own, and the program needs none.
void drop_runtime_directory_notice();

// While the toolkit opens its display its messages are held back. When it
// cannot open it, the program writes failure_line instead of them (the
// toolkit's own words blame the installation) and ends with status 1; once
// it has, pass_held_notices_on gives them on as at any other moment.
void hold_notices_while_opening_display(std::string failure_line);
void pass_held_notices_on();
