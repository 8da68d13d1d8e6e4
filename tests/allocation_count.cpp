/*
 * Replaces the global operator new and delete, so that a block's usable size joins a running total
 * when handed out and leaves it when freed. Each allocation also lifts a shared peak if the new
 * total passes it. To measure, call reset_peak, run the code, then read peak.
 */
#include "tests/allocation_count.h"

#include <atomic>
#include <cstdlib>
#include <malloc.h>
#include <new>

namespace {

// A block counts as what the allocator holds for it, its usable size; the
// read-ahead's threads allocate too.
std::atomic<size_t> held_bytes{0};
std::atomic<size_t> peak_bytes{0};

void* counted(size_t size) {
    // malloc(0) may return null, which would pass for a failure.
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) {
        return nullptr;
    }
    // fetch_add returns the total before the addition: with 100 held, a block of 24 gives 124.
    const size_t now = held_bytes.fetch_add(malloc_usable_size(block)) + malloc_usable_size(block);
    size_t peak = peak_bytes.load(std::memory_order_relaxed);
    // A failed exchange reloads peak, so a higher mark from another thread ends the loop.
    while (now > peak && !peak_bytes.compare_exchange_weak(peak, now)) {
    }
    return block;
}

void* counted_or_throw(size_t size) {
    void* block = counted(size);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    return block;
}

void uncounted(void* block) {
    if (block != nullptr) {
        // Must precede free, after which the size cannot be asked.
        held_bytes.fetch_sub(malloc_usable_size(block));
        std::free(block);
    }
}

} // namespace

namespace allocation_count {

size_t held() {
    return held_bytes.load();
}

void reset_peak() {
    peak_bytes.store(held_bytes.load());
}

size_t peak() {
    return peak_bytes.load();
}

} // namespace allocation_count

void* operator new(size_t size) {
    return counted_or_throw(size);
}
void* operator new[](size_t size) {
    return counted_or_throw(size);
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    return counted(size);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    return counted(size);
}
void operator delete(void* block) noexcept {
    uncounted(block);
}
void operator delete[](void* block) noexcept {
    uncounted(block);
}
// The size passed is ignored, as the usable size was counted.
void operator delete(void* block, size_t) noexcept {
    uncounted(block);
}
void operator delete[](void* block, size_t) noexcept {
    uncounted(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
    uncounted(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    uncounted(block);
}
