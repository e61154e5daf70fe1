// Delivery to the monitor's USB drive: the vision board and the USB scaler
// switch the monitor's mode, find its drive in the virtual world, copy the
// image there verified by SHA-512 and eject it, alone and within an update
// run of a package. Drive full, drive gone mid-copy and a vanished package
// file end in failure without a reported success; nothing on the drive but
// the family's own target is removed, and a mount that is not the monitor's
// own is never touched. Waits run in virtual time.
#include <chrono>
#include <filesystem>
#include <thread>

#include "Dismora/firmware/FirmwareManager.h"
#include "Dismora/firmware/FirmwareProgress.h"
#include "Dismora/firmware/NXPFirmware.h"
#include "Dismora/firmware/QVFileHash.h"
#include "Dismora/firmware/UsbDriveDelivery.h"
#include "Dismora/firmware/UsbStorageUpdaters.h"
#include "Dismora/firmware/tests/BridgeFixture.h"
#include "platform/volumes/SimVolumes.h"
#include "sim/usb/VirtualUsbStorage.h"

namespace dmr::fw::test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// The key under which the virtual bus knows the drive. It holds while the drive is the first
// device plugged in after the bridge, so a device plugged earlier by the fixture would shift it.
constexpr std::size_t kDriveKey = 1;  // after the bridge

// Stands in for the application. It answers the platform question that decides which mode switches
// the USB scaler needs, and counts the requests to start pooling.
class DeliveryHost final : public IFirmwareUpdateHost {
public:
    bool isAppleSiliconChip() override { return appleSilicon; }
    void startUsbPooling() override { ++poolings; }
    bool appleSilicon = false;
    // Atomic, so that a call from another thread is counted correctly.
    std::atomic<int> poolings{0};
};

struct Report {
    int percent;
    bool isFileCopy;
};

// Joins the pieces of a delivery: model tables that admit the test models, volumes that show the
// virtual drives as mounts, and a scaler whose mode switch makes the drive appear. run() takes one
// part through set-up, start and close, and the helpers read back what reached the scaler and the
// drive.
class Delivery : public BridgeFixture {
protected:
    void SetUp() override
    {
        BridgeFixture::SetUp();
        FirmwareModelTables tables;
        // The model decides whether a part may be delivered at all. "OTHER", used by one of the
        // fault cases, is deliberately in neither list.
        tables.visionBoard = {"VBMODEL"};
        tables.usbScaler = {"USMODEL", "USOTHER"};
        FirmwareModelTables::install(tables);
        Volumes::setInstance(std::make_shared<SimVolumes>());
        FirmwareProgress::shared().reset(deliveryHost);
    }

    void TearDown() override
    {
        // The progress state and the volumes instance are shared by the whole process, so both are
        // released before the base fixture takes its world down; left in place they would reach
        // into the next test.
        FirmwareProgress::shared().reset(nullptr);
        Volumes::setInstance(nullptr);
        BridgeFixture::TearDown();
    }

    // The monitor's drive of a family, presented on the scaler's mode switch.
    void plugDrive(std::uint16_t productId, std::uint64_t capacity = 8u << 20)
    {
        dmrsim::VirtualUsbStorage::Config c;
        c.productId = productId;
        c.capacity = capacity;
        drive = std::make_shared<dmrsim::VirtualUsbStorage>(c);
        world->usb().plug(drive);
        // The listener lives in the scaler and holds the drive weakly. It does not prolong the
        // drive's life, and a switch that comes after the drive is gone does nothing.
        std::weak_ptr<dmrsim::VirtualUsbStorage> weak = drive;
        scaler->setSetListener([weak](std::uint8_t code, std::uint16_t value) {
            if (auto d = weak.lock())
                d->screenLockSet(code, value);
        });
        // What the drive held before: none of it is the delivery's to remove.
        writeText(drive->medium() / "keep.txt", "the user's file");
        writeText(drive->medium() / "DCIM" / "photo.jpg", "a photo");
    }

