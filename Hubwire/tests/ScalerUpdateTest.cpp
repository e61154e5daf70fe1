// Flashing the Realtek scaler through the bridge's I2C master, driving the
// virtual scaler's ISP registers: what lands in its serial flash, the
// progress, and how faults of the chip or the bridge end the update.
#include "Hubwire/tests/HubwireFixture.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "Hubwire/src/GenFun.h"

namespace hubwire::test {
namespace {

constexpr std::uint32_t kBank = 0x10000;
constexpr std::uint32_t kWpA = 0xFE28;
constexpr std::uint32_t kWpB = 0x1038;

std::vector<std::uint8_t> flashRange(dmrsim::VirtualRealtekScaler& scaler, std::uint32_t at, std::size_t n)
{
    const auto& f = scaler.flash().bytes();
    return {f.begin() + at, f.begin() + at + n};
}

class ScalerUpdate : public HubwireFixture {
protected:
    std::uint32_t flash(const std::vector<std::uint8_t>& image, int firstBank, int bankCount, int tag,
                        bool userCode = true)
    {
        return UpdateScalarFw(image.data(), static_cast<std::uint32_t>(image.size()), kWpA, kWpB, userCode ? 1 : 0,
                              static_cast<std::int16_t>(firstBank), static_cast<std::int16_t>(bankCount),
                              static_cast<std::int16_t>(tag), &ProgressLog::record, &progress);
    }

    // Counts the bank CRC checks the host starts (0x6F written with bit 2).
    void countCrcChecks(dmrsim::VirtualRealtekScaler& scaler)
    {
        int* checks = &crcChecks;
        scaler.setObserver([checks](bool write, std::uint8_t reg, std::uint8_t value) {
            if (write && reg == 0x6F && (value & 0x04))
                ++*checks;
        });
    }

