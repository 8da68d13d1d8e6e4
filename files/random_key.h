// A key for a keyed hash, drawn from the kernel's random source, so that no
// set of inputs made in advance can aim at what the hash gives.
#pragma once

#include <cstdint>

struct RandomKey {
    uint64_t k0 = 0;
    uint64_t k1 = 0;
};

// Sixteen random bytes; on a kernel without getrandom, what this process
// alone has now (the clock, its id, an address of its stack).
RandomKey draw_random_key();