    std::string image(const std::string& name, std::size_t size)
    {
        // The name alone decides the path, so a second image of the same name in one test replaces
        // the first.
        const fs::path path = fs::path(packageDir()) / "pkg" / name;
        writeFile(path, pattern(size, 7));
        return path.string();
    }

    // Returns the part's own verdict and keeps its reports for later checks. `onReport` runs
    // inside the progress callback, which lets a test cause a fault at an exact point of the copy.
    bool run(int bit, const std::string& path, const std::string& model, const std::string& area,
             std::function<void(const Report&)> onReport = nullptr)
    {
        NXPFirmware part;
        part.initialize(bit, opened(path), bit | FirmwarePart::kBridgeFamily, model, area, "1.02");
        // Called after set-up and before the start, so a test can note the clock without counting
        // what initialize() did.
        if (beforeStart)
            beforeStart();
        const bool ok = part.startFirmwareUpdate([this, onReport](int percent, bool copy) {
            {
                // The lock covers just the push and is dropped before `onReport` runs. That
                // callback may pull the drive, and a report or a reports() call made from inside
                // it would otherwise lock the same mutex twice.
                std::lock_guard<std::mutex> lock(m_reportMutex);
                m_reports.push_back({percent, copy});
            }
            if (onReport)
                onReport({percent, copy});
        });
        part.uninitialize();
        return ok;
    }

    // Hands out a copy made under the lock, so callers can walk it while reports may still be
    // coming in.
    std::vector<Report> reports() const
    {
        std::lock_guard<std::mutex> lock(m_reportMutex);
        return m_reports;
    }
    bool reported100() const
    {
        for (const Report& r : reports()) {
            if (r.percent == 100)
                return true;
        }
        return false;
    }

    std::vector<std::uint16_t> screenLockWrites() const
    {
        // Picks the writes to VCP 0xF2, the mode switch, out of the scaler's set requests and
        // keeps their order. An unexpected repeat therefore shows up as well as a missing write.
        std::vector<std::uint16_t> out;
        for (const auto& [code, value] : scaler->setRequests()) {
            if (code == 0xF2)
                out.push_back(value);
        }
        return out;
    }

    void expectUserFilesKept() const
    {
        // Looks at the medium behind the virtual drive, not at a mount, so it still works once the
        // drive is ejected or unplugged.
        EXPECT_TRUE(fs::exists(drive->medium() / "keep.txt"));
        EXPECT_TRUE(fs::exists(drive->medium() / "DCIM" / "photo.jpg"));
    }

    std::shared_ptr<DeliveryHost> deliveryHost = std::make_shared<DeliveryHost>();
    std::shared_ptr<dmrsim::VirtualUsbStorage> drive;
    std::function<void()> beforeStart;

private:
    // Mutable because the const readers have to lock it too.
    mutable std::mutex m_reportMutex;
    std::vector<Report> m_reports;
};

struct FamilyCase {
    const char* name;
    int bit;
    std::uint16_t productId;
    const char* model;
    const char* area;
    // Empty means the top of the drive, and the same emptiness later tells whether the old QV_MNT
    // folder should have survived.
    const char* folder;  // where the image lands on the drive
    bool appleSilicon;
    std::vector<std::uint16_t> screenLock;  // VCP 0xF2 writes
    int poolings;
};

class DeliveryFamilies : public Delivery, public ::testing::WithParamInterface<FamilyCase> {};

