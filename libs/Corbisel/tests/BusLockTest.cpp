/*
 * Tests the bus lock through LinuxI2cChannel, with a temporary folder in place of the device
 * folder and a fake bus behind the opener. Exclusion is checked between threads and between
 * processes, then the counting of nested locks and the recovery after a failed lock.
 */
#include "libs/Corbisel/src/LinuxI2cChannel.h"

#include "ExclusiveUse.h"
#include "FakeI2cBus.h"
#include "platform/core/tests/TempTree.h"

#include <gtest/gtest.h>


using namespace Corbisel;

namespace {

class BusLockTest : public ::testing::Test {
protected:
    // An empty ordinary file is enough of a device node for locking.
    void SetUp() override { tree.writeFile("dev/i2c-5", ""); }

    std::shared_ptr<LinuxI2cChannel> channel()
    {
        // Each call builds a separate channel with its own BusLock member; what two of them have
        // in common is the path and the fake bus.
        return std::make_shared<LinuxI2cChannel>(tree.path("dev/i2c-5"), bus->opener());
    }

    TempTree tree;
    std::shared_ptr<FakeI2cBus> bus = std::make_shared<FakeI2cBus>();
};

TEST_F(BusLockTest, ThreadsTakeTheBusOneAtATime)
{
    // Two channels on one bus (two displays, or two engines) share the lock.
    const std::shared_ptr<LinuxI2cChannel> a = channel();
    const std::shared_ptr<LinuxI2cChannel> b = channel();
    auto lockOf = [](const std::shared_ptr<LinuxI2cChannel>& c) { return [c] { return c->lock(); }; };
    auto unlockOf = [](const std::shared_ptr<LinuxI2cChannel>& c) { return [c] { return c->unlock(); }; };
    // threadsOverlap() also answers true when a lock or unlock fails, so this covers errors as
    // well as overlaps.
    EXPECT_FALSE(threadsOverlap({lockOf(a), lockOf(a), lockOf(b), lockOf(b)},
                                {unlockOf(a), unlockOf(a), unlockOf(b), unlockOf(b)}));
}

TEST_F(BusLockTest, ReentrantOnTheHolderAndRefusedToOtherThreads)
{
    const std::shared_ptr<LinuxI2cChannel> c = channel();
    EXPECT_EQ(c->unlock(), kErrNotLocked);
    ASSERT_EQ(c->lock(), kResultOk);
    ASSERT_EQ(c->lock(), kResultOk);
    int foreign = kResultOk;
    // join() finishes the thread before foreign is read, so a plain int is enough.
    std::thread([&] { foreign = c->unlock(); }).join();
    EXPECT_EQ(foreign, kErrNotLocked);
    // The refused foreign unlock took nothing off the count: two locks still need exactly two
    // unlocks, and the third is refused.
    EXPECT_EQ(c->unlock(), kResultOk);
    EXPECT_EQ(c->unlock(), kResultOk);
    EXPECT_EQ(c->unlock(), kErrNotLocked);
}

TEST_F(BusLockTest, AMissingDeviceNodeFailsTheLockAndLeavesTheBusFree)
{
    const auto missing = std::make_shared<LinuxI2cChannel>(tree.path("dev/i2c-9"), bus->opener());
    EXPECT_EQ(missing->lock(), kErrNoBus);
    EXPECT_EQ(missing->unlock(), kErrNotLocked);
    tree.writeFile("dev/i2c-9", "");
    EXPECT_EQ(missing->lock(), kResultOk) << "a failed lock must not leave the gate closed";
    EXPECT_EQ(missing->unlock(), kResultOk);
}

TEST_F(BusLockTest, ProcessesTakeTheBusOneAtATime)
{
    const std::string journal = tree.path("journal");
    // Created before the fork, so parent and child each work on their own copy of this channel,
    // and the exclusion has to hold across processes.
    const std::shared_ptr<LinuxI2cChannel> c = channel();
    EXPECT_TRUE(processesTakeTurns(journal, [&](char open, char close) {
        for (int i = 0; i < 25; ++i) {
            if (c->lock() != kResultOk)
                return false;
            markTurn(journal, open, close);
            if (c->unlock() != kResultOk)
                return false;
        }
        return true;
    }));
}

}  // namespace
