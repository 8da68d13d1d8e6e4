// The frame shared by the two long runs: the state they set, and the guard
// for the time a run's handler is still on the stack after RunState went
// back to 0 (a cancelled run unwinding, or the messages at its end).
#pragma once

#include <cstdint>

// RunState := state, the main window's buttons that the run ignores
// (Choose, Options, Exit, the other stage's button) are disabled, and the
// pressed button reads "CANCEL".
void start_run(int16_t state, int button_id);
// The press of "CANCEL": RunState := 0, and the button is disabled, so that
// it shows at once that the press was taken, while the run unwinds.
void cancel_run();
// RunState := 0; true when the run had been cancelled (RunState already 0).
bool finish_run();
// The last step of a run's handler: the guard ends and the buttons the run
// disabled take presses again.
void leave_run();
// RunState reads 0 but a run's handler is still on the stack. Until it
// returns, no press may begin another run, bring up a dialog or end the
// program.
bool run_unwinding();
