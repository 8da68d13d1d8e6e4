// The frame shared by the two long runs: the state they set, and the guard
// for the time a run's handler is still on the stack after RunState went
// back to 0 (a cancelled run unwinding, or the messages at its end).
#pragma once

#include <cstdint>

// RunState := state and the pressed button reads "CANCEL".
void start_run(int16_t state, int button_id);
// RunState := 0; true when the run had been cancelled (RunState already 0).
bool finish_run();
// The last step of a run's handler: the guard ends.
void leave_run();
// RunState reads 0 but a run's handler is still on the stack. Until it
// returns, no press may begin another run, bring up a dialog or end the
// program.
bool run_unwinding();
