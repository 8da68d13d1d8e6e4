// How many descriptors a walk may hold: the open-file limit less what the
// process has open now, inherited descriptors too, and a reserve for what
// else runs beside the walk.
#pragma once

#include <cstddef>

struct DescriptorRoom {
    size_t holding; // at least 2; SIZE_MAX without a limit
    size_t room;    // the measure itself: 0 where what is open could not be
                    // counted (guessed as the reserve), SIZE_MAX without a limit
};

DescriptorRoom measure_descriptor_room(long reserve);
