#include "modbus/write_queue.h"

#include <gtest/gtest.h>

using qlx8::modbus::PendingWrite;
using qlx8::modbus::WriteQueue;

TEST(WriteQueue, ReplacesAWaitingWriteButNeverTheOneOnTheWire) {
    WriteQueue queue;
    queue.add({0x1010, 1});
    queue.add({0x1018, 2});
    queue.add({0x1010, 3}); // replaces the waiting one in place
    ASSERT_EQ(queue.size(), 2u);
    EXPECT_EQ(queue.front()->value, 3);
    queue.markFrontSent();
    queue.add({0x1010, 4}); // the first is on the wire: this one queues behind
    ASSERT_EQ(queue.size(), 3u);
    queue.popFront();
    EXPECT_EQ(queue.front()->address, 0x1018);
    queue.popFront();
    EXPECT_EQ(queue.front()->value, 4);
    queue.popFront();
    EXPECT_TRUE(queue.empty());
    EXPECT_FALSE(queue.front());
}
