// What the tests read of the read-ahead's inside.
#pragma once

#include <cstddef>

// The most pieces of large files that were issued and not yet joined at
// once, since the read-ahead last began.
size_t read_ahead_pieces_peak();
