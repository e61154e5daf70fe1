// Every chip updater flashes its virtual chip end to end through the bridge
// transport, and the chip's bytes equal the image; chips that stop answering,
// refuse, fail their checks or leave the bus end in failure. Waits run in
// virtual time.
#include <chrono>
#include <filesystem>

#include "Dismora/firmware/FirmwareFactory.h"
#include "Dismora/firmware/I2cDeviceFactory.h"
#include "Dismora/firmware/NXPFirmware.h"
#include "Dismora/firmware/RealtekPowerDeliveryFirmware.h"
#include "Dismora/firmware/TBTFirmware.h"
#include "Dismora/firmware/tests/BridgeFixture.h"

namespace dmr::fw::test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using std::chrono::seconds;

// Shared base for the chip updater tests. image() lays a package file down, flash() takes a part
// through its whole life, and faultAfter() breaks the world at a chosen request in between. The
// tests then compare the virtual chip's own memory and counters with the image.
class Updaters : public BridgeFixture {
protected:
    std::string image(const std::string& name, const Bytes& bytes)
    {
        // The path comes back as a string so that callers can join two of them with ":" for the
        // parts that take an image and a signature.
        const fs::path path = fs::path(packageDir()) / name;
        writeFile(path, bytes);
        return path.string();
    }

    // The bit is used twice: alone it names the part, and joined with kBridgeFamily it is the
    // request the part must find itself in. The result is kept before uninitialize() so that the
    // part is closed after a failure as well as after a success.
    bool flash(int bit, const std::string& path, const std::string& model = "M")
    {
        NXPFirmware part;
        part.initialize(bit, opened(path), bit | FirmwarePart::kBridgeFamily, model, "", "");
        const bool ok = part.startFirmwareUpdate([this](int percent, bool copy) {
            progress.push_back(percent);
            EXPECT_FALSE(copy);
        });
        part.uninitialize();
        return ok;
    }

    // Runs `fault` once the bridge has seen `after` more requests.
    void faultAfter(std::size_t after, std::function<void()> fault)
    {
        // The count starts from the requests already made, so with 500 behind it and `after` at 60
        // the fault fires at request 560. The hook outlives this call, hence its copies of `at`
        // and `fault`, and the equality test keeps it to that one request number.
        const std::size_t at = bridge->requestCount() + after;
        bridge->setRequestHook([at, fault](std::size_t n) {
            if (n == at)
                fault();
        });
    }

    // Percentages in order of arrival. Nothing clears them between two flashes of one test, so
    // front() belongs to the first flash and back() to the latest one that reported.
    std::vector<int> progress;
};

TEST(UpdaterFactories, BitsGiveTheirUpdaters)
{
    for (int bit : {FirmwarePart::kTiPd, FirmwarePart::kDfu, FirmwarePart::kThunderbolt, FirmwarePart::kRealtekPd})
        EXPECT_NE(I2cDeviceFactory::initWithI2CdeClassType(bit), nullptr) << std::hex << bit;
    // The audio, hub and family bits, an unlisted bit and zero give null instead of a fallback
    // updater, so whoever asks the factory has to check the result.
    for (int bit : {FirmwarePart::kAudio, FirmwarePart::kHub, FirmwarePart::kBridgeFamily, 0x800000, 0})
        EXPECT_EQ(I2cDeviceFactory::initWithI2CdeClassType(bit), nullptr) << std::hex << bit;
    // The family bit marks a group of parts rather than one chip, and registering an updater under
    // it is refused with false.
    EXPECT_FALSE(I2cDeviceFactory::registerUpdater(FirmwarePart::kBridgeFamily, [] { return nullptr; }));
    EXPECT_NE(FirmwareFactory::initWithClassType(8), nullptr);
    EXPECT_NE(FirmwareFactory::initWithClassType(1), nullptr);
    EXPECT_NE(FirmwareFactory::initWithClassType(4), nullptr);
    EXPECT_EQ(FirmwareFactory::initWithClassType(2), nullptr);
}

