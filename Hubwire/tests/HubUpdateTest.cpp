// The hub's own firmware update: ROM mode, resets with re-enumeration, the
// flash written, read back and verified, the signature kept out of the flash
// until the end, and how faults end the update.
#include "Hubwire/tests/HubwireFixture.h"

#include <algorithm>
#include <string>

namespace hubwire::test {
namespace {

using ::testing::ElementsAre;

// An image with its vendor-config block in the last 256 bytes and the two
// guard bytes 0x55 0xAA sixteen bytes before it.
std::vector<std::uint8_t> signedImage(std::size_t size, std::uint32_t seed = 1)
{
    // The size must be at least 272: 256 for the block and 16 for the guard bytes before it. Below
    // 256 the block offset would wrap around.
    std::vector<std::uint8_t> image = patternImage(size, seed);
    addVendorConfig(image, size - 256, true);
    return image;
}

std::vector<std::uint8_t> hubFlash(dmrsim::VirtualRealtekHub& hub, std::size_t n)
{
    return {hub.flash().bytes().begin(), hub.flash().bytes().begin() + n};
}

class HubUpdate : public HubwireFixture {
protected:
    // Passes the test's own writable buffer, so a test that keeps a copy can check that the update
    // hands the bytes back unchanged.
    std::uint32_t update(std::vector<std::uint8_t>& image)
    {
        return UpdateHubFw(image.data(), static_cast<std::uint32_t>(image.size()), &ProgressLog::record, &progress);
    }

    // Runs `fault` when the n-th request `request` reaches the hub.
    void onRequest(std::uint8_t request, int n, std::function<void()> fault)
    {
        // The observer captures by value and its call operator is const, so the count lives behind
        // a shared pointer. Only matching requests are counted, and since the count moves past n
        // the fault runs just once.
        auto count = std::make_shared<int>(0);
        hub->bridge().setRequestObserver([=](const dmrsim::UsbSetup& setup) {
            if (setup.request == request && ++*count == n)
                fault();
        });
    }

