// Every shipped virtual world's monitors describe themselves as a real monitor
// does: the capability string names every value that the monitor offers, so
// that a road which checks writes against it takes each of them.
#include "Dismora/core/PictureModeNameTable.h"
#include "Dismora/core/tests/PictureModeTestSupport.h"
#include "sim/CapabilityValues.h"
#include "sim/EdidFacts.h"
#include "sim/World.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

namespace {

std::uint16_t current(dmrsim::World& world, std::uint32_t display, std::uint8_t code)
{
    dmrsim::VcpValue value;
    EXPECT_EQ(world.vcp(display, code, &value), dmrsim::kOk) << "VCP " << std::hex << int(code);
    return value.current;
}

// The picture-mode list as the monitor's agent reads it: the groups of VCP
// 0x4D, 0x4E and 0x4F, and 0x45 when 0x4F's top bit says it is there.
QString pictureModeList(dmrsim::World& world, std::uint32_t display)
{
    const std::uint16_t third = current(world, display, 0x4F);
    QString list = QStringLiteral("%1#$#%2#$#%3")
                       .arg(current(world, display, 0x4D))
                       .arg(current(world, display, 0x4E))
                       .arg(third);
    if (third & 0x8000)
        list += QStringLiteral("#$#%1").arg(current(world, display, 0x45));
    return list;
}

TEST(ShippedWorlds, TheCapabilityStringNamesEveryValueTheMonitorOffers)
{
    int monitors = 0;
    for (const auto& file : std::filesystem::directory_iterator(std::string(DMR_SOURCE_DIR) + "/sim/worlds")) {
        if (file.path().extension() != ".json")
            continue;
        std::string error;
        const auto world = dmrsim::World::fromFile(file.path().string(), &error);
        ASSERT_TRUE(world) << file.path() << ": " << error;
        for (const dmrsim::DisplaySnapshot& d : world->displays()) {
            SCOPED_TRACE(file.path().filename().string() + " display " + std::to_string(d.displayId));
            // Another maker's monitor beside the maker's is left alone and
            // offers what its own maker chose.
            if (dmrsim::EdidFacts(d.edid).manufacturerId() != "ZRT")
                continue;
            ++monitors;
            const auto listed = dmrsim::CapabilityValues::parse(world->responder(d.displayId)->capabilities());
            const auto names = [&listed](std::uint8_t code, std::uint16_t value) {
                const auto it = listed.find(code);
                return it != listed.end() && std::find(it->second.begin(), it->second.end(), value) != it->second.end();
            };

            // Every picture mode of the monitor's list.
            const std::vector<quint64> modes =
                dmrtest::values(PictureModeNameTable::parse(pictureModeList(*world, d.displayId), dmrtest::keyItself));
            EXPECT_FALSE(modes.empty());
            for (quint64 mode : modes)
                EXPECT_TRUE(names(0x15, static_cast<std::uint16_t>(mode))) << "picture mode 0x" << std::hex << mode;

            // Response time 0 to its maximum, motion-blur reduction on and off.
            dmrsim::VcpValue responseTime;
            ASSERT_EQ(world->vcp(d.displayId, 0xF7, &responseTime), dmrsim::kOk);
            for (std::uint16_t level = 0; level <= responseTime.max; ++level)
                EXPECT_TRUE(names(0xF7, level)) << "response time " << level;
            for (std::uint16_t blur : {1, 2})
                EXPECT_TRUE(names(0xFA, blur)) << "motion-blur reduction " << blur;

            // And the value that every listed control holds now.
            EXPECT_GE(listed.size(), 5u);
            for (const auto& [code, values] : listed)
                EXPECT_TRUE(names(code, current(*world, d.displayId, code))) << "VCP 0x" << std::hex << int(code);
        }
    }
    EXPECT_GT(monitors, 0);
}

}  // namespace