TEST_F(Updaters, APartNotInTheRequestHasNoUpdaterButStillReopensTheBridge)
{
    NXPFirmware part;
    // The part is kDfu but the request holds kTiPd alone, so no updater is made for it. The bridge
    // is opened all the same, and starting the part then returns false even with a null callback.
    part.initialize(FirmwarePart::kDfu, PartImage(), FirmwarePart::kTiPd, "M", "", "");
    EXPECT_TRUE(logged("DFU initilize"));
    EXPECT_EQ(part.i2cDelegate(), nullptr);
    EXPECT_TRUE(bridge->initialised());
    EXPECT_FALSE(part.startFirmwareUpdate(nullptr));
}

TEST_F(Updaters, TiRegionProcedureWritesBothRegions)
{
    const Bytes img = pattern(5000);
    const std::string path = image("PD/tps.bin", img);
    const auto before = clock->slept();
    // The same file stands on both sides of the colon. This procedure needs the two-part form, and
    // a path without ":" is turned down, as TiRefusedCommandsAndBadPathsFail shows.
    ASSERT_TRUE(flash(FirmwarePart::kTiPd, path + ":" + path));
    for (std::uint32_t region : dmrsim::VirtualTps6598x::kRegionAddress)
        EXPECT_EQ(tps->flash(region, img.size()), img) << std::hex << region;
    EXPECT_EQ(tps->resets(), 1);
    EXPECT_TRUE(progress.empty());
    // Boot flags 0x20/0: region 0 is written first.
    EXPECT_TRUE(logged("REGION 1 OK, REGION 0 NONACTIVE"));
    // The waits add up to 1 + 6 + 5 + 5 + 1 + 8 = 26 s of virtual time. It is a lower bound, so
    // extra polling does not break the test.
    EXPECT_GE(clock->slept() - before, seconds(1 + 3 * 2 + 5 + 5 + 1 + 8));

    // 64-byte blocks go out as 51 bytes with the bus left open and 15 more.
    bool split = false;
    // Looks for two neighbouring reports whose lengths are 51 and 15, together 66: the 64-byte
    // block and two bytes more. Writing the bound as i + 1 < size() keeps an empty list from
    // wrapping round, and the reads up to a[10] need reports of at least 11 bytes.
    const auto reports = host->reports();
    for (std::size_t i = 0; i + 1 < reports.size(); ++i) {
        const Bytes& a = reports[i];
        const Bytes& b = reports[i + 1];
        split = split || (a[4] == 3 && a[5] == 51 && a[7] == 0x01 && a[8] == 0x38 && a[9] == 0x09 && a[10] == 64 &&
                          b[4] == 3 && b[5] == 15 && b[7] == 0x42);
    }
    EXPECT_TRUE(split);
}

TEST_F(Updaters, TiRegionProcedureFailsWhenTheControllerStops)
{
    const std::string path = image("PD/tps.bin", pattern(3000));
    // The bridge stays on the bus and just the controller goes silent. Request 200 has to fall
    // inside the run: with a much shorter image the flash could finish first and succeed.
    faultAfter(200, [this] { tps->setAnswering(false); });
    EXPECT_FALSE(flash(FirmwarePart::kTiPd, path + ":" + path));
    EXPECT_TRUE(logged("PD FW Update failed."));
}

TEST_F(Updaters, TiRefusedCommandsAndBadPathsFail)
{
    const std::string path = image("PD/tps.bin", pattern(100));
    tps->refuse("FLad");
    EXPECT_FALSE(flash(FirmwarePart::kTiPd, path + ":" + path));
    EXPECT_EQ(tps->resets(), 3);  // three attempts, each reset
    // The refusal of FLad is not lifted, so this second flash runs with both faults. The reset
    // counter runs on from the first flash, and a total that is still 3 means that this one added
    // none.
    tps->stick("FLrr");  // never completes, and a busy controller takes no reset either
    EXPECT_FALSE(flash(FirmwarePart::kTiPd, path + ":" + path));
    EXPECT_EQ(tps->resets(), 3);
    EXPECT_FALSE(flash(FirmwarePart::kTiPd, path));  // no ":" in the path
    EXPECT_TRUE(logged("Failed to Parse PD Bin/Sig files"));
}