TEST_P(DeliveryFamilies, TheImageReachesTheDriveVerifiedAndTheDriveIsEjected)
{
    const FamilyCase& c = GetParam();
    deliveryHost->appleSilicon = c.appleSilicon;
    plugDrive(c.productId);
    // An earlier package in the folder that just one of the families owns. Whether it is still
    // there afterwards tells the two kinds of delivery apart.
    writeText(drive->medium() / "QV_MNT" / "old.bin", "an earlier package");
    const std::string path = image("firmware.bin", 300000);

    ASSERT_TRUE(run(c.bit, path, c.model, c.area));

    const fs::path target = drive->medium() / c.folder / "firmware.bin";
    ASSERT_TRUE(fs::exists(target));
    EXPECT_EQ(QVFileHash::sha512HashOfFileAtPath(target.string()), QVFileHash::sha512HashOfFileAtPath(path));
    EXPECT_FALSE(drive->attached());
    EXPECT_EQ(drive->ejects(), 1);
    EXPECT_EQ(screenLockWrites(), c.screenLock);
    EXPECT_EQ(deliveryHost->poolings, c.poolings);
    expectUserFilesKept();
    // The scaler's package folder is its own and replaced whole; the vision
    // board's image goes on top and leaves the folder alone.
    EXPECT_EQ(fs::exists(drive->medium() / "QV_MNT" / "old.bin"), std::string(c.folder).empty());
    const auto r = reports();
    ASSERT_FALSE(r.empty());
    EXPECT_EQ(r.back().percent, 100);
    // The flag separates a drive delivery from a chip flash, whose reports carry false, so a
    // single report without it fails the test.
    for (const Report& each : r)
        EXPECT_TRUE(each.isFileCopy) << each.percent;
}

// The third case repeats the USB scaler on Apple silicon, where the first switch, 7, is left out
// and 5 alone is written. The names given by the lambda must be unique and made of letters, digits
// or underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(
    Families, DeliveryFamilies,
    ::testing::Values(
        FamilyCase{"VisionBoard", FirmwarePart::kVisionBoard, 0x9C27, "VBMODEL", "VB", "", false, {3, 4}, 0},
        FamilyCase{"UsbScaler", FirmwarePart::kUsbScaler, 0x9C29, "USMODEL", "US", "QV_MNT", false, {7, 5}, 1},
        FamilyCase{
            "UsbScalerOnAppleSilicon", FirmwarePart::kUsbScaler, 0x9C29, "USOTHER", "US", "QV_MNT", true, {5}, 1}),
    [](const ::testing::TestParamInfo<FamilyCase>& info) { return std::string(info.param.name); });

struct FaultCase {
    const char* name;
    int bit;
    std::uint16_t productId;
    const char* model;
    const char* area;
    // How often the family tries before it gives up. It is compared with the ejects when the drive
    // is full, since there each attempt finds the drive and lets it go again.
    int attempts;
    enum Kind { DriveFull, DriveGone, FileVanished, ModelNotInList } kind;
    // FileVanished: the package file is gone before the part is set up (once
    // set up, the bytes opened then are what is copied).
};

class DeliveryFaults : public Delivery, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(DeliveryFaults, EndInFailureWithNothingButTheTargetTouched)
{
    const FaultCase& c = GetParam();
    // 200000 bytes cannot take an image of 300000, while the usual 8 MiB can.
    plugDrive(c.productId, c.kind == FaultCase::DriveFull ? 200000 : 8u << 20);
    const std::string path = image("firmware.bin", 300000);
    // Has to happen before run(), which opens the file while setting the part up. Removed any
    // later, the file would no longer be missed.
    if (c.kind == FaultCase::FileVanished)
        fs::remove(path);
    std::function<void(const Report&)> onReport;
    if (c.kind == FaultCase::DriveGone) {
        // The drive leaves the bus as soon as the copy to it has started.
        onReport = [this](const Report& r) {
            // The attached() check avoids pulling a drive that is already off. The drive can
            // return at the next mode switch, so a later attempt loses it in the same way.
            if (r.isFileCopy && drive->attached())
                world->usb().setPlugged(kDriveKey, false);
        };
    }

    EXPECT_FALSE(run(c.bit, path, c.model, c.area, onReport));