    ProgressLog progress;
};

// The size gives three full 4096-byte chunks and a partial one of 700 bytes. Of the two resets,
// one leads into ROM code and the other into the new flash code.
TEST_F(HubUpdate, FlashesTheImageAndRestartsInTheNewFlashCode)
{
    openHub();
    std::vector<std::uint8_t> image = signedImage(3 * 4096 + 700);
    const std::vector<std::uint8_t> original = image;
    ASSERT_EQ(update(image), 0u);
    EXPECT_EQ(hubFlash(*hub, image.size()), original);
    EXPECT_EQ(image, original);
    EXPECT_FALSE(hub->runsRomCode());
    EXPECT_EQ(hub->resetCount(), 2);
    EXPECT_EQ(progress.percents.front(), 10u);
    EXPECT_EQ(progress.percents.back(), 100u);
    // The bridge object stays open on the re-enumerated hub.
    std::uint32_t location = 0;
    EXPECT_EQ(GetLocationID(&location), 1);
    EXPECT_EQ(GetfwVersion(), 0x0100);
}

TEST_F(HubUpdate, TheRestartedHubReportsTheVersionItsImageNames)
{
    openHub();
    std::vector<std::uint8_t> image = signedImage(3 * 4096 + 700);
    // The version follows the "@(#)" marker and ends at a NUL; "1.0A" is reported as 0x010A.
    // Offset 100 is far from the vendor-config block and its guard bytes, so the image stays
    // bootable.
    const std::string named = std::string("@(#)1.0A") + '\0';
    std::copy(named.begin(), named.end(), image.begin() + 100);
    ASSERT_EQ(update(image), 0u);
    EXPECT_FALSE(hub->runsRomCode());
    EXPECT_EQ(GetfwVersion(), 0x010A);
}

// 4097 bytes make one full chunk and one of a single byte. Writing moves from 10 to 50 and reading
// back from 50 to 90, in proportion to the bytes done: 40 * 4096 / 4097 is cut to 39, hence 49 and
// 89 after the first chunk.
TEST_F(HubUpdate, ProgressOfATwoChunkImage)
{
    openHub();
    std::vector<std::uint8_t> image = signedImage(4097);
    ASSERT_EQ(update(image), 0u);
    EXPECT_THAT(progress.percents, ElementsAre(10u, 49u, 50u, 89u, 90u, 100u));
}

TEST_F(HubUpdate, HubAlreadyInRomCodeIsNotResetToRomFirst)
{
    dmrsim::VirtualRealtekHub::Config c;
    c.romCode = true;
    c.locationId = 0x02100000;
    auto romHub = dmrsim::makeRealtekHub(c);
    plug(romHub);
    ASSERT_EQ(Init(), 1);
    ASSERT_EQ(OpenDevice(2, 0x02100000), 1);
    std::vector<std::uint8_t> image = signedImage(2048);
    ASSERT_EQ(update(image), 0u);
    // Only the restart into the new flash code remains, against two resets for a hub that starts
    // in flash code.
    EXPECT_EQ(romHub->resetCount(), 1);
    EXPECT_FALSE(romHub->runsRomCode());
}

// Status byte 13 set to 1 shortens the waits after the reset to ROM.
struct WaitCase {
    const char* name;
    std::uint8_t resetMode;
    unsigned pause;
};

class HubResetWaits : public HubUpdate, public ::testing::WithParamInterface<WaitCase> {};

// The hub misses one scan after a reset, so it is found in the second round and each pause shows
// twice. The first two waits follow the reset mode, while the last two stay at 2000 ms in both
// modes.
TEST_P(HubResetWaits, PollsForTheHubAtTheRateItsResetModeAsks)
{
    dmrsim::VirtualRealtekHub::Config c;
    c.resetMode = GetParam().resetMode;
    c.locationId = 0x03100000;
    c.reenumerationScans = 1;
    plug(dmrsim::makeRealtekHub(c));
    ASSERT_EQ(Init(), 1);
    ASSERT_EQ(OpenDevice(2, 0x03100000), 1);
    std::vector<std::uint8_t> image = signedImage(1024);
    ASSERT_EQ(update(image), 0u);
    const unsigned p = GetParam().pause;
    EXPECT_THAT(waits, ElementsAre(p, p, 128u, 2000u, 2000u));
}

INSTANTIATE_TEST_SUITE_P(Modes, HubResetWaits,
                         ::testing::Values(WaitCase{"Quick", 1, 1000}, WaitCase{"Normal", 0, 2000}),
                         [](const ::testing::TestParamInfo<WaitCase>& info) { return std::string(info.param.name); });

// A missing callback has its own code, and a null or empty image shares another. These checks come
// before any reset or progress report, so a refused call leaves the hub running its old code.
TEST_F(HubUpdate, RefusedBeforeTheHubIsTouched)
{
    openHub();
    std::vector<std::uint8_t> image = signedImage(1024);
    EXPECT_EQ(UpdateHubFw(image.data(), static_cast<std::uint32_t>(image.size()), nullptr, nullptr), 41526u);
    EXPECT_EQ(UpdateHubFw(nullptr, 0, &ProgressLog::record, &progress), 41524u);
    EXPECT_EQ(UpdateHubFw(image.data(), 0, &ProgressLog::record, &progress), 41524u);
    EXPECT_EQ(hub->resetCount(), 0);
    EXPECT_FALSE(hub->runsRomCode());
    EXPECT_TRUE(progress.percents.empty());
}

// The open device is the HID bridge, and the update is refused before its first progress report.
TEST_F(HubUpdate, HidBridgeDoesNotTakeHubFirmware)
{
    openHid();
    std::vector<std::uint8_t> image = signedImage(1024);
    EXPECT_EQ(update(image), 41511u);
    EXPECT_TRUE(progress.percents.empty());
}

TEST_F(HubUpdate, HubThatNeverComesBackFromItsResetFailsAfterTwentyRounds)
{
    dmrsim::VirtualRealtekHub::Config c;
    c.locationId = 0x04100000;
    // Far more scans than the update waits for, so the hub stays lost for the whole test.
    c.reenumerationScans = 1000;
    auto lost = dmrsim::makeRealtekHub(c);
    plug(lost);
    ASSERT_EQ(Init(), 1);
    ASSERT_EQ(OpenDevice(2, 0x04100000), 1);
    std::vector<std::uint8_t> image = signedImage(1024);
    EXPECT_EQ(update(image), 41511u);
    EXPECT_EQ(std::count(waits.begin(), waits.end(), 2000u), 20);
    // The flash still reads 0xFF at its start: nothing is written before the hub has come back in
    // ROM code.
    EXPECT_EQ(lost->flash().bytes()[0], 0xFF);
}

TEST_F(HubUpdate, UnpluggedMidWriteFailsAndLeavesNoSignatureInTheFlash)
{
    openHub();
    std::vector<std::uint8_t> image = signedImage(5 * 4096);
    const std::vector<std::uint8_t> original = image;
    // The first flash write clears the old signature; the third is chunk 2.
    onRequest(0xC8, 3, [this] { hub->unplug(); });
    EXPECT_EQ(update(image), 41524u);
    // The caller's buffer has to come back whole on the failing paths too, or a second attempt
    // would flash a changed image.
    EXPECT_EQ(image, original);
    EXPECT_NE(progress.percents.back(), 100u);
    plug(hub);
    EXPECT_FALSE(hub->flashHoldsSignedFirmware());
}

// One fault during an update: the occurrence of `request` that triggers it, what goes wrong, and
// the code UpdateHubFw returns.
struct FaultCase {
    const char* name;
    std::uint8_t request;  // the request that meets the fault
    int occurrence;
    bool silence;  // else the flash loses a byte
    std::uint32_t expected;
};

class HubFault : public HubUpdate, public ::testing::WithParamInterface<FaultCase> {};

// Whatever the fault, the hub must end in ROM code with no signature in its flash, so that a
// restart cannot run a partly written image.
TEST_P(HubFault, EndsWithItsCodeAndNeverBootsHalfWrittenCode)
{
    const FaultCase& c = GetParam();
    openHub();
    std::vector<std::uint8_t> image = signedImage(3 * 4096);
    const std::vector<std::uint8_t> original = image;
    // A silenced hub stops answering from this request on. The other fault overwrites byte 100,
    // which lies in the first chunk read back; it shows as a difference only while the image's own
    // byte there is not zero.
    onRequest(c.request, c.occurrence, [this, &c] {
        if (c.silence)
            hub->bridge().setAnswering(false);
        else
            hub->flash().load(100, {0x00});
    });
    EXPECT_EQ(update(image), c.expected);
    EXPECT_EQ(image, original);
    EXPECT_TRUE(hub->runsRomCode());
    EXPECT_FALSE(hub->flashHoldsSignedFirmware());
}

// The first 0xC8 clears the old signature, so the second is the first chunk of the image. An
// unanswered read-back and a differing one both give 1, while erase and write failures have codes
// of their own.
INSTANTIATE_TEST_SUITE_P(
    Faults, HubFault,
    ::testing::Values(FaultCase{"EraseNotAnswered", 0xE8, 1, true, 41525},
                      FaultCase{"WriteNotAnswered", 0xC8, 2, true, 41524},
                      FaultCase{"ReadBackNotAnswered", 0xD8, 2, true, 1},
                      FaultCase{"ReadBackDiffers", 0xD8, 1, false, 1}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

// Without the guard bytes the contents still match the image in full, yet the update returns 1
// because the hub stays in ROM code after its restart.
TEST_F(HubUpdate, ImageWithoutItsSignatureIsWrittenAsItIsButDoesNotBoot)
{
    openHub();
    std::vector<std::uint8_t> image = patternImage(2 * 4096);
    addVendorConfig(image, image.size() - 256, false);
    EXPECT_EQ(update(image), 1u);
    EXPECT_EQ(hubFlash(*hub, image.size()), image);
    EXPECT_TRUE(hub->runsRomCode());
}

// The road of the main application's hub updater: list, open the type-2
// hub, load the image file, update, release.
TEST_F(HubUpdate, UpdatesFromAnImageFileLikeTheFirmwareEngine)
{
    const std::vector<std::uint8_t> image = signedImage(6000, 9);
    const std::string path = writeTempFile("hub.bin", image);
    ASSERT_EQ(Init(), 1);
    std::uint32_t types[HUBWIRE_MAX_LISTED_DEVICES] = {};
    std::uint32_t locations[HUBWIRE_MAX_LISTED_DEVICES] = {};
    // SetUp plugs the HID bridge before the hub, so the hub is the second entry, and its type is
    // what OpenDevice takes.
    ASSERT_EQ(ListAvailableDevices(types, locations), 2);
    ASSERT_EQ(types[1], 2u);
    ASSERT_EQ(OpenDevice(types[1], locations[1]), 1);
    FwContext context{};
    ASSERT_EQ(FwInit(&context, 1, path.c_str()), 1);
    EXPECT_EQ(UpdateHubFw(context.m_pImage, static_cast<std::uint32_t>(context.m_nImageSize), &ProgressLog::record,
                          &progress),
              0u);
    // The image passed to the update belongs to the context, so the reset has to wait until
    // UpdateHubFw has returned.
    FwReset(&context);
    Deinit();
    EXPECT_EQ(hubFlash(*hub, image.size()), image);

    // The same file cut short has lost its vendor-config block: it is not
    // accepted as a hub image.
    const std::vector<std::uint8_t> truncated(image.begin(), image.begin() + 5000);
    // The block started at 6000 - 256 = 5744, beyond the cut at 5000, and the pattern bytes hold
    // no signature that could stand in for it.
    EXPECT_EQ(FwInit(&context, 1, writeTempFile("hub-cut.bin", truncated).c_str()), 0);
    FwReset(&context);
}

}  // namespace
}  // namespace hubwire::test