TEST_F(Updaters, TiReadBackMismatchIsRewritten)
{
    const Bytes img = pattern(200);
    const std::string path = image("PD/tps.bin", img);
    // One read-back is spoiled, so the comparison fails once and the repeat sees the true bytes.
    // The flash has to end in success, not give up at the first mismatch.
    tps->corruptNextReadBacks(1);
    ASSERT_TRUE(flash(FirmwarePart::kTiPd, path + ":" + path));
    EXPECT_EQ(tps->flash(dmrsim::VirtualTps6598x::kRegionAddress[1], img.size()), img);
}

// The same kTiPd bit takes the signed procedure when the model is in tiSecureProcedure. Tests here
// must pass "SECURE" to flash(), because its default model "M" is not in that table.
class TiSecure : public Updaters {
protected:
    void SetUp() override
    {
        Updaters::SetUp();
        FirmwareModelTables t;
        t.tiSecureProcedure = {"SECURE"};
        FirmwareModelTables::install(t);
    }
    Bytes signatureOf(const Bytes& img, std::size_t length = 100)
    {
        // Builds a signature the virtual controller accepts: the image's hash in the first four
        // bytes and filler after it. The length must therefore be at least 4.
        Bytes sig = pattern(length, 9);
        const std::uint32_t h = dmrsim::VirtualTps6598x::fnv1a(img.data(), img.size());
        // Stores the hash with its lowest byte first: 0x11223344 becomes 44 33 22 11.
        for (int i = 0; i < 4; ++i)
            sig[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(h >> (8 * i));
        return sig;
    }
};

TEST_F(TiSecure, ImageAndSignatureLandWhenTheHashMatches)
{
    const Bytes img = pattern(1000);
    const std::string path = image("PD/tps.bin", img) + ":" + image("PD/tps.sig", signatureOf(img));
    ASSERT_TRUE(flash(FirmwarePart::kTiPd, path, "SECURE"));
    EXPECT_EQ(tps->flash(dmrsim::VirtualTps6598x::kRegionAddress[0], img.size()), img);
    EXPECT_EQ(tps->commands().front(), "SFWi");
}

TEST_F(TiSecure, AWrongHashFailsEveryCycle)
{
    const Bytes img = pattern(1000);
    // The signature is plain pattern bytes that do not start with the image's hash. Each of the
    // three cycles ends in a reset, and region 0 still reads 0xFF, so none of the image has landed
    // there.
    const std::string path = image("PD/tps.bin", img) + ":" + image("PD/tps.sig", pattern(64));
    EXPECT_FALSE(flash(FirmwarePart::kTiPd, path, "SECURE"));
    EXPECT_EQ(tps->resets(), 3);
    EXPECT_EQ(tps->flash(dmrsim::VirtualTps6598x::kRegionAddress[0], 16), Bytes(16, 0xFF));
}

TEST_F(TiSecure, NoSignatureMeansNothingFlashedAndNo)
{
    // The path ends in a bare colon, which leaves the signature's name empty. The updater has to
    // notice this before the controller gets its first command.
    const std::string path = image("PD/tps.bin", pattern(1000)) + ":";
    host->clear();
    EXPECT_FALSE(flash(FirmwarePart::kTiPd, path, "SECURE"));
    EXPECT_TRUE(tps->commands().empty());
}

TEST_F(Updaters, RealtekPdWritesItsBanksAndReportsProgress)
{
    const Bytes img = pattern(58);
    // What follows the colon names no file, and the flash still succeeds: this part uses the image
    // alone.
    ASSERT_TRUE(flash(FirmwarePart::kRealtekPd, image("PD/rtk.bin", img) + ":ignored"));
    EXPECT_EQ(rts->flash(0x18000, img.size()), img);  // 0x20000 - 4 x 0x2000
    EXPECT_TRUE(rts->validated());
    // After the opening 1 come two steps for the two halves of 58 bytes: half of 99 is 49.5 and is
    // cut to 49, and the whole gives 99. The updater itself does not report 100.
    EXPECT_EQ(progress, (std::vector<int>{1, 49, 99}));
    EXPECT_EQ(rts->lastMessage(), (Bytes{0x05, 0x03, 0xDA, 0x0B, 0x01}));
}

TEST_F(Updaters, RealtekPdAcrossABankBoundary)
{
    // Starting at 0x18000, 0x9000 bytes end at 0x21000 and so pass 0x20000, where the write
    // command changes from 0x06 to 0x13. Had the command been chosen once for the whole image, the
    // part past the boundary would not match.
    const Bytes img = pattern(0x9000);
    ASSERT_TRUE(flash(FirmwarePart::kRealtekPd, image("PD/rtk.bin", img)));
    EXPECT_EQ(rts->flash(0x18000, img.size()), img);
    // The addresses sit on the edges of 64 KB banks: 0x0 and 0xFFFF share a command, 0x3FFFF is
    // the last address that has one, and 0x40000 gives 0.
    const std::pair<std::uint32_t, std::uint8_t> commands[] = {
        {0x0, 0x04}, {0xFFFF, 0x04}, {0x18000, 0x06}, {0x20000, 0x13}, {0x3FFFF, 0x14}, {0x40000, 0x00}};
    for (const auto& [address, command] : commands)
        EXPECT_EQ(RealtekPowerDeliveryFirmware::flashWriteCommand(address), command) << std::hex << address;
}

TEST_F(Updaters, RealtekPdFailures)
{
    const std::string path = image("PD/rtk.bin", pattern(300));
    // 29 * 3 is 87 bytes into the image of 300, so writing is under way when the acknowledgements
    // stop. The chip must end up reset once, not validated, and with progress short of 99.
    rts->stopAcknowledgingFrom(0x18000 + 29 * 3);
    EXPECT_FALSE(flash(FirmwarePart::kRealtekPd, path));
    EXPECT_EQ(rts->resets(), 1);
    EXPECT_FALSE(rts->validated());
    EXPECT_LT(progress.back(), 99);

    dmrsim::VirtualRts545x::Config notReady;
    notReady.ready = false;
    auto busy = std::make_shared<dmrsim::VirtualRts545x>(notReady);
    bridge->i2c().attach(0x56, busy);
    EXPECT_FALSE(flash(FirmwarePart::kRealtekPd, path));
    // The same closing message ends a successful flash, so it goes out even to a chip that never
    // became ready.
    EXPECT_EQ(busy->lastMessage(), (Bytes{0x05, 0x03, 0xDA, 0x0B, 0x01}));

    faultAfter(40, [this] { bridge->unplug(); });
    // The first chip no longer acknowledges, so a fresh one takes address 0x56. Otherwise the
    // flash could fail for the old reason and prove nothing about the unplugged bridge.
    rts = std::make_shared<dmrsim::VirtualRts545x>(dmrsim::VirtualRts545x::Config{});
    bridge->i2c().attach(0x56, rts);
    EXPECT_FALSE(flash(FirmwarePart::kRealtekPd, path));
}

TEST_F(Updaters, ThunderboltLoadsAuthenticatesAndPowerCycles)
{
    // Five whole pages of 64 bytes and 8 bytes more, so the image ends inside a sixth page that is
    // never filled.
    const Bytes img = pattern(TBTFirmware::kImageStart + 64 * 5 + 8);
    const auto before = clock->slept();
    ASSERT_TRUE(flash(FirmwarePart::kThunderbolt, image("TBT/tbt.bin", img)));
    EXPECT_EQ(tbt->loaded(64 * 5), Bytes(img.begin() + TBTFirmware::kImageStart, img.begin() + TBTFirmware::kImageStart + 64 * 5));
    EXPECT_EQ(tbt->loaded(64 * 5 + 8).back(), 0xFF);  // the trailing partial page is never committed
    EXPECT_TRUE(tbt->authenticated());
    EXPECT_EQ(tbt->powerCycles(), 1);
    const auto commands = tbt->mailboxCommands();
    ASSERT_GE(commands.size(), 3u);
    // The command words go up by 0x40 from one page to the next, which shows that the pages are
    // committed in order.
    EXPECT_EQ(commands[0], 0x0F000001u);
    EXPECT_EQ(commands[1], 0x0F000041u);
    EXPECT_EQ(commands[2], 0x0F000081u);
    EXPECT_GE(clock->slept() - before, seconds(10));
    EXPECT_EQ(progress.front(), 0);
    EXPECT_EQ(progress.back(), 100);  // the words of the partial page after the last page
}

TEST_F(Updaters, ThunderboltRefusesShortImagesWithoutTouchingTheController)
{
    // An image that reaches 127 bytes past 0x4000 is still too short. Both sizes have to be
    // refused before the first mailbox command.
    for (std::size_t size : {std::size_t{0x4000}, std::size_t{0x4000 + 127}}) {
        const std::size_t requests = bridge->requestCount();
        EXPECT_FALSE(flash(FirmwarePart::kThunderbolt, image("TBT/short.bin", pattern(size))));
        // Only the bridge re-open of the part object went out.
        EXPECT_TRUE(tbt->mailboxCommands().empty());
        EXPECT_LE(bridge->requestCount() - requests, 2u);
    }
}

TEST_F(Updaters, ThunderboltFailures)
{
    const std::string path = image("TBT/tbt.bin", pattern(TBTFirmware::kImageStart + 64 * 3));
    tbt->failAuthentication(true);
    EXPECT_FALSE(flash(FirmwarePart::kThunderbolt, path));
    EXPECT_TRUE(logged("Error - autentication failed"));
    EXPECT_FALSE(tbt->authenticated());

    // Each fault is lifted before the next is set. The three expected log lines differ, so none of
    // them can be satisfied by an earlier failure.
    tbt->failAuthentication(false);
    tbt->silenceMailbox(true);
    EXPECT_FALSE(flash(FirmwarePart::kThunderbolt, path));
    EXPECT_TRUE(logged("mail_in timeout"));

    tbt->silenceMailbox(false);
    faultAfter(30, [this] { tbt->setAnswering(false); });
    EXPECT_FALSE(flash(FirmwarePart::kThunderbolt, path));
    EXPECT_TRUE(logged("write mail data failed"));
}

TEST_F(Updaters, ABridgeUnpluggedMidFlashEndsEveryUpdaterInFailure)
{
    struct Case {
        int bit;
        std::string path;
    };
    const std::string pd = image("PD/tps.bin", pattern(3000));
    const std::vector<Case> cases = {
        {FirmwarePart::kTiPd, pd + ":" + pd},
        {FirmwarePart::kRealtekPd, image("PD/rtk.bin", pattern(3000))},
        {FirmwarePart::kThunderbolt, image("TBT/tbt.bin", pattern(TBTFirmware::kImageStart + 64 * 8))},
    };
    for (const Case& c : cases) {
        // Puts back the bridge that the previous case unplugged; without it the next updater would
        // fail before its first write.
        bridge->plugIn();
        faultAfter(60, [this] { bridge->unplug(); });
        EXPECT_FALSE(flash(c.bit, c.path)) << std::hex << c.bit;
        // Shows that the fault really fired. An updater that failed for another reason before its
        // 60th request would leave the bridge attached.
        EXPECT_FALSE(bridge->attached());
    }
}

class Dfu : public Updaters {};

TEST_F(Dfu, TheBridgeRestartsIntoItsUpdateModeAndTheWindowHoldsTheImage)
{
    const Bytes img = pattern(3000);
    const auto before = clock->slept();
    ASSERT_TRUE(flash(FirmwarePart::kDfu, image("NXP/dfu.bin", img)));
    const Bytes window = bridge->dfuDevice()->window();
    EXPECT_EQ(Bytes(window.begin(), window.begin() + 3000), img);
    // 3000 bytes take three blocks of 1024, which is 3072, so the last block is filled up with 72
    // bytes of 0xFF.
    EXPECT_EQ(Bytes(window.begin() + 3000, window.begin() + 3072), Bytes(72, 0xFF));
    EXPECT_TRUE(bridge->dfuDevice()->updateFlagSet());
    // One report stands ahead of each of the three blocks: 0/3, 1/3 and 2/3, rounded to 0, 33 and
    // 67.
    EXPECT_EQ(progress, (std::vector<int>{0, 33, 67}));
    EXPECT_TRUE(bridge->attached());  // back from its update mode
    EXPECT_FALSE(bridge->dfuDevice()->attached());
    // 5 s restart, 4 + 3 x 20 + 2 exchanges of 100 ms, 10 s after success.
    EXPECT_GE(clock->slept() - before, seconds(15) + std::chrono::milliseconds(100 * 66));
}

TEST_F(Dfu, CommandFramesAreExact)
{
    ASSERT_TRUE(flash(FirmwarePart::kDfu, image("NXP/dfu.bin", pattern(2048))));
    std::vector<Bytes> messages;
    for (const Bytes& r : host->reports()) {
        // The message starts at the second byte of a 65-byte report. Its mark 0xA5 separates the
        // update frames from the bridge's other traffic.
        if (r.size() == 65 && r[1] == 0xA5)
            messages.emplace_back(r.begin() + 1, r.end());
    }
    // 3 opening frames, 20 for each of the two blocks and 2 at the end make 45. A block needs 19
    // data frames, since 1024 = 18 x 56 + 16, and one frame to program it.
    ASSERT_EQ(messages.size(), 3u + 2 * 20 + 2);
    EXPECT_EQ(Bytes(messages[2].begin(), messages[2].begin() + 6), (Bytes{0xA5, 0x01, 0x00, 0x80, 0x02, 0x00}));
    EXPECT_EQ(Bytes(messages[3].begin(), messages[3].begin() + 8), (Bytes{0xA5, 0x13, 0, 0, 0, 0, 0x38, 0}));
    // Frame 3 + 18 = 21 is the last data frame of the first block: offset 0x03F0 (18 x 56 = 1008)
    // and the remaining 0x10 bytes, both with the low byte first.
    EXPECT_EQ(Bytes(messages[21].begin(), messages[21].begin() + 8), (Bytes{0xA5, 0x13, 0xF0, 0x03, 0, 0, 0x10, 0}));
    // Frame 3 + 20 + 19 = 42 programs the second block: address 0x00028400, which is 0x400 past
    // the 0x00028000 of frame 2, and length 0x0400.
    EXPECT_EQ(Bytes(messages[42].begin(), messages[42].begin() + 8), (Bytes{0xA5, 0x12, 0x00, 0x84, 0x02, 0x00, 0x00, 0x04}));
}

TEST_F(Dfu, RefusalsAndFailures)
{
    EXPECT_FALSE(flash(FirmwarePart::kDfu, image("NXP/big.bin", pattern(0x18001))));
    EXPECT_TRUE(logged(" ERROR : over file size"));
    // The size is checked before the bridge is sent into its update mode, so an oversized image
    // leaves it running as it was.
    EXPECT_TRUE(bridge->controlPayloads().empty());

    // With a second update device on the bus the flash has to fail rather than settle on one of
    // the two.
    auto stray = std::make_shared<dmrsim::VirtualNxpDfuDevice>(0x09000000);
    world->usb().plug(stray);
    EXPECT_FALSE(flash(FirmwarePart::kDfu, image("NXP/dfu.bin", pattern(1000))));
    EXPECT_TRUE(logged("Error: Not found device. (2)"));
}

TEST_F(Dfu, AnUpdateDeviceThatNeverAnswersFails)
{
    bridge->dfuDevice()->setSilent(true);
    const auto before = clock->slept();
    EXPECT_FALSE(flash(FirmwarePart::kDfu, image("NXP/dfu.bin", pattern(1000))));
    EXPECT_TRUE(logged(" ERROR : Get Version - Read()"));
    // Three attempts, each 5 s of restart and 40 polls 100 ms apart.
    EXPECT_GE(clock->slept() - before, 3 * (seconds(5) + std::chrono::milliseconds(4000)));
}

TEST_F(Dfu, AFailingProgramBlockFailsEveryAttempt)
{
    // 0x12 is the command that programs a block, as CommandFramesAreExact shows. The data frames
    // still pass, yet the update flag must stay unset.
    bridge->dfuDevice()->failCommand(0x12);
    EXPECT_FALSE(flash(FirmwarePart::kDfu, image("NXP/dfu.bin", pattern(8000))));
    EXPECT_TRUE(logged(" ERROR : Program Block!!!"));
    EXPECT_FALSE(bridge->dfuDevice()->updateFlagSet());
}

}  // namespace
}  // namespace dmr::fw::test
