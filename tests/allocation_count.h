// The bytes the test binary's operator new hands out, counted: every
// operator new and delete of the binary passes through tests/allocation_count.cpp,
// so that a test can tell what a piece of the program holds at its peak, as
// the allocator sees it, whatever the machine's page sizes.
#pragma once

#include <cstddef>

namespace allocation_count {

// The bytes of the blocks from operator new that are not yet deleted.
size_t held();
// Starts a high-water mark at what is held now.
void reset_peak();
// The most held at any moment since reset_peak.
size_t peak();

} // namespace allocation_count
