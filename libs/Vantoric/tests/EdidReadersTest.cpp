// Every EDID reader of the suite names a monitor the same way: the SDK's
// parser, the identity decoding both applications share, the device-access
// library's Linux backend and the virtual world. Hand-made blocks show the
// corner cases; every real monitor of the test data shows they agree.
#include "testsupport/EdidBlock.h"

#include <Vantoric/CEDID.h>

#include "libs/Corbisel/src/LinuxBackend.h"
#include "platform/display/EdidBaseBlock.h"
#include "sim/EdidFacts.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <string>
#include <vector>

using vantoric::test::EdidBlock;

namespace {

// One block's name as the four readers give it. The fields stay separate so that a failed
// comparison can say which reader differs.
struct Names {
    std::string sdk;
    std::string identity;
    std::string linuxBackend;
    std::string world;
};

// The SDK and the identity decoding get a bare pointer without a length, so the block must hold a
// whole base block. A block without a name comes out as an empty string.
Names NamesOf(const std::vector<std::uint8_t>& block)
{
    Names names;
    // Starts zeroed because GetModelNumber leaves the buffer alone when the block has no name
    // descriptor. Thirteen characters and the terminator fit.
    char text[16] = {};
    CEDID(block.data()).GetModelNumber(text);
    names.sdk = text;
    names.identity = dmr::EdidBaseBlock::findMonitorName(block.data()).value_or("");
    names.linuxBackend = Corbisel::LinuxBackend::monitorName(block);
    names.world = dmrsim::EdidFacts(block).monitorName();
    return names;
}

void ExpectAll(const Names& names, const std::string& expected)
{
    EXPECT_EQ(names.sdk, expected) << "SDK";
    EXPECT_EQ(names.identity, expected) << "display identity";
    EXPECT_EQ(names.linuxBackend, expected) << "Linux backend";
    EXPECT_EQ(names.world, expected) << "virtual world";
}

TEST(EdidReaders, AgreeOnHandMadeNames)
{
    // The thirteen-character name goes in without padded(), so it fills the descriptor's text
    // field and has no line feed to end it. The control-byte literal is split because "\x02CD"
    // would be read as one long hex escape.
    const struct {
        const char* label;
        std::string text;
        std::string name;
    } cases[] = {
        {"line feed and padding", EdidBlock::padded("ZR27U1"), "ZR27U1"},
        {"carriage return before the line feed", EdidBlock::padded("U2415\r"), "U2415"},
        {"control byte", EdidBlock::padded("AB\x02" "CD"), "AB"},
        {"invalid UTF-8", EdidBlock::padded("AB\xFF\xFE"), "AB"},
        {"thirteen characters", "ABCDEFGHIJKLM", "ABCDEFGHIJKLM"},
        {"blank before the line feed", EdidBlock::padded("HM903D "), "HM903D "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EdidBlock block;
        // 0xFC is the EDID tag of the display name descriptor.
        block.descriptor(2, 0xFC, c.text);
        ExpectAll(NamesOf(std::vector<std::uint8_t>(block.bytes.begin(), block.bytes.end())), c.name);
    }
}

TEST(EdidReaders, AnEmptyNameDescriptorAfterANameLeavesTheName)
{
    // The later texts hold no name in three different ways. The zeros need the counted
    // constructor, since a plain literal would end at its first zero.
    const struct {
        const char* label;
        std::string later;
    } cases[] = {
        {"line feed and padding", EdidBlock::padded("")},
        {"blanks only", std::string(13, ' ')},
        {"zeros", std::string(13, '\0')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EdidBlock block;
        block.descriptor(2, 0xFC, EdidBlock::padded("VX2458"));
        // Placed after the real name, so a reader that lets the last descriptor win would return
        // an empty string here.
        block.descriptor(3, 0xFC, c.later);
        ExpectAll(NamesOf(std::vector<std::uint8_t>(block.bytes.begin(), block.bytes.end())), "VX2458");
    }
}

TEST(EdidReaders, AgreeOnEveryRealMonitor)
{
    std::ifstream in(std::string(DMR_TESTDATA_DIR) + "/edids.json");
    ASSERT_TRUE(in) << "edids.json beside the project";
    const nlohmann::json entries = nlohmann::json::parse(in);
    ASSERT_FALSE(entries.empty());
    int compared = 0;
    for (const nlohmann::json& entry : entries) {
        SCOPED_TRACE(entry.at("source_path").get<std::string>());
        std::vector<std::uint8_t> block;
        const std::string hex = entry.at("hex").get<std::string>();
        // Two hex digits make one byte, so "00FF" gives 0x00 and 0xFF. The bound i + 1 drops an
        // odd last digit instead of reading half a pair.
        for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
            block.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        // Runs before the check for a name, so the four readers also have to get through the
        // blocks that have none.
        const Names names = NamesOf(block);
        // A monitor without a name descriptor has nothing to agree on.
        if (!entry.at("name").is_string())
            continue;
        ExpectAll(names, entry.at("name").get<std::string>());
        ++compared;
    }
    // Without this the test would pass if no entry had a name.
    EXPECT_GT(compared, 0);
}

}  // namespace
