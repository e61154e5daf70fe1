// The MStar ISP road on a virtual MStar scaler behind the virtual NXP bridge:
// the exact transfers of ISP entry and of a page program, the flash commands
// with their waits, the LED flow end to end with its tag record, the scaler
// flow in every layout and bank, the DSC and microphone flows, and the ways a
// flash that stays busy, goes silent, cannot report its status or reads back
// wrong, or a DSC chip that cannot be bypassed, ends the flow in failure.
#include <array>
#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <sstream>
#include <thread>

#include "Dismora/firmware/I2cDeviceFactory.h"
#include "Dismora/firmware/MStarIspBus.h"
#include "Dismora/firmware/MStarLayout.h"
#include "Dismora/firmware/ScalarMstar.h"
#include "Dismora/firmware/MStar_ISP.h"
#include "Dismora/firmware/NXP_Slave_Devices.h"
#include "Dismora/firmware/NxpI2cWrappers.h"
#include "Dismora/firmware/tests/BridgeFixture.h"
#include "sim/usb/VirtualMStarScaler.h"

namespace dmr::fw::test {
namespace {

using Bytes = std::vector<std::uint8_t>;
using std::chrono::milliseconds;

class MStar : public BridgeFixture {
protected:
    void SetUp() override
    {
        BridgeFixture::SetUp();
        chip = dmrsim::makeMStarScaler({});
        chip->attach(bridge->i2c());
    }

    // Opens the bridge for the monitor, as every flow does first; the client
    // holds the bridge for the rest of the test, as a flow's own does for the
    // flow.
    void openBridge()
    {
        client.emplace("M");
        host->clear();
    }

    // The I2C transfers the engine sent, one line each: "W<option> <address>:
    // <bytes>" for a write, "R <address> <count>" for a read.
    std::vector<std::string> transfers() const
    {
        std::vector<std::string> out;
        for (const Bytes& r : host->reports()) {
            if (r.size() < 9 || (r[4] != 3 && r[4] != 4))
                continue;
            const std::size_t count = r[5] | (r[6] << 8);
            std::ostringstream line;
            line << std::hex;
            if (r[4] == 4) {
                line << "R " << int(r[8]) << " " << std::dec << count;
            } else {
                line << "W" << int(r[7]) << " " << int(r[8]) << ":";
                for (std::size_t i = 0; i < count && 9 + i < r.size(); ++i)
                    line << " " << int(r[9 + i]);
            }
            out.push_back(line.str());
        }
        return out;
    }

    // The writes of those that reached the scaler's ISP port (0x49).
    std::vector<std::string> ispWrites() const
    {
        std::vector<std::string> out;
        for (const std::string& line : transfers()) {
            if (line.find(" 49:") != std::string::npos)
                out.push_back(line);
        }
        return out;
    }

    static std::vector<std::string> singles(const char* address, std::initializer_list<int> bytes)
    {
        std::vector<std::string> out;
        std::ostringstream hexByte;
        for (int b : bytes) {
            std::ostringstream line;
            line << "W3 " << address << ": " << std::hex << b;
            out.push_back(line.str());
        }
        return out;
    }

    bool flashLed(const Bytes& image, const std::string& version = "7")
    {
        MStar_ISP isp;
        return isp.SerialFlash_ISP_FlowforLEDNovatek("M", image, version, [this](int percent, bool) {
            percents.push_back(percent);
        });
    }

