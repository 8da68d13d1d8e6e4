// The desktop's event sounds.
#pragma once

// Starts the sound theme's sound for the event (such as "dialog-information")
// and returns at once; false when it cannot be played: no sound system, no
// device, or no such sound in the theme.
bool play_event_sound(const char* event_id);
