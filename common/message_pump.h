// One non-waiting step of the message loop, called by every long loop so the
// window stays alive and a cancel press gets through.
#pragma once

void pump_one_message();
