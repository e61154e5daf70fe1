// Virtual monitors for the agent's tests: the default world's monitor of the
// maker (display 1) and a monitor of another maker (display 2), installed in
// this process with a manual clock that every wait of the agent, the SDK and
// the engine goes through, and an in-process notification centre.
#pragma once

#include "CEngineSystem.h"
#include "platform/display/DisplayServices.h"
#include "platform/display/SimDisplayServices.h"
#include "platform/notify/InProcessNotificationCenter.h"
#include "DMRMultiMonitor/agent/tests/Inbox.h"
#include "platform/notify/tests/QtTestApp.h"
#include "platform/workspace/SimWorkspace.h"
#include "platform/workspace/Workspace.h"
#include "sim/World.h"
#include "sim/WorldAccess.h"
#include "util/Clock.h"

#include <QObject>
#include <QVariantMap>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace agenttest {

// Only kOther is written into the world by twoMonitors(); display 1 gets its number from the
// default world's file, which kMaker has to match.
constexpr std::uint32_t kMaker = 1;
constexpr std::uint32_t kOther = 2;

inline nlohmann::json defaultWorld()
{
    // The file is read afresh on each call, so a caller may change its copy freely. If it cannot
    // be opened the text stays empty and the parser throws.
    std::ifstream in(std::string(DMR_SOURCE_DIR) + "/sim/worlds/default.json");
    std::stringstream text;
    text << in.rdbuf();
    return nlohmann::json::parse(text.str());
}

// The default monitor's EDID with another maker ID and product code.
inline std::string edidHex(const std::string& maker, std::uint16_t product)
{
    const std::string hex = defaultWorld()["displays"][0]["edid"];
    std::vector<unsigned> bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<unsigned>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    // Packs three capital letters into five bits each, with A as 1. "ACM" is 1, 3 and 13, so 1024
    // + 96 + 13 = 1133 = 0x046D, stored high byte first as 04 6D.
    const unsigned word = (unsigned(maker[0] - '@') << 10) | (unsigned(maker[1] - '@') << 5) | unsigned(maker[2] - '@');
    bytes[8] = word >> 8;
    bytes[9] = word & 0xFF;
    // Unlike the maker ID, the product code is stored low byte first: 0x1234 becomes 34 12.
    bytes[10] = product & 0xFF;
    bytes[11] = product >> 8;
    unsigned sum = 0;
    for (int i = 0; i < 127; ++i)
        sum += bytes[i];
    // The 128 bytes of the block must add up to a multiple of 256. A sum of 1000 leaves 232, so
    // the checksum is 24; the outer remainder turns 256 into 0 when the sum already fits.
    bytes[127] = (256 - sum % 256) % 256;
    std::string out;
    char two[3];
    for (unsigned b : bytes) {
        std::snprintf(two, sizeof two, "%02x", b);
        out += two;
    }
    return out;
}

// Display 1 of the maker, display 2 of another maker beside it.
inline nlohmann::json twoMonitors()
{
    nlohmann::json world = defaultWorld();
    // A full copy of the first display, so whatever is not replaced below stays the same for both
    // monitors.
    nlohmann::json other = world["displays"][0];
    other["displayId"] = kOther;
    other["main"] = false;
    other["bounds"]["x"] = 2560;
    other["edid"] = edidHex("ACM", 0x1234);
    other["name"] = "Acme 24";
    world["displays"].push_back(other);
    // With one named application the agent has its list at start-up and can create its split
    // controller; tests that need it to wait install a world without one.
    world["applications"] = nlohmann::json::array(
        {{{"bundleIdentifier", "org.example.Editor"}, {"displayName", "Editor"}}});
    return world;
}

class AgentWorld : public ::testing::Test {
protected:
    void SetUp() override { install(twoMonitors()); }

    // Replaces the world (and the clock) of the test.
    void install(const nlohmann::json& document)
    {
        // Lets a test call install() a second time after SetUp() without two sets of services
        // overlapping.
        uninstall();
        ensureQtApp();
        ::setenv("DISMORA_BACKEND", "sim", 1);
        clock = std::make_shared<dmr::ManualClock>();
        scopedClock = std::make_unique<dmr::ScopedClock>(clock);
        // The clock is looked up at each call, so an engine wait goes to the scoped clock
        // installed above and takes no real time.
        CEngineSystem::SetSleeper([](unsigned long us) { dmr::clock().sleepUs(static_cast<std::int64_t>(us)); });
        std::string error;
        world = dmrsim::World::fromJson(document.dump(), &error);
        ASSERT_TRUE(world) << error;
        dmrsim::installInProcess(world);
        dmr::DisplayServices::setInstance(
            std::make_shared<dmr::SimDisplayServices>(dmrsim::WorldAccess::connect(&error)));
        dmr::Workspace::setInstance(std::make_shared<dmr::SimWorkspace>());
        center = std::make_shared<dmr::InProcessNotificationCenter>();
        dmr::DistributedNotificationCenter::setDefaultCenter(center);
    }

    void TearDown() override { uninstall(); }

    void uninstall()
    {
        // The world doubles as the mark that something is installed, so a repeated call does
        // nothing.
        if (!world)
            return;
        // The process-wide services are taken out before the world they work on, and the clock
        // goes only after the sleeper that uses it.
        dmr::DistributedNotificationCenter::setDefaultCenter(nullptr);
        dmr::Workspace::setInstance(nullptr);
        dmr::DisplayServices::setInstance(nullptr);
        dmrsim::installInProcess(nullptr);
        CEngineSystem::SetSleeper({});
        scopedClock.reset();
        world.reset();
    }

    std::uint16_t vcp(std::uint32_t display, std::uint8_t code) const
    {
        // Asks the simulated monitor directly, not the agent, so it shows what really reached the
        // display. A failed read marks the test as failed but lets it run on.
        dmrsim::VcpValue value;
        EXPECT_EQ(world->vcp(display, code, &value), dmrsim::kOk);
        return value.current;
    }

    // The Set VCP Feature requests a monitor received: (code, value), oldest first.
    std::vector<std::pair<int, int>> sets(std::uint32_t display) const
    {
        std::vector<std::pair<int, int>> out;
        for (const dmrsim::FrameRecord& frame : world->responder(display)->log()) {
            const std::vector<std::uint8_t>& r = frame.bytes;
            // Byte 2 is the request's operation, byte 3 the control and bytes 4 and 5 the value,
            // high byte first: 03 10 00 63 gives (16, 99). The length check comes before the bytes
            // are indexed.
            if (frame.write && frame.address == dmrsim::kDdcAddress && r.size() >= 6 && r[2] == 0x03)
                out.emplace_back(r[3], r[4] << 8 | r[5]);
        }
        return out;
    }

    std::shared_ptr<dmr::ManualClock> clock;
    std::unique_ptr<dmr::ScopedClock> scopedClock;
    std::shared_ptr<dmrsim::World> world;
    std::shared_ptr<dmr::InProcessNotificationCenter> center;
};

}  // namespace agenttest