    std::shared_ptr<dmrsim::VirtualMStarScaler> chip;
    std::vector<int> percents;
    std::optional<NXP_Slave_Devices> client;
};

TEST_F(MStar, IspEntryPutsTheExactTransfersOnTheBus)
{
    openBridge();
    std::vector<milliseconds> waits;
    clock->onSleep([&](Clock::Duration d) { waits.push_back(std::chrono::duration_cast<milliseconds>(d)); });
    ASSERT_EQ(MST_EnterISP(), 1);

    std::vector<std::string> expected{"W3 59: 53 45 52 44 42", "W3 59: 10 c0 c1 53", "W3 59: 10 1f c1 53"};
    for (const auto& s : singles("59", {0x80, 0x82, 0x84, 0x51, 0x7f, 0x37, 0x61, 0x35, 0x71}))
        expected.push_back(s);
    for (const char* s : {"W1 59: 10 4 26", "R 59 1", "W3 59: 10 4 26 41", "W1 59: 10 4 28", "R 59 1",
                          "W3 59: 10 4 28 4", "W3 59: 34", "W3 59: 45", "W3 59: 53 45 52 44 42", "W3 59: 10 c0 c1 53",
                          "W3 59: 10 1f c1 53"})
        expected.push_back(s);
    for (const auto& s : singles("59", {0x80, 0x82, 0x85, 0x53, 0x7f, 0x35, 0x71}))
        expected.push_back(s);
    for (const char* s : {"W1 59: 10 0 10 f d7", "R 59 1", "W3 59: 10 0 10 f d7 80", "W3 49: 4d 53 54 41 52",
                          "W3 49: 4d 53 54 41 52"})
        expected.push_back(s);
    EXPECT_EQ(transfers(), expected);
    EXPECT_EQ(waits, std::vector<milliseconds>{milliseconds(100)});
    EXPECT_TRUE(chip->inIspMode());
    EXPECT_TRUE(chip->cpuHeld());
    EXPECT_EQ(chip->reg(0x0426), 0x41);
    EXPECT_EQ(chip->reg(0x100FD7), 0x80);
}

TEST_F(MStar, IspEntryStopsAtTheFirstRefusal)
{
    openBridge();
    bridge->unplug();  // every report refused
    EXPECT_EQ(MST_EnterISP(), -1);
    EXPECT_EQ(transfers(), std::vector<std::string>{"W3 59: 53 45 52 44 42"});
}

TEST_F(MStar, APageIsOneWriteInFiveReports)
{
    openBridge();
    ASSERT_EQ(MST_EnterISP(), 1);
    ASSERT_EQ(MST_ISPWriteEnable(), 1);
    ASSERT_EQ(MST_ISPWriteStatus(0), 1);  // protection off
    ASSERT_TRUE(MST_WaitIdle(10));
    MStarProgrammingState& state = mstarState();
    state.blockSize = 0x10000;
    state.blocksToUpdate = 1;
    state.imageBuffer = pattern(0x10000);
    host->clear();

    MStar_ISP isp;
    std::vector<int> reported;
    const std::uint8_t address[3] = {0x12, 0x34, 0x00};
    ASSERT_TRUE(isp.Program_256byte(address, 0x8000));
    EXPECT_EQ(isp.progressStatus(), 50);

    const auto t = transfers();
    ASSERT_EQ(t.size(), 8u);
    EXPECT_EQ(t[0], "W3 49: 10 6");
    EXPECT_EQ(t[1], "W3 49: 12");
    EXPECT_EQ(t[2].substr(0, 20), "W1 49: 10 2 12 34 0 ");
    const std::string options[] = {"W1 49:", "W40 49:", "W40 49:", "W40 49:", "W42 49:"};
    const std::size_t lengths[] = {55, 55, 55, 55, 41};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(t[2 + i].substr(0, options[i].size()), options[i]) << i;
        const Bytes r = host->reports()[2 + i];
        EXPECT_EQ(std::size_t(r[5] | (r[6] << 8)), lengths[i]) << i;
    }
    EXPECT_EQ(t[7], "W3 49: 12");
    const Bytes expected(state.imageBuffer.begin() + 0x8000, state.imageBuffer.begin() + 0x8100);
    EXPECT_EQ(chip->flash(0x123400, 256), expected);
}

TEST_F(MStar, FlashTypesFromTheIdentification)
{
    struct Case {
        std::uint8_t m, t, c;
        int type;
    } cases[] = {{0xC8, 0x40, 0x14, 1}, {0xC8, 0x40, 0x15, 2}, {0xC2, 0x20, 0x12, 3}, {0xC2, 0x20, 0x14, 4},
                 {0x01, 0x40, 0x14, 5}, {0xEF, 0x40, 0x18, 6}, {0xC8, 0x40, 0x18, 7}, {0xC8, 0x40, 0x16, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(MST_FlashType(c.m, c.t, c.c), c.type) << int(c.m) << " " << int(c.c);
    EXPECT_FALSE(MST_ReportFlashType(0));
    openBridge();
    ASSERT_EQ(MST_EnterISP(), 1);
    EXPECT_EQ(MST_ISPRead_ID(), 6);  // the model's W25Q128
}

TEST_F(MStar, TheLedFlowWritesItsSectorsAndTag)
{
    for (std::size_t size : {std::size_t(0x2345), std::size_t(0x10000)}) {
        SCOPED_TRACE(size);
        chip = dmrsim::makeMStarScaler({});
        chip->attach(bridge->i2c());
        std::vector<dmrsim::VirtualMStarScaler::Restart> restarts;
        chip->setRestartListener([&restarts](const dmrsim::VirtualMStarScaler::Restart& r) { restarts.push_back(r); });
        percents.clear();
        const Bytes image = pattern(size, static_cast<std::uint32_t>(size));
        const bool flashed = flashLed(image, "7");
        EXPECT_TRUE(flashed);
        if (!flashed)
            continue;
        // The LED restarts reporting the version of its tag.
        EXPECT_EQ(restarts.size(), 1u);
        if (!restarts.empty()) {
            EXPECT_EQ(restarts[0].subChips.at(5), (std::array<std::uint8_t, 8>{0, 7, 0, 0, 0, 0, 0, 0}));
        }

        const std::size_t written = (size + 0xFFF) / 0x1000 * 0x1000;
        Bytes expected = image;
        expected.resize(written, 0xFF);
        EXPECT_EQ(chip->flash(0x601000, written), expected);
        EXPECT_EQ(chip->flash(0x601000 + static_cast<std::uint32_t>(written), 16), Bytes(16, 0xFF));
        Bytes tag{7, 0x00, 0x43, 0x00};
        for (std::size_t i = 0x6000; i < 0x6003; ++i)
            tag.push_back(i < size ? image[i] : 0xFF);
        std::uint8_t check = 0;
        for (std::uint8_t b : tag)
            check ^= b;
        tag.push_back(check);
        EXPECT_EQ(chip->flash(0x600000, 8), tag);
        EXPECT_EQ(chip->reg(0x0426) & 0x01, 0);  // write protection back on
        EXPECT_FALSE(chip->inIspMode());
        EXPECT_FALSE(chip->cpuHeld());
        EXPECT_FALSE(percents.empty());
        EXPECT_TRUE(!percents.empty() && percents.back() == 100);
        EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    }
}

TEST_F(MStar, LedImagesTheRegionCannotHoldNeverReachTheChip)
{
    EXPECT_FALSE(flashLed(pattern(0x10001)));
    EXPECT_FALSE(flashLed({}));
    EXPECT_EQ(ispWrites(), std::vector<std::string>{});
    EXPECT_FALSE(chip->inIspMode());
    EXPECT_EQ(chip->pagesProgrammed(), 0u);
}

TEST_F(MStar, FlashFaultsEndTheLedFlowInFailure)
{
    struct Case {
        const char* name;
        std::function<void(dmrsim::VirtualMStarScaler&)> inject;
    } cases[] = {
        {"busy bit stuck", [](dmrsim::VirtualMStarScaler& c) { c.setBusyStuck(true); }},
        {"status unreadable", [](dmrsim::VirtualMStarScaler& c) { c.setStatusUnreadable(true); }},
        {"silent mid-page", [](dmrsim::VirtualMStarScaler& c) { c.setSilentFromPage(20); }},
        {"verify mismatch", [](dmrsim::VirtualMStarScaler& c) { c.setCorruptRead(0x601010, 1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        chip = dmrsim::makeMStarScaler({});
        chip->attach(bridge->i2c());
        percents.clear();
        c.inject(*chip);
        EXPECT_FALSE(flashLed(pattern(0x3000)));
        EXPECT_TRUE(std::find(percents.begin(), percents.end(), 100) == percents.end());
        EXPECT_EQ(chip->flash(0x600000, 8), Bytes(8, 0xFF));  // no tag for an unverified image
    }
}

TEST_F(MStar, ASectorEraseNeedsAStatusThatSaysIdle)
{
    openBridge();
    ASSERT_EQ(MST_EnterISP(), 1);
    mstarState().sectorSize = 0x1000;
    chip->setStatusUnreadable(true);
    EXPECT_FALSE(ISP_OneSectorErase(0x601));

    chip->setStatusUnreadable(false);
    chip->setBusyStuck(true);
    const auto before = clock->slept();
    EXPECT_FALSE(ISP_OneSectorErase(0x601));
    // 99 re-polls and one more pause, 50 ms apart, besides the command's waits.
    EXPECT_GE(clock->slept() - before, milliseconds(100 * 50));
}

FirmwareModelTables mstarTables()
{
    FirmwareModelTables t;
    t.mstarLayout25 = {"M25", "M25X"};
    t.mstarExtraResource = {"M25X"};
    t.mstarLayout26 = {"M26", "M26D"};
    t.mstarLayout54 = {"M54"};
    t.mstarSecondTagScheme = {"M54"};
    t.mstarDscBypass = {"M26D"};
    return t;
}

TEST_F(MStar, LayoutsPlaceBanksResourcesAndFirstBlockSectors)
{
    FirmwareModelTables::install(mstarTables());
    struct Case {
        const char* model;
        int bank, area;
        int count;
        std::vector<std::pair<int, int>> entries;  // position, block
        int firstSector, sectors;
    } cases[] = {
        {"M25X", 2, 2, 48, {{0, 0xC0}, {24, 0xD8}, {25, 0xD9}, {47, 0xEF}}, 0xC01, 15},
        {"M25", 1, 1, 47, {{0, 0x01}, {25, 0x1A}, {46, 0x2F}}, 0x011, 15},
        {"M26", 1, 3, 26, {{0, 0x01}, {25, 0x1A}, {26, 0x00}}, 0x011, 15},
        {"M26", 2, 2, 126, {{0, 0x80}, {26, 0x9A}, {125, 0xFD}}, 0x801, 15},
        {"M54", 1, 3, 54, {{0, 0x01}, {53, 0x36}, {54, 0x38}, {181, 0xB7}}, 0x011, 15},
        {"M54", 2, 1, 182, {{0, 0xB8}, {54, 0x38}, {181, 0xB7}}, 0xB81, 15},
        {"OTHER", 2, 0, 13, {{0, 0x12}, {12, 0x1E}}, 0x122, 14},
        {"OTHER", 1, 0, 13, {{0, 0x01}, {12, 0x0D}}, 0x012, 14},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.model) + " bank " + std::to_string(c.bank) + " area " + std::to_string(c.area));
        MStarProgrammingState& state = mstarState();
        state.blockCount = GetTotalNumberofBlocks(c.model, c.area);
        state.firstBlockSectorCount = GetTotalNumberofSectorsOfFirstBlock(c.model);
        state.startSector = static_cast<std::int16_t>(GetStartSectorIndex(c.model));
        EXPECT_EQ(state.blockCount, c.count);
        EXPECT_EQ(state.firstBlockSectorCount, c.sectors);
        const bool set = setBlockandSector(c.model, c.bank, c.area);
        EXPECT_TRUE(set);
        if (!set)
            continue;
        for (const auto& [position, block] : c.entries)
            EXPECT_EQ(state.blockList[position], block) << position;
        EXPECT_EQ(state.firstBlockSectorList[0], c.firstSector);
        EXPECT_EQ(state.firstBlockSectorList[c.sectors - 1], c.firstSector + c.sectors - 1);
    }
    EXPECT_FALSE(setBlockandSector("M26", 0, 1));
    EXPECT_EQ(mstarState().blockList[0], 0);
}

TEST_F(MStar, ImageLoadingFillsWholeBlocksAndRefusesShortFiles)
{
    MStarProgrammingState& state = mstarState();
    state.blockSize = 0x10000;
    state.blockCount = 26;
    EXPECT_FALSE(loadFwbinMatchedBankarray(pattern(0x8000), 0x10000));
    EXPECT_TRUE(state.imageBuffer.empty());

    const Bytes image = pattern(0x10000 + 3 * 0x10000);
    ASSERT_TRUE(loadFwbinMatchedBankarray(image, 0x10000));
    EXPECT_EQ(state.blocksToUpdate, 3);
    ASSERT_EQ(state.imageBuffer.size(), 26u * 0x10000);
    EXPECT_TRUE(std::equal(image.begin() + 0x10000, image.end(), state.imageBuffer.begin()));
    EXPECT_TRUE(std::all_of(state.imageBuffer.begin() + 3 * 0x10000, state.imageBuffer.end(),
                            [](std::uint8_t b) { return b == 0xFF; }));

    // The 54-block layout reads one image block past its list.
    state.blockCount = 182;
    ASSERT_TRUE(loadFwbinMatchedBankarray(image, 0x10000, 1));
    EXPECT_EQ(state.imageBuffer.size(), 183u * 0x10000);
}

class MStarScaler : public MStar {
protected:
    void SetUp() override
    {
        MStar::SetUp();
        FirmwareModelTables::install(mstarTables());
        scaler->setVcp(0xFB, 2, 1);
        scaler->setVcp(0xCF, 0xFFFF, 0x0102);
        scaler->setVcp(0x50, 2, 1);
    }

    bool flashScaler(const std::string& model, const Bytes& image, const std::string& resource = "1.03")
    {
        MStar_ISP isp;
        return isp.SerialFlash_ISP_Flow(model, image, resource, [this](int percent, bool) { percents.push_back(percent); });
    }

    // Image block j of the package (after its leading block).
    static Bytes block(const Bytes& image, std::size_t j, std::size_t from = 0, std::size_t length = 0x10000)
    {
        const auto begin = image.begin() + static_cast<std::ptrdiff_t>(0x10000 * (j + 1) + from);
        return Bytes(begin, begin + static_cast<std::ptrdiff_t>(length));
    }
};

TEST_F(MStarScaler, AModelOutsideTheTableWritesItsFreeBankAndAppTag)
{
    const Bytes image = pattern(0x10000 + 3 * 0x10000, 3);
    ASSERT_TRUE(flashScaler("OTHER", image));
    // Sectors 2 to 15 of block 1, then blocks 2 and 3.
    EXPECT_EQ(chip->flash(0x012000, 0xE000), block(image, 0, 0x2000, 0xE000));
    EXPECT_EQ(chip->flash(0x020000, 0x10000), block(image, 1));
    EXPECT_EQ(chip->flash(0x030000, 0x10000), block(image, 2));
    EXPECT_EQ(chip->flash(0x040000, 16), Bytes(16, 0xFF));
    EXPECT_EQ(chip->flash(0x010000, 1), Bytes{0x00});
    EXPECT_EQ(chip->flash(0x011000, 16), Bytes(16, 0xFF));  // sector 1 is never written
    EXPECT_EQ(percents.front(), 1);
    EXPECT_EQ(percents.back(), 100);
    EXPECT_FALSE(chip->inIspMode());
}

TEST_F(MStarScaler, ATableModelWritesBankTwoAndTagsTheResourceArea)
{
    scaler->setVcp(0xFB, 2, 2);
    const Bytes image = pattern(0x10000 + 2 * 0x10000, 4);
    ASSERT_TRUE(flashScaler("M26", image));
    EXPECT_EQ(chip->flash(0x801000, 0xF000), block(image, 0, 0x1000, 0xF000));
    EXPECT_EQ(chip->flash(0x810000, 0x10000), block(image, 1));
    EXPECT_EQ(chip->flash(0x010000, 1), Bytes{0x01});  // bank 2, resource area 1
}

TEST_F(MStarScaler, TheFiftyFourBlockLayoutSkipsAnImageBlockForItsResources)
{
    // 56 image blocks after the leading one: bank blocks 1 to 53, the tag
    // pair, then image block 55 into resource block 0x38 and the block past
    // the file (erased bytes) into 0x39.
    const Bytes image = pattern(0x10000 + 56 * 0x10000, 8);
    ASSERT_TRUE(flashScaler("M54", image, "1.03"));
    EXPECT_EQ(chip->flash(0x360000, 0x10000), block(image, 53));
    EXPECT_EQ(chip->flash(0x370000, 16), Bytes(16, 0xFF));
    EXPECT_EQ(chip->flash(0x380000, 0x10000), block(image, 55));
    EXPECT_EQ(chip->flash(0x390000, 0x10000), Bytes(0x10000, 0xFF));
    EXPECT_EQ(chip->flash(0x010000, 2), (Bytes{0x00, 0x00}));
}

TEST_F(MStarScaler, FailuresOfTheScalerFlow)
{
    struct Case {
        const char* name;
        const char* model;
        std::function<void()> inject;
        Bytes image;
        bool touchesIsp;
    } cases[] = {
        {"image no longer than its leading block", "OTHER", [] {}, pattern(0x10000), false},
        {"no free bank", "OTHER", [this] { scaler->setVcp(0xFB, 2, 3); }, pattern(0x30000), false},
        {"same resources but no area", "M26",
         [this] {
             scaler->setVcp(0xCF, 0xFFFF, 0x0103);
             scaler->setVcp(0x50, 2, 0);
         },
         pattern(0x30000), false},
        {"block verify mismatch", "OTHER", [this] { chip->setCorruptRead(0x020100, 1); }, pattern(0x30000), true},
        {"final tag reads back wrong", "OTHER", [this] { chip->setCorruptRead(0x010000, 1); }, pattern(0x30000), true},
        {"busy bit stuck", "OTHER", [this] { chip->setBusyStuck(true); }, pattern(0x30000), true},
        {"chip silent mid-page", "OTHER", [this] { chip->setSilentFromPage(20); }, pattern(0x30000), true},
        {"last first-block sector reads back wrong", "OTHER", [this] { chip->setCorruptRead(0x01F010, 1); },
         pattern(0x30000), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        chip = dmrsim::makeMStarScaler({});
        chip->attach(bridge->i2c());
        scaler->setVcp(0xFB, 2, 1);
        scaler->setVcp(0xCF, 0xFFFF, 0x0102);
        scaler->setVcp(0x50, 2, 1);
        percents.clear();
        host->clear();
        c.inject();
        EXPECT_FALSE(flashScaler(c.model, c.image));
        EXPECT_TRUE(std::find(percents.begin(), percents.end(), 100) == percents.end());
        EXPECT_EQ(!ispWrites().empty(), c.touchesIsp);
    }
}

TEST_F(MStarScaler, EveryLayoutAndBankPutsTheImageWhereItsLayoutSays)
{
    struct Case {
        const char* model;
        int bank;  // the free bank the scaler reports (VCP 0xFB)
        dmrsim::VirtualMStarScaler::Config::CodeBanks banks;  // the monitor's own
    } cases[] = {{"OTHER", 1, {{1, 0x12}, 13}}, {"OTHER", 2, {{1, 0x12}, 13}}, {"M25", 1, {{1, 0xC0}, 25}},
                 {"M25", 2, {{1, 0xC0}, 25}},   {"M25X", 1, {{1, 0xC0}, 25}},  {"M25X", 2, {{1, 0xC0}, 25}},
                 {"M26", 1, {{1, 0x80}, 26}},   {"M26", 2, {{1, 0x80}, 26}},   {"M54", 1, {{1, 0xB8}, 54}},
                 {"M54", 2, {{1, 0xB8}, 54}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.model) + " bank " + std::to_string(c.bank));
        dmrsim::VirtualMStarScaler::Config config;
        config.codeBanks = c.banks;
        chip = dmrsim::makeMStarScaler(config);
        chip->attach(bridge->i2c());
        std::optional<std::string> started;
        chip->setRestartListener([&started](const dmrsim::VirtualMStarScaler::Restart& r) { started = r.version; });
        scaler->setVcp(0xFB, 2, static_cast<std::uint16_t>(c.bank));
        Bytes image = pattern(0x10000 + 3 * 0x10000, static_cast<std::uint32_t>(c.bank * 31 + c.model[1]));
        const std::string named = std::string("@(#)7.07") + '\0';
        std::copy(named.begin(), named.end(), image.begin() + 0x13000);
        const bool flashed = flashScaler(c.model, image);
        EXPECT_TRUE(flashed);
        if (!flashed)
            continue;
        // The monitor starts from the bank just written, so it runs the image.
        EXPECT_EQ(started, "7.07");
        const MStarProgrammingState& state = mstarState();
        const auto at = [](int block) { return static_cast<std::uint32_t>(block) << 16; };
        // The first block from its first listed sector, then whole blocks.
        const std::uint32_t firstSector = static_cast<std::uint32_t>(state.firstBlockSectorList[0]) << 12;
        const std::size_t offset = firstSector & 0xFFFF;
        EXPECT_EQ(chip->flash(firstSector, 0x10000 - offset), block(image, 0, offset, 0x10000 - offset));
        EXPECT_EQ(chip->flash(at(state.blockList[1]), 0x10000), block(image, 1));
        EXPECT_EQ(chip->flash(at(state.blockList[2]), 0x10000), block(image, 2));
        EXPECT_EQ(at(state.blockList[0]), firstSector & ~0xFFFFu);
        EXPECT_FALSE(chip->inIspMode());
    }
}

TEST_F(MStarScaler, ADscChipThatCannotBeBypassedStopsTheFlowBeforeIsp)
{
    struct Case {
        const char* name;
        std::function<bool()> flow;
    } cases[] = {
        {"scaler flow", [this] { return flashScaler("M26D", pattern(0x30000)); }},
        {"DSC flow",
         [] {
             MStar_ISP isp;
             return isp.SerialFlash_ISP_FlowforDSCMstar("M26D", pattern(0x20000, 5), "1A", nullptr);
         }},
    };
    scaler->setVcp(0x50, 2, 2);
    bridge->i2c().attach(dmrsim::VirtualMStarScaler::kDscAddress, nullptr);  // the DSC chip does not answer
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host->clear();
        EXPECT_FALSE(c.flow());
        EXPECT_TRUE(logged("SetDSCBypassMode() failed"));
        EXPECT_EQ(ispWrites(), std::vector<std::string>{});
        EXPECT_EQ(chip->pagesProgrammed(), 0u);
    }
}

TEST_F(MStarScaler, FlashFaultsEndTheDscAndMicrophoneFlowsInFailure)
{
    // Small enough that a flash stuck busy costs few retries.
    const Bytes image = pattern(0x2000, 9);
    struct Fault {
        const char* name;
        std::function<void(dmrsim::VirtualMStarScaler&)> inject;
    } faults[] = {
        {"no fault", nullptr},
        {"busy bit stuck", [](dmrsim::VirtualMStarScaler& c) { c.setBusyStuck(true); }},
        {"silent mid-page", [](dmrsim::VirtualMStarScaler& c) { c.setSilentFromPage(10); }},
        {"verify mismatch", [](dmrsim::VirtualMStarScaler& c) { c.setCorruptRead(0x9A1010, 1); }},
    };
    scaler->setVcp(0x50, 2, 2);
    for (bool dsc : {true, false}) {
        for (const Fault& f : faults) {
            SCOPED_TRACE(std::string(dsc ? "DSC " : "microphone ") + f.name);
            chip = dmrsim::makeMStarScaler({});
            chip->attach(bridge->i2c());
            if (f.inject)
                f.inject(*chip);
            percents.clear();
            MStar_ISP isp;
            const FirmwareProgressBlock progress = [this](int percent, bool) { percents.push_back(percent); };
            const bool ok = dsc ? isp.SerialFlash_ISP_FlowforDSCMstar("M26D", image, "1A", progress)
                                : isp.SerialFlash_ISP_FlowforMICMstar("OTHER", image, "1.05", progress);
            const bool clean = f.inject == nullptr;
            EXPECT_EQ(ok, clean);
            EXPECT_EQ(std::find(percents.begin(), percents.end(), 100) != percents.end(), clean);
            // No record for an unverified image.
            EXPECT_EQ(chip->flash(0x800000, 12) != Bytes(12, 0xFF), clean);
            if (clean && dsc) {
                EXPECT_EQ(chip->flash(0x9A0000, image.size()), image);
            }
        }
    }
}

TEST_F(MStarScaler, TheDscFlowWritesItsRegionAndRecord)
{
    // A monitor with a DSC chip: the scaler reaches the flash only once the
    // DSC chip is in bypass.
    dmrsim::VirtualMStarScaler::Config withDsc;
    withDsc.dscChip = true;
    chip = dmrsim::makeMStarScaler(withDsc);
    chip->attach(bridge->i2c());
    scaler->setVcp(0x50, 2, 2);
    const Bytes image = pattern(0x20000, 5);
    MStar_ISP isp;
    std::vector<dmrsim::VirtualMStarScaler::Restart> restarts;
    chip->setRestartListener([&restarts](const dmrsim::VirtualMStarScaler::Restart& r) { restarts.push_back(r); });
    ASSERT_TRUE(isp.SerialFlash_ISP_FlowforDSCMstar("M26D", image, "1A", nullptr));
    // The DSC chip restarts reporting the version of its record.
    ASSERT_FALSE(restarts.empty());
    EXPECT_EQ(restarts.back().subChips.at(6), (std::array<std::uint8_t, 8>{0, 0x1A, 0, 0, 0, 0, 0, 0}));
    EXPECT_FALSE(restarts.back().version);
    EXPECT_EQ(chip->flash(0x9A0000, 0x20000), image);
    EXPECT_EQ(chip->flash(0x9C0000, 16), Bytes(16, 0xFF));
    const std::uint32_t check = MST_FileCheck(image, 0x1A);
    Bytes record{0x1A, 0x00, 0x48, 0x00, 0x00, 0x02, 0x43, static_cast<std::uint8_t>(check),
                 static_cast<std::uint8_t>(check >> 8), static_cast<std::uint8_t>(check >> 16),
                 static_cast<std::uint8_t>(check >> 24)};
    std::uint8_t x = 0;
    for (std::uint8_t b : record)
        x ^= b;
    record.push_back(x);
    EXPECT_EQ(chip->flash(0x800000, 12), record);
    EXPECT_TRUE(chip->dscBypassed());
}

TEST_F(MStarScaler, TheMicrophoneRecordCarriesTheVersionAndFileCheck)
{
    openBridge();
    ASSERT_EQ(MST_EnterISP(), 1);
    mstarState().sectorSize = 0x1000;
    ASSERT_EQ(MST_ISPWriteEnable(), 1);
    ASSERT_EQ(MST_ISPWriteStatus(0), 1);
    ASSERT_TRUE(ISP_setMicTag(3, 5, 4, Bytes{0x01, 0x00, 0x00, 0x00}));
    EXPECT_EQ(chip->flash(0x800000, 12), (Bytes{0x03, 0x05, 0x4D, 0x04, 0x00, 0x00, 0x43, 0x02, 0x00, 0x00, 0x00, 0x0E}));

    const Bytes image = pattern(0x10000, 6);
    MStar_ISP isp;
    std::vector<dmrsim::VirtualMStarScaler::Restart> restarts;
    chip->setRestartListener([&restarts](const dmrsim::VirtualMStarScaler::Restart& r) { restarts.push_back(r); });
    ASSERT_TRUE(isp.SerialFlash_ISP_FlowforMICMstar("OTHER", image, "1.05", nullptr));
    EXPECT_EQ(chip->flash(0x1B0000, 0x10000), image);
    EXPECT_EQ(chip->flash(0x800000, 6), (Bytes{0x01, 0x05, 0x4D, 0x00, 0x00, 0x01}));
    // The microphone restarts reporting the version of its record.
    ASSERT_FALSE(restarts.empty());
    EXPECT_EQ(restarts.back().subChips.at(7), (std::array<std::uint8_t, 8>{0, 1, 5, 0, 0, 0, 0, 0}));
}

TEST_F(MStarScaler, RegionFlowsRefuseWhatTheRegionCannotTake)
{
    MStar_ISP isp;
    EXPECT_FALSE(isp.SerialFlash_ISP_FlowforDSCMstar("M26D", pattern(12 * 0x10000 + 1), "1A", nullptr));
    EXPECT_FALSE(isp.SerialFlash_ISP_FlowforMICMstar("OTHER", pattern(12 * 0x10000 + 1), "1.05", nullptr));
    scaler->setVcp(0x50, 2, 0);
    const auto before = clock->slept();
    EXPECT_FALSE(isp.SerialFlash_ISP_FlowforMICMstar("OTHER", pattern(0x1000), "1.05", nullptr));
    EXPECT_GE(clock->slept() - before, std::chrono::seconds(400));
    EXPECT_EQ(ispWrites(), std::vector<std::string>{});
    EXPECT_EQ(chip->pagesProgrammed(), 0u);
}

TEST_F(MStarScaler, TheUpdaterPicksTheFlowByAreaAndSettlesAfterSuccess)
{
    for (int bit : {FirmwarePart::kMstarScaler, FirmwarePart::kLed, FirmwarePart::kDsc, FirmwarePart::kMic})
        EXPECT_NE(dynamic_cast<ScalarMstar*>(I2cDeviceFactory::initWithI2CdeClassType(bit).get()), nullptr) << bit;

    const std::string path = packageDir() + "/led.bin";
    const Bytes image = pattern(0x1800, 7);
    writeFile(path, image);
    ScalarMstar updater;
    updater.initializeI2CDevice(FirmwarePart::kLed, PartImage::fromFile(path), "M", "LED", "3");
    std::vector<milliseconds> waits;
    clock->onSleep([&](Clock::Duration d) { waits.push_back(std::chrono::duration_cast<milliseconds>(d)); });
    ASSERT_TRUE(updater.startI2CDeviceFirmwareUpdate(nullptr));
    EXPECT_EQ(waits.back(), milliseconds(14000));
    EXPECT_EQ(chip->flash(0x601000, image.size()), image);
    EXPECT_TRUE(logged("END LED FW UPDATE"));

    ScalarMstar missing;
    missing.initializeI2CDevice(FirmwarePart::kMstarScaler, PartImage::fromFile(path + ".gone"), "M", "AREA", "");
    EXPECT_FALSE(missing.startI2CDeviceFirmwareUpdate(nullptr));
    EXPECT_TRUE(logged("Read Scalar File Failed"));
}

// Runs work on a thread of its own, as the update worker and the query
// threads do; false when it has not ended within a minute of real time (a
// thread waiting for a bridge that nobody will release never does).
bool endsOnItsOwnThread(const std::function<void()>& work)
{
    auto task = std::make_shared<std::packaged_task<void()>>(work);
    std::future<void> ended = task->get_future();
    std::thread([task] { (*task)(); }).detach();
    return ended.wait_for(std::chrono::minutes(1)) == std::future_status::ready;
}

TEST_F(MStarScaler, AFlowOnAWorkerLeavesTheBridgeToTheThreadsAfterIt)
{
    struct Case {
        const char* name;
        bool succeeds;
        std::function<bool(MStar_ISP&)> flow;
    } cases[] = {
        {"scaler", true, [this](MStar_ISP&) { return flashScaler("M26", pattern(0x30000, 3)); }},
        {"scaler on no free bank", false,
         [this](MStar_ISP&) {
             scaler->setVcp(0xFB, 2, 0);
             const bool ok = flashScaler("M26", pattern(0x30000, 3));
             scaler->setVcp(0xFB, 2, 1);
             return ok;
         }},
        {"LED", true,
         [](MStar_ISP& isp) { return isp.SerialFlash_ISP_FlowforLEDNovatek("M", pattern(0x1800), "3", nullptr); }},
        {"DSC", true,
         [](MStar_ISP& isp) {
             return isp.SerialFlash_ISP_FlowforDSCMstar("M26", pattern(0x20000, 9), "1A", nullptr);
         }},
        {"microphone", true,
         [](MStar_ISP& isp) {
             return isp.SerialFlash_ISP_FlowforMICMstar("OTHER", pattern(0x20000, 9), "1.05", nullptr);
         }},
        {"microphone on a silent chip", false,
         [this](MStar_ISP& isp) {
             chip->setSilentFromPage(1);
             const bool ok = isp.SerialFlash_ISP_FlowforMICMstar("OTHER", pattern(0x20000, 9), "1.05", nullptr);
             chip->setSilentFromPage(0);
             return ok;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        chip = dmrsim::makeMStarScaler({});
        chip->attach(bridge->i2c());
        for (int update = 0; update < 2; ++update) {
            bool ok = !c.succeeds;
            ASSERT_TRUE(endsOnItsOwnThread([&] {
                MStar_ISP isp;
                ok = c.flow(isp);
            })) << "update "
                << update;
            EXPECT_EQ(ok, c.succeeds) << "update " << update;
            std::optional<std::string> version;
            bool refused = true;
            ASSERT_TRUE(endsOnItsOwnThread([&] {
                NXP_Slave_Devices query("M26");
                refused = query.refused();
                version = query.getScalerFirmwareVersion();
            })) << "query after update "
                << update;
            EXPECT_FALSE(refused);
            EXPECT_TRUE(version.has_value());
        }
    }
}

}  // namespace
}  // namespace dmr::fw::test
