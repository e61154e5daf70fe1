/*
 * Checks how the backend is chosen and what counts as present hardware. The choice is tested as a
 * plain table of setting, devices and expected result; detection runs on a device folder and a
 * connector tree built in a TempTree, with connectors changed step by step.
 */
#include "platform/core/Backend.h"
#include "platform/core/tests/TempTree.h"

#include <gtest/gtest.h>

using dmr::Backend;

namespace {

TEST(BackendTest, SettingWinsAndDevicesDecideOtherwise)
{
    struct Case {
        const char* setting;
        bool devices;
        Backend::Kind expected;
        bool valid;
    };
    const Case cases[] = {
        {"sim", true, Backend::Kind::Sim, true},
        {"linux", false, Backend::Kind::Linux, true},
        {"", true, Backend::Kind::Linux, true},
        {"", false, Backend::Kind::Sim, true},
        {"Linux", false, Backend::Kind::Sim, false},
        {"hardware", true, Backend::Kind::Linux, false},
    };
    for (const Case& c : cases) {
        // Starts as the opposite of the expected answer, so a decide() that leaves the flag
        // unwritten fails the check.
        bool valid = !c.valid;
        EXPECT_EQ(Backend::decide(c.setting, c.devices, &valid), c.expected) << c.setting << " " << c.devices;
        EXPECT_EQ(valid, c.valid) << c.setting;
    }
}

TEST(BackendTest, DevicesNeedAnI2cNodeAndAConnectedConnector)
{
    TempTree tree;
    tree.setEnv("DISMORA_SYSFS_DRM", tree.path("drm").c_str());
    tree.writeFile("dev/null", "");
    tree.writeFile("drm/card0-DP-1/status", "disconnected\n");
    const std::string dev = tree.path("dev");
    EXPECT_FALSE(Backend::devicesPresent(dev));

    tree.writeFile("dev/i2c-4", "");
    EXPECT_FALSE(Backend::devicesPresent(dev)) << "no connector is connected";

    // One connected connector is enough, although card0-DP-1 still reads disconnected.
    tree.writeFile("drm/card0-HDMI-A-1/status", "connected\n");
    EXPECT_TRUE(Backend::devicesPresent(dev));
    EXPECT_FALSE(Backend::devicesPresent(tree.path("missing")));
}

}  // namespace
