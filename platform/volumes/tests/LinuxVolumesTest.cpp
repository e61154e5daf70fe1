// The Linux backend on a machine without the monitor: nothing is listed, and
// no path that is not a mount of the monitor's drive passes for one.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/volumes/LinuxVolumes.h"

namespace dmr {
namespace {

TEST(LinuxVolumes, NoDriveOfTheMonitorHere)
{
    LinuxVolumes volumes;
    EXPECT_TRUE(volumes.mountedVolumes(0x5B2D, 0x9C27).empty());
    EXPECT_TRUE(volumes.mountedVolumes(0x5B2D, 0x9C29).empty());
}

TEST(LinuxVolumes, NothingButTheDrivesOwnMountPassesForIt)
{
    LinuxVolumes volumes;
    const std::string temp = std::filesystem::temp_directory_path().string();
    const RemovableVolume cases[] = {
        {"/dev/null", 0x5B2D, 0x9C29, temp},  // not a block device
        {"/dev/null", 0x5B2D, 0x9C29, "/"},
        {"/no/such/device", 0x5B2D, 0x9C29, temp},
        {"/dev/null", 0x5B2D, 0x9C29, ""},
    };
    for (const RemovableVolume& v : cases) {
        EXPECT_FALSE(volumes.isMountOf(v)) << v.device << " at " << v.mountPoint;
        std::string error;
        EXPECT_FALSE(volumes.eject(v, &error)) << v.device << " at " << v.mountPoint;
        EXPECT_FALSE(error.empty());
    }
}

TEST(LinuxVolumes, FreeSpaceOfAMountedFolder)
{
    LinuxVolumes volumes;
    const std::string temp = std::filesystem::temp_directory_path().string();
    EXPECT_TRUE(volumes.freeBytes({"", 0, 0, temp}).has_value());
    EXPECT_FALSE(volumes.freeBytes({"", 0, 0, temp + "/no-such-folder-here"}).has_value());
    EXPECT_FALSE(volumes.freeBytes({"", 0, 0, ""}).has_value());
}

}  // namespace
}  // namespace dmr
