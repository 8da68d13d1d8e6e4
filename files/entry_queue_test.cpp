#include "files/entry_queue.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

using Queue = EntryQueue<int>;

// A list holding one batch, as a worker hands a listed buffer over.
Queue::BatchList batch_of(std::vector<int> entries) {
    Queue::BatchList one;
    one.push_back(std::move(entries));
    return one;
}

std::vector<int> take_all(Queue& queue, Queue::BatchList* spent) {
    std::vector<int> taken;
    while (!queue.empty()) {
        queue.drop_spent(spent);
        taken.push_back(queue.take());
    }
    queue.drop_spent(spent);
    return taken;
}

TEST(EntryQueue, EntriesComeOutInTheOrderTheirBatchesWentIn) {
    Queue queue;
    for (const std::vector<int>& batch : {std::vector<int>{1, 2, 3}, {}, {4}, {5, 6}}) {
        Queue::BatchList one = batch_of(batch);
        queue.append_batch(one);
        EXPECT_TRUE(one.empty());
    }
    EXPECT_EQ(queue.count, 6u);
    EXPECT_EQ(queue.at(0), 1);
    EXPECT_EQ(queue.at(3), 4);
    EXPECT_EQ(queue.at(5), 6);
    Queue::BatchList spent;
    EXPECT_EQ(take_all(queue, &spent), (std::vector<int>{1, 2, 3, 4, 5, 6}));
    // Every batch, the empty one too, ends among the spent ones, none lost.
    EXPECT_EQ(spent.size(), 4u);
}

// The read-ahead looks at entries by their place among those not yet taken
// while the walk takes from the front; a taken entry stays where it is until
// its batch is spent, so what the walk holds stays valid.
TEST(EntryQueue, PlacesCountFromTheFirstEntryNotYetTaken) {
    Queue queue;
    Queue::BatchList first = batch_of({10, 11});
    Queue::BatchList second = batch_of({12, 13, 14});
    queue.append_batch(first);
    queue.append_batch(second);
    Queue::BatchList spent;
    const int& held = queue.take();
    queue.drop_spent(&spent);
    EXPECT_TRUE(spent.empty());
    EXPECT_EQ(held, 10);
    EXPECT_EQ(queue.at(0), 11);
    EXPECT_EQ(queue.at(1), 12);
    queue.take();
    queue.drop_spent(&spent);
    EXPECT_EQ(spent.size(), 1u);
    EXPECT_EQ(queue.at(0), 12);
    EXPECT_EQ(queue.count, 3u);
}

// A directory's listed entries move to the walk's side whole, behind what the
// walk has not taken yet, and swapping queues keeps each one's place.
TEST(EntryQueue, AppendingAllAndSwappingKeepEachQueuesOrder) {
    Queue taken;
    Queue listed;
    Queue::BatchList a = batch_of({1, 2});
    Queue::BatchList b = batch_of({3});
    taken.append_batch(a);
    listed.append_batch(b);
    Queue::BatchList spent;
    EXPECT_EQ(taken.take(), 1);
    taken.append_all(listed);
    EXPECT_TRUE(listed.empty());
    EXPECT_TRUE(listed.batches.empty());
    Queue other;
    other.swap(taken);
    EXPECT_TRUE(taken.empty());
    EXPECT_EQ(take_all(other, &spent), (std::vector<int>{2, 3}));
}

} // namespace
