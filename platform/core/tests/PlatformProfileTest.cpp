/*
 * Checks which road the platform profile reports for real hardware and for a simulated world.
 * Worlds are parsed from JSON and installed in this process, where road() finds them, and each
 * test starts and ends with none installed.
 */
#include "platform/core/PlatformProfile.h"
#include "platform/core/tests/TempTree.h"

#include "sim/World.h"
#include "sim/WorldAccess.h"

#include <gtest/gtest.h>

using dmr::Backend;
using dmr::PlatformProfile;

namespace {

class PlatformProfileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Never reach a daemon that happens to run on this machine.
        tree.setEnv("DISMORA_SIM_SOCKET", tree.path("no-daemon.sock").c_str());
    }
    // The installed world is shared by the whole process; left in place, it would answer in the
    // test that expects no world to be reachable.
    void TearDown() override { dmrsim::installInProcess(nullptr); }

    void installWorld(const char* json)
    {
        std::string error;
        const std::shared_ptr<dmrsim::World> world = dmrsim::World::fromJson(json, &error);
        ASSERT_TRUE(world) << error;
        dmrsim::installInProcess(world);
    }
    TempTree tree;
};

TEST_F(PlatformProfileTest, RealHardwareIsOnTheFirstRoadWhateverTheWorldSays)
{
    installWorld(R"({"road": "i2c-service", "displays": []})");
    EXPECT_EQ(PlatformProfile::road(Backend::Kind::Linux), PlatformProfile::Road::First);
}

TEST_F(PlatformProfileTest, VirtualWorldDeclaresItsRoadAndMayChangeIt)
{
    installWorld(R"({"road": "i2c-service", "displays": []})");
    EXPECT_EQ(PlatformProfile::road(Backend::Kind::Sim), PlatformProfile::Road::Second);
    // Changes the installed world in place, so road() must ask it again rather than keep its first
    // answer.
    dmrsim::installedWorld()->setRoad(dmrsim::Road::Sdk);
    EXPECT_EQ(PlatformProfile::road(Backend::Kind::Sim), PlatformProfile::Road::First);

    installWorld(R"({"displays": []})");
    EXPECT_EQ(PlatformProfile::road(Backend::Kind::Sim), PlatformProfile::Road::First) << "the default road";
}

TEST_F(PlatformProfileTest, UnreachableWorldCountsAsTheFirstRoad)
{
    // Nothing is installed, and the socket path from SetUp leads to no daemon.
    EXPECT_EQ(PlatformProfile::road(Backend::Kind::Sim), PlatformProfile::Road::First);
}

}  // namespace
