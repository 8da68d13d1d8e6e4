// The entries of a listing read ahead, in the batches they were listed in,
// taken from the front. A batch is allocated and freed whole, by a worker: the
// walk only reads it, and batches pass from list to list by splicing, which
// allocates nothing.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <list>
#include <utility>
#include <vector>

template <typename Entry> struct EntryQueue {
    using Batch = std::vector<Entry>;
    using BatchList = std::list<Batch>;

    BatchList batches;
    size_t front_taken = 0; // entries of the front batch taken already
    size_t count = 0;       // entries not yet taken

    bool empty() const { return count == 0; }
    void swap(EntryQueue& other) {
        batches.swap(other.batches);
        std::swap(front_taken, other.front_taken);
        std::swap(count, other.count);
    }
    // The k-th entry not yet taken.
    Entry& at(size_t k) {
        k += front_taken;
        for (Batch& batch : batches) {
            if (k < batch.size())
                return batch[k];
            k -= batch.size();
        }
        std::abort();
    }
    // Moves the one batch of one behind these.
    void append_batch(BatchList& one) {
        count += one.front().size();
        batches.splice(batches.end(), one);
    }
    // Moves every batch of other behind these; other is a queue none of whose
    // entries was taken.
    void append_all(EntryQueue& other) {
        batches.splice(batches.end(), other.batches);
        count += other.count;
        other.count = 0;
    }
    // Takes the front entry; it stays where it is until the batch is spent.
    Entry& take() {
        Entry& entry = batches.front()[front_taken++];
        --count;
        return entry;
    }
    // Moves the batches all of whose entries were taken to spent.
    void drop_spent(BatchList* spent) {
        while (!batches.empty() && front_taken == batches.front().size()) {
            spent->splice(spent->end(), batches, batches.begin());
            front_taken = 0;
        }
    }
};