    EXPECT_FALSE(reported100());
    EXPECT_FALSE(fs::exists(drive->medium() / "firmware.bin"));
    EXPECT_FALSE(fs::exists(drive->medium() / "QV_MNT" / "firmware.bin"));
    expectUserFilesKept();
    // Holds for each fault by a different route: the drive was ejected, was pulled, or was never
    // presented because no mode switch was sent.
    EXPECT_FALSE(drive->attached());
    // A drive that leaves mid-copy fails the verification; the other faults
    // keep the copy from starting at all.
    EXPECT_EQ(logged("Copy failed with error_>"), c.kind == FaultCase::DriveGone);
    EXPECT_EQ(logged("File copy in progress"), c.kind == FaultCase::DriveGone);
    // A model outside the list and a missing file are found before the scaler is touched, so there
    // is neither a mode switch nor an eject.
    if (c.kind == FaultCase::ModelNotInList || c.kind == FaultCase::FileVanished) {
        EXPECT_TRUE(screenLockWrites().empty());
        EXPECT_EQ(drive->ejects(), 0);
    } else if (c.kind != FaultCase::DriveGone) {
        // Each attempt found the drive afresh and ejected it again.
        EXPECT_EQ(drive->ejects(), c.attempts);
    }
    const std::string name = c.bit == FirmwarePart::kVisionBoard ? "VisionBoard" : "UsbScaler";
    EXPECT_TRUE(logged(c.kind == FaultCase::FileVanished ? "Read " + name + " File Failed"
                                                         : "END " + name + " UPDATE Failed"));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, DeliveryFaults,
    ::testing::Values(
        FaultCase{"VisionBoardDriveFull", FirmwarePart::kVisionBoard, 0x9C27, "VBMODEL", "VB", 5, FaultCase::DriveFull},
        FaultCase{"UsbScalerDriveFull", FirmwarePart::kUsbScaler, 0x9C29, "USMODEL", "US", 3, FaultCase::DriveFull},
        FaultCase{"VisionBoardDriveGone", FirmwarePart::kVisionBoard, 0x9C27, "VBMODEL", "VB", 5, FaultCase::DriveGone},
        FaultCase{"UsbScalerDriveGone", FirmwarePart::kUsbScaler, 0x9C29, "USMODEL", "US", 3, FaultCase::DriveGone},
        FaultCase{"VisionBoardFileVanished", FirmwarePart::kVisionBoard, 0x9C27, "VBMODEL", "VB", 5,
                  FaultCase::FileVanished},
        FaultCase{"UsbScalerFileVanished", FirmwarePart::kUsbScaler, 0x9C29, "USMODEL", "US", 3,
                  FaultCase::FileVanished},
        FaultCase{"UsbScalerModelNotInList", FirmwarePart::kUsbScaler, 0x9C29, "OTHER", "US", 3,
                  FaultCase::ModelNotInList}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

// Goes through FirmwareManager instead of a part set up by hand, so it also covers reading the
// package's list and choosing the part from the request bits.
TEST_F(Delivery, AnUpdateRunDeliversTheUsbScalerPartOfAPackage)
{
    plugDrive(0x9C29);
    const Bytes image = pattern(200000, 11);
    const fs::path dir = fs::path(packageDir()) / "PKG";
    // The img line ties the file to its part through the /US/ folder, and it has to agree with the
    // path written on the next line.
    writeText(dir / "images.txt", "ver=99.99\nimg=/US/us.bin\n");
    writeFile(dir / "US" / "us.bin", image);
    FirmwareManager manager(deliveryHost);
    FirmwareUpdateRequest request;
    request.MonitorID = "USMODEL";
    request.UIValue = FirmwarePart::kUsbScaler | FirmwarePart::kBridgeFamily;
    // The test writes no such zip. Its name without the ending, PKG, is the name of the package
    // folder made above.
    request.zipFilePath = "/home/user/Downloads/PKG.zip";

    ASSERT_TRUE(manager.initializeFirmwareClasses(request));

    const fs::path target = drive->medium() / "QV_MNT" / "us.bin";
    ASSERT_TRUE(fs::exists(target));
    EXPECT_EQ(QVFileHash::sha512HashOfFileAtPath(target.string()), QVFileHash::sha512HashOfData(image));
    EXPECT_EQ(drive->ejects(), 1);
    EXPECT_EQ(deliveryHost->poolings, 1);
    EXPECT_TRUE(logged("END US FW UPDATE"));
    expectUserFilesKept();
}

TEST_F(Delivery, AnAttemptAfterAFailedCopyStartsAfresh)
{
    plugDrive(0x9C29);
    const std::string path = image("firmware.bin", 300000);
    int gone = 0;
    ASSERT_TRUE(run(FirmwarePart::kUsbScaler, path, "USMODEL", "US", [this, &gone](const Report& r) {
        // The order of the conditions matters: `gone` goes up only when the drive is attached
        // during a copy. It is then 0 once, so the drive is pulled a single time and the next
        // attempt runs undisturbed.
        if (r.isFileCopy && drive->attached() && gone++ == 0)
            world->usb().setPlugged(kDriveKey, false);
    }));
    EXPECT_TRUE(fs::exists(drive->medium() / "QV_MNT" / "firmware.bin"));
    // One pair of 7 and 5 for each of the two attempts: the retry repeats the whole mode switch
    // and does not count on the state the first one left.
    EXPECT_EQ(screenLockWrites(), (std::vector<std::uint16_t>{7, 5, 7, 5}));
}

TEST_F(Delivery, WithoutItsAreaTagOrItsFileThePartFailsAtOnce)
{
    plugDrive(0x9C27);
    const std::string path = image("firmware.bin", 1000);
    dmr::Clock::Duration started{};
    // Runs again for the second run() below, so each comparison starts from its own reading. Equal
    // times mean that the part failed without waiting at all.
    beforeStart = [&] { started = clock->slept(); };
    // The model fits the vision board but the area tag is the USB scaler's, and this mismatch
    // alone is enough to refuse the part.
    EXPECT_FALSE(run(FirmwarePart::kVisionBoard, path, "VBMODEL", "US"));
    EXPECT_EQ(clock->slept(), started);
    EXPECT_FALSE(run(FirmwarePart::kVisionBoard, path + ".missing", "VBMODEL", "VB"));
    EXPECT_EQ(clock->slept(), started);
    EXPECT_TRUE(logged("Read VisionBoard File Failed"));
    EXPECT_TRUE(screenLockWrites().empty());
}

TEST_F(Delivery, AnUnconfirmedModeSwitchSearchesNoDrive)
{
    plugDrive(0x9C27);
    // Far more spoiled replies than the run asks for, so none of its attempts gets the switch
    // confirmed.
    scaler->corruptNextReplies(1000);
    EXPECT_FALSE(run(FirmwarePart::kVisionBoard, image("firmware.bin", 1000), "VBMODEL", "VB"));
    // 45 writes over the family's five attempts make nine for each. The second switch, 4, does not
    // appear, because it waits for the first to be confirmed.
    EXPECT_EQ(screenLockWrites(), std::vector<std::uint16_t>(45, 3));
    EXPECT_EQ(drive->ejects(), 0);
    EXPECT_FALSE(logged("Device Mount Point"));
}

// A mount the volumes facility does not vouch for, and drives the copy
// cannot go onto; the folder stands for the drive and keeps its files.
class FakeVolumes final : public Volumes {
public:
    // Ignores the ids it is asked for and returns the one prepared volume, so a test can offer a
    // mount that isMountOf() then disowns.
    std::vector<RemovableVolume> mountedVolumes(std::uint16_t, std::uint16_t) override { return {volume}; }
    bool isMountOf(const RemovableVolume&) override { return own; }
    std::optional<std::uint64_t> freeBytes(const RemovableVolume&) override { return free; }
    bool eject(const RemovableVolume&, std::string*) override { return false; }
    RemovableVolume volume;
    bool own = true;
    std::optional<std::uint64_t> free = 1u << 20;
};

TEST_F(Delivery, TheCopyGoesOnlyOntoTheMonitorsOwnMountWithRoomToSpare)
{
    const fs::path folder = fs::path(packageDir()) / "mount";
    const auto source = opened(image("firmware.bin", 4096)).image;
    struct Case {
        const char* what;
        std::string mountPoint;
        bool own;
        std::optional<std::uint64_t> free;
        bool targetIsFolder;
        int code;
    };
    // Each row spoils one condition of a delivery that would otherwise be allowed, so the code
    // names that condition. With 4096 bytes free for an image of 4096 the copy is still refused:
    // there must be more room than the image needs.
    const Case cases[] = {
        {"another device's mount", folder.string(), false, 1u << 20, false, CopyStart::kNoDrive},
        {"a relative mount point", "mount", true, 1u << 20, false, CopyStart::kNoDrive},
        {"no mount point", "", true, 1u << 20, false, CopyStart::kNoDrive},
        {"a folder where the image goes", folder.string(), true, 1u << 20, true, CopyStart::kTargetStuck},
        {"exactly the image's size free", folder.string(), true, 4096, false, CopyStart::kNoRoom},
        {"free space unknown", folder.string(), true, std::nullopt, false, CopyStart::kNoRoom},
    };
    for (const Case& c : cases) {
        // Starts each row from an empty folder, or the firmware.bin folder of one row would block
        // the target in the next.
        fs::remove_all(folder);
        writeText(folder / "keep.txt", "the user's file");
        // Writing a file below firmware.bin turns the target's name into a folder that is not
        // empty. The copy has to report it as stuck and leave its contents alone.
        if (c.targetIsFolder)
            writeText(folder / "firmware.bin" / "inside.txt", "x");
        auto volumes = std::make_shared<FakeVolumes>();
        volumes->volume = {"/dev/sdz1", 0x5B2D, 0x9C27, c.mountPoint};
        volumes->own = c.own;
        volumes->free = c.free;
        auto delivery = std::make_shared<VisionBoardFirmwareUpdate>(volumes);
        // Finds the volume the copy will use and must come first. It succeeds even for the mount
        // that is not the monitor's own, so ownership is checked when the copy starts.
        const bool enumerated = delivery->enumerate();
        EXPECT_TRUE(enumerated) << c.what;
        if (!enumerated)
            continue;
        EXPECT_EQ(delivery->copyFWToMonitorUSB(source), c.code) << c.what;
        EXPECT_TRUE(fs::exists(folder / "keep.txt")) << c.what;
        EXPECT_EQ(fs::exists(folder / "firmware.bin" / "inside.txt"), c.targetIsFolder) << c.what;
    }
    auto delivery = std::make_shared<VisionBoardFirmwareUpdate>(std::make_shared<FakeVolumes>());
    // There was no enumerate() on this object, yet the answer is kNoSource and not kNoDrive: a
    // missing source is reported ahead of a missing drive.
    EXPECT_EQ(delivery->copyFWToMonitorUSB(nullptr), CopyStart::kNoSource);
}

TEST(UsbDeliveryAttemptRamp, RepeatedZeroReportsKeepOneRampThatStopsWithTheOutcome)
{
    auto clock = std::make_shared<ManualClock>();
    ScopedClock scoped(clock);
    std::vector<int> seen;
    auto attempt = std::make_shared<UsbDeliveryAttempt>(
        [&seen](int percent, bool copy) {
            EXPECT_TRUE(copy);
            seen.push_back(percent);
        },
        UsbDeliveryAttempt::Progress::Ramp);
    // The first zero report starts the ramp, which then moves with the clock and not with further
    // reports.
    attempt->copyProgress(0.0f);
    for (int second = 1; second <= 11; ++second) {
        clock->advance(std::chrono::seconds(1));
        attempt->copyProgress(second < 4 ? 0.0f : 12.5f);
    }
    // Four zero reports came in, one before the loop and three inside it, but there is a single
    // run of 1, 2, 3. The later 12.5 neither shows up as a percentage nor stops the ramp.
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
    // No error means success and adds the closing 100. The five minutes after it bring nothing
    // more, as the ramp's alarm is gone.
    attempt->copyFinishedWithError(std::nullopt);
    clock->advance(std::chrono::minutes(5));
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 100}));
    EXPECT_EQ(attempt->status(), UsbDeliveryAttempt::kFinished);
    EXPECT_EQ(clock->pendingAlarms(), 0u);
}

