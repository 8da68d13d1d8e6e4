// The sound that marks the end of a recording, a comparison or a report.
#pragma once

// Reads finishsound anew: 0 silence, 1 three beeps, 2 the asterisk sound,
// anything else silence.
void play_finish_sound();