    ProgressLog progress;
    int crcChecks = 0;
};

// Both ISP areas as the main application flashes them, over both paths.
struct AreaCase {
    const char* name;
    std::uint32_t deviceType;
    int firstBank;
    int tag;
};

class ScalerArea : public ScalerUpdate, public ::testing::WithParamInterface<AreaCase> {};

TEST_P(ScalerArea, FlashesTheImageIntoItsBanksAndTagsTheArea)
{
    const AreaCase& c = GetParam();
    ASSERT_EQ(Init(), 1);
    ASSERT_EQ(OpenDevice(c.deviceType, c.deviceType == 1 ? kHidLocation : kHubLocation), 1);
    dmrsim::VirtualRealtekScaler& scaler = c.deviceType == 1 ? *hidScaler : *hubScaler;
    const std::vector<std::uint8_t> otherArea = patternImage(kBank, 99);
    const int otherBank = c.firstBank == 2 ? 31 : 2;
    scaler.flash().load(static_cast<std::uint32_t>(otherBank) * kBank, otherArea);

    const std::vector<std::uint8_t> image = patternImage(3 * kBank + 300, 7);
    ASSERT_EQ(flash(image, c.firstBank, 29, c.tag), 0u);

    EXPECT_EQ(flashRange(scaler, static_cast<std::uint32_t>(c.firstBank) * kBank, image.size()), image);
    EXPECT_EQ(flashRange(scaler, static_cast<std::uint32_t>(otherBank) * kBank, kBank), otherArea);
    EXPECT_EQ(scaler.flash().bytes()[0x01F000], c.tag);
    EXPECT_EQ(scaler.flashStatus(), 0xFF);
    EXPECT_EQ(scaler.chipResets(), 1);
    EXPECT_FALSE(scaler.inIspMode());
    // Hardware write protection: B keeps its upper bits and gets 0x01 in 0x10AB, A gets 0x01.
    EXPECT_EQ(scaler.scalerRegister(0xFE28), 0x01);
    EXPECT_EQ(scaler.scalerRegister(0x06A0), 0x74);

    const std::size_t chunks = (image.size() + 127) / 128;
    ASSERT_EQ(progress.percents.size(), chunks + 2);
    EXPECT_EQ(progress.percents.front(), 20u);
    EXPECT_EQ(progress.percents.back(), 100u);
    EXPECT_TRUE(std::is_sorted(progress.percents.begin(), progress.percents.end()));
    EXPECT_LT(progress.percents[chunks - 1], 100u);
}

INSTANTIATE_TEST_SUITE_P(
    Areas, ScalerArea,
    ::testing::Values(AreaCase{"HubArea1", 2, 2, 1}, AreaCase{"HubArea2", 2, 31, 2},
                      AreaCase{"HidArea1", 1, 2, 1}, AreaCase{"HidArea2", 1, 31, 2}),
    [](const ::testing::TestParamInfo<AreaCase>& info) { return std::string(info.param.name); });

TEST_F(ScalerUpdate, AWholeAreaIsCheckedOncePerBank)
{
    openHub();
    countCrcChecks(*hubScaler);
    const std::vector<std::uint8_t> image = patternImage(29 * kBank, 3);
    ASSERT_EQ(flash(image, 2, 29, 1), 0u);
    EXPECT_EQ(flashRange(*hubScaler, 2 * kBank, image.size()), image);
    EXPECT_EQ(progress.percents.size(), 14850u);
    // 29 erased banks, 29 programmed banks, and bank 1 erased for the area tag.
    EXPECT_EQ(crcChecks, 2 * 29 + 1);
}

// The register traffic the scaler's loader expects, from the entry into ISP
// mode to the check of the first erased bank. Repeated polls of one
// register count once: how long the chip stays busy is its own affair.
TEST_F(ScalerUpdate, InitialisationSpeaksTheLoadersRegisterSequence)
{
    openHub();
    std::vector<std::string> traffic;
    hubScaler->setObserver([&traffic](bool write, std::uint8_t reg, std::uint8_t value) {
        char entry[16];
        if (write)
            std::snprintf(entry, sizeof entry, "W%02X=%02X", reg, value);
        else
            std::snprintf(entry, sizeof entry, "R%02X", reg);
        if (write || traffic.empty() || traffic.back() != entry)
            traffic.emplace_back(entry);
    });
    ASSERT_EQ(flash(patternImage(kBank + 1, 2), 2, 29, 1), 0u);

    const std::vector<std::string> expected = {
        // ISP mode, then scaler register 0x06A0 = 0x74.
        "W6F=80", "R6F", "WF4=9F", "WF5=06", "WF4=A0", "WF5=74",
        // Defaults.
        "W6A=03", "W6B=0B", "W6C=00", "W62=06", "W63=50", "WED=88", "WEE=04",
        // Hardware write protection: B (0x1038) read, 0x10AB written, then A (0xFE28).
        "WF4=9F", "WF5=10", "WF4=38", "RF5", "WF4=AB", "WF5=01", "WF4=9F", "WF5=FE", "WF4=28", "WF5=01",
        // Software write protection: the flash's status register to 0x00.
        "W60=68", "W61=01", "W64=00", "W60=69", "R60",
        // Bank 2: 64 KB erase, then its CRC from 0x020000 to 0x02FFFF.
        "W64=02", "W65=00", "W66=00", "W60=B8", "W61=D8", "W60=B9", "R60",
        "W64=02", "W65=00", "W66=00", "W72=02", "W73=FF", "W74=FF", "R6F"};
    ASSERT_GE(traffic.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(traffic.begin(), traffic.begin() + expected.size()), expected);
}

// The chunks are announced once as 128 bytes; the area tag announces its own.
TEST_F(ScalerUpdate, ProgramLengthIsSetForTheChunksAndAgainForTheAreaTag)
{
    openHub();
    std::vector<unsigned> lengths;
    hubScaler->setObserver([&lengths](bool write, std::uint8_t reg, std::uint8_t value) {
        if (write && reg == 0x71)
            lengths.push_back(value);
    });
    ASSERT_EQ(flash(patternImage(kBank + 300, 9), 31, 29, 2), 0u);
    EXPECT_THAT(lengths, ::testing::ElementsAre(0x7Fu, 0x01u));
    EXPECT_EQ(hubScaler->flash().bytes()[0x01F000], 2);
}

TEST_F(ScalerUpdate, UserCodeOfOneBankOrLessIsRefusedBeforeTheChipIsTouched)
{
    openHub();
    int transactions = 0;
    hubScaler->setObserver([&](bool, std::uint8_t, std::uint8_t) { ++transactions; });
    EXPECT_EQ(flash(patternImage(kBank), 2, 29, 1), 41521u);
    EXPECT_EQ(flash({}, 2, 29, 1), 41521u);
    EXPECT_EQ(transactions, 0);
    EXPECT_TRUE(progress.percents.empty());
}

TEST_F(ScalerUpdate, OneByteOverABankEndsWithAOneByteChunkAndNoCheckOfIt)
{
    openHub();
    const std::vector<std::uint8_t> image = patternImage(kBank + 1, 5);
    countCrcChecks(*hubScaler);
    ASSERT_EQ(flash(image, 2, 29, 1), 0u);
    EXPECT_EQ(flashRange(*hubScaler, 2 * kBank, image.size()), image);
    EXPECT_EQ(hubScaler->flash().bytes()[3 * kBank + 1], 0xFF);
    EXPECT_EQ(progress.percents.size(), 512u + 1 + 2);
    EXPECT_EQ(crcChecks, 29 + 1 + 1);
}

TEST_F(ScalerUpdate, WithoutUserCodeTheImageStartsAtFlashAddressZero)
{
    openHub();
    const std::vector<std::uint8_t> image = patternImage(kBank + 512, 8);
    ASSERT_EQ(flash(image, 0, 2, 0, false), 0u);
    EXPECT_EQ(flashRange(*hubScaler, 0, image.size()), image);
}

TEST_F(ScalerUpdate, AreaStartingAtBank32AlsoErasesBank31)
{
    openHub();
    const std::vector<std::uint8_t> filler(kBank, 0x00);
    for (std::uint32_t bank : {30u, 31u, 32u, 33u, 34u})
        hubScaler->flash().load(bank * kBank, filler);
    const std::vector<std::uint8_t> image = patternImage(kBank + 10, 4);
    ASSERT_EQ(flash(image, 32, 2, 1), 0u);
    EXPECT_EQ(hubScaler->flash().bytes()[31 * kBank], 0xFF);
    EXPECT_EQ(hubScaler->flash().bytes()[34 * kBank - 1], 0xFF);
    EXPECT_EQ(hubScaler->flash().bytes()[30 * kBank], 0x00);
    EXPECT_EQ(hubScaler->flash().bytes()[34 * kBank], 0x00);
}

TEST_F(ScalerUpdate, NullCallbackRunsTheSameUpdate)
{
    openHub();
    const std::vector<std::uint8_t> image = patternImage(kBank + 200, 6);
    ASSERT_EQ(UpdateScalarFw(image.data(), static_cast<std::uint32_t>(image.size()), kWpA, kWpB, 1, 31, 29, 2,
                             nullptr, nullptr),
              0u);
    EXPECT_EQ(flashRange(*hubScaler, 31 * kBank, image.size()), image);
}

// Arguments that would send the image past the banks erased for it, or past
// the chip's 24-bit flash address, are refused before anything is erased.
struct BoundsCase {
    const char* name;
    std::size_t size;
    int firstBank;
    int bankCount;
    bool userCode;
};

class ScalerBounds : public ScalerUpdate, public ::testing::WithParamInterface<BoundsCase> {};

TEST_P(ScalerBounds, RefusesImagesThatDoNotFitTheirBanks)
{
    const BoundsCase& c = GetParam();
    openHub();
    int transactions = 0;
    hubScaler->setObserver([&](bool, std::uint8_t, std::uint8_t) { ++transactions; });
    EXPECT_EQ(flash(patternImage(c.size), c.firstBank, c.bankCount, 1, c.userCode), 41521u);
    EXPECT_EQ(transactions, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, ScalerBounds,
    ::testing::Values(BoundsCase{"LargerThanItsBanks", 2 * kBank + 1, 2, 2, true},
                      BoundsCase{"NegativeFirstBank", 2 * kBank, -1, 29, true},
                      BoundsCase{"NegativeBankCount", 2 * kBank, 2, -1, true},
                      BoundsCase{"BanksPastTheAddressSpace", 2 * kBank, 250, 10, true},
                      BoundsCase{"WholeFlashImageTooLarge", 256 * kBank + 1, 0, 1, false}),
    [](const ::testing::TestParamInfo<BoundsCase>& info) { return std::string(info.param.name); });

// Faults of the chip or the bridge, each ending in its code with nothing
// reported as success.
class ScalerFault : public ScalerUpdate {
protected:
    // Runs `fault` once the n-th program-data write (register 0x70) reaches the chip.
    void onProgramWrite(int n, std::function<void()> fault)
    {
        auto count = std::make_shared<int>(0);
        hubScaler->setObserver([count, n, fault](bool write, std::uint8_t reg, std::uint8_t) {
            if (write && reg == 0x70 && ++*count == n)
                fault();
        });
    }

    void expectFailure(std::uint32_t expected)
    {
        const std::vector<std::uint8_t> image = patternImage(3 * kBank, 11);
        EXPECT_EQ(flash(image, 2, 29, 1), expected);
        EXPECT_NE(hubScaler->flash().bytes()[0x01F000], 1);
    }
};

TEST_F(ScalerFault, ChipThatStopsAnsweringMidFlashFailsTheWrite)
{
    openHub();
    onProgramWrite(700, [this] { hubScaler->setAnswering(false); });
    expectFailure(41513);
    EXPECT_TRUE(hubScaler->inIspMode());
}

TEST_F(ScalerFault, BridgeUnpluggedMidFlashFailsTheWrite)
{
    openHub();
    onProgramWrite(50, [this] { hub->unplug(); });
    expectFailure(41513);
}

TEST_F(ScalerFault, HidBridgeThatStopsAnsweringMidFlashFailsTheWrite)
{
    openHid();
    auto count = std::make_shared<int>(0);
    hidScaler->setObserver([count, this](bool write, std::uint8_t reg, std::uint8_t) {
        if (write && reg == 0x70 && ++*count == 10)
            hid->bridge().setAnswering(false);
    });
    const std::vector<std::uint8_t> image = patternImage(2 * kBank, 12);
    EXPECT_EQ(flash(image, 2, 29, 1), 41513u);
}

TEST_F(ScalerFault, FlashThatLosesDataFailsTheBankCheck)
{
    openHub();
    // A bit that will not program: the first bank reads back wrong.
    onProgramWrite(3, [this] { hubScaler->flash().load(2 * kBank + 5, {0x00}); });
    expectFailure(41522);
}

TEST_F(ScalerFault, BusyBitThatNeverClearsFailsTheInitialisation)
{
    openHub();
    hubScaler->setStuckBusy(true);
    expectFailure(41512);
    EXPECT_EQ(hubScaler->flash().bytes()[2 * kBank], 0xFF);
}

TEST_F(ScalerFault, ChipThatNeverEntersIspModeFailsTheInitialisation)
{
    openHub();
    hubScaler->setAnswering(false);
    expectFailure(41512);
    EXPECT_THAT(std::vector<unsigned>(waits.begin(), waits.begin() + 4),
                ::testing::ElementsAre(2u, 2u, 2u, 2u));
}

TEST_F(ScalerFault, BankThatWillNotEraseFailsTheInitialisation)
{
    openHub();
    // Bank 2 keeps a byte through its erase: its check (the first CRC the
    // host starts) does not give the erased value.
    hubScaler->setObserver([this](bool write, std::uint8_t reg, std::uint8_t value) {
        if (write && reg == 0x6F && (value & 0x04)) {
            hubScaler->flash().load(2 * kBank, {0x00});
            hubScaler->setObserver(nullptr);
        }
    });
    expectFailure(41512);
}

TEST_F(ScalerFault, ASetUpWriteTheChipDropsFailsTheInitialisation)
{
    // Each register of the set-up refuses one write and answers again after
    // it; the update must not go on with the chip half set up.
    for (const std::uint8_t reg : {0xF5, 0xED, 0x62, 0x61}) {
        openHub();
        auto dropped = std::make_shared<bool>(false);
        auto refusing = std::make_shared<bool>(false);
        hubScaler->setObserver([this, reg, dropped, refusing](bool write, std::uint8_t r, std::uint8_t) {
            if (*refusing) {
                hubScaler->setAnswering(true);
                *refusing = false;
            }
            if (write && r == reg && !*dropped) {
                hubScaler->setAnswering(false);
                *dropped = true;
                *refusing = true;
            }
        });
        const std::vector<std::uint8_t> image = patternImage(2 * kBank, 13);
        EXPECT_EQ(flash(image, 2, 29, 1), 41512u) << std::hex << int{reg};
        EXPECT_TRUE(*dropped);
        EXPECT_EQ(hubScaler->flash().bytes()[2 * kBank], 0xFF) << "nothing programmed";
        Deinit();
        hubScaler->setObserver(nullptr);
        hubScaler->setAnswering(true);
    }
}

TEST_F(ScalerFault, BridgeThatRefusesTheI2cSetupFailsAtOnce)
{
    openHub();
    hub->bridge().setAnswering(false);
    expectFailure(41511);
    EXPECT_FALSE(hubScaler->inIspMode());
    std::ifstream log(GenFun::TraceLogPath());
    const std::string trace((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(trace.find("Fail To I2C SetSlaveAddr\n"), std::string::npos) << trace;
}

TEST_F(ScalerFault, AreaTagThatCannotBeWrittenFailsTheUpdate)
{
    openHub();
    auto erases = std::make_shared<int>(0);
    // Opcode writes: one for the status write, 29 bank erases, then bank 1
    // for the area tag; the chip goes silent there.
    hubScaler->setObserver([erases, this](bool write, std::uint8_t reg, std::uint8_t) {
        if (write && reg == 0x61 && ++*erases == 31)
            hubScaler->setAnswering(false);
    });
    expectFailure(41521);
}

}  // namespace
}  // namespace hubwire::test