TEST(UsbDeliveryAttemptRamp, TheRampEndsAtNinetyNine)
{
    auto clock = std::make_shared<ManualClock>();
    ScopedClock scoped(clock);
    std::vector<int> seen;
    auto attempt = std::make_shared<UsbDeliveryAttempt>([&seen](int percent, bool) { seen.push_back(percent); },
                                                        UsbDeliveryAttempt::Progress::Ramp);
    attempt->copyProgress(0.0f);
    // Long enough for the ramp to run out. It gives 99 reports, the last of them 99, and sets no
    // further alarm, which leaves 100 to a copy that has really finished.
    clock->advance(std::chrono::minutes(20));
    ASSERT_EQ(seen.size(), 99u);
    EXPECT_EQ(seen.back(), 99);
    EXPECT_EQ(clock->pendingAlarms(), 0u);
}

TEST(UsbDeliveryAttemptWait, ACopyThatOutlivesTheLimitCountsAsFailed)
{
    auto clock = std::make_shared<ManualClock>();
    ScopedClock scoped(clock);
    auto attempt = std::make_shared<UsbDeliveryAttempt>(nullptr, UsbDeliveryAttempt::Progress::EachReport);
    attempt->armTimeout(UsbStorageUpdater::kCopyTimeout);
    // Starts as true so that the false checked below can come from nowhere but waitForOutcome().
    bool copied = true;
    // The wait blocks its thread, so it needs one of its own while this one moves the virtual
    // clock.
    std::thread waiter([&] { copied = attempt->waitForOutcome(); });
    // One second short of the limit the attempt is still pending; the next second reaches the
    // limit and ends it as failed.
    clock->advance(UsbStorageUpdater::kCopyTimeout - std::chrono::seconds(1));
    EXPECT_EQ(attempt->status(), UsbDeliveryAttempt::kPending);
    clock->advance(std::chrono::seconds(1));
    // Joining first makes `copied` safe to read here, since the other thread writes it.
    waiter.join();
    EXPECT_FALSE(copied);
    // The copy that ends late changes nothing.
    attempt->copyFinishedWithError(std::nullopt);
    EXPECT_EQ(attempt->status(), UsbDeliveryAttempt::kFailed);
}

TEST(UsbDriveMonitors, OneMonitorOfTheFamilyModel)
{
    FirmwareModelTables tables;
    tables.visionBoard = {"VB1"};
    tables.usbScaler = {"US1", "US2"};
    FirmwareModelTables::install(tables);
    EXPECT_TRUE(VisionBoardFirmwareUpdate::isVisionBoardMonitor(1, "VB1"));
    // The first argument is the number of monitors. With two the answer is no even for a listed
    // model.
    EXPECT_FALSE(VisionBoardFirmwareUpdate::isVisionBoardMonitor(2, "VB1"));
    EXPECT_FALSE(VisionBoardFirmwareUpdate::isVisionBoardMonitor(1, "US1"));
    EXPECT_FALSE(VisionBoardFirmwareUpdate::isVisionBoardMonitor(1, ""));
    EXPECT_TRUE(UsbScalerFirmwareUpdate::isUsbScalerMonitor(1, "US2"));
    EXPECT_FALSE(UsbScalerFirmwareUpdate::isUsbScalerMonitor(2, "US2"));
    EXPECT_FALSE(UsbScalerFirmwareUpdate::isUsbScalerMonitor(1, "VB1"));
    // The tables are shared by the process and this test has no fixture to reset them, so it
    // empties them itself.
    FirmwareModelTables::install({});
}

}  // namespace
}  // namespace dmr::fw::test
