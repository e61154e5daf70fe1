// The update run on the virtual bridge: a package with several parts flashed
// in the fixed flow order, the part mask, progress accounting as the dialog
// and the command-line client see it, the waits between parts, and the ways
// a run ends.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>

#include "Dismora/firmware/FirmwareManager.h"
#include "Dismora/firmware/FirmwareProgress.h"
#include "Dismora/firmware/I2cDeviceFactory.h"
#include "Dismora/firmware/TBTFirmware.h"
#include "Dismora/firmware/tests/BridgeFixture.h"

namespace dmr::fw::test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using std::chrono::seconds;

class RecordingUpdateHost : public IFirmwareUpdateHost {
public:
    void updateProgressbar(int percent) override { bar.push_back(percent); }
    void sendFWUpdateProgressToCLI(int percent) override { cli.push_back(percent); }
    void updateFWUpdatingVer(const std::string& v) override { versions = v; }
    void postUpdateMonitorControlCmd(const std::string& id, int command, const std::string& value) override
    {
        posted.push_back(id + "/" + std::to_string(command) + "/" + value);
    }
    std::vector<int> bar;
    std::vector<int> cli;
    std::vector<std::string> posted;
    std::string versions;
};

class UpdateRun : public BridgeFixture {
protected:
    void SetUp() override
    {
        BridgeFixture::SetUp();
        updateHost = std::make_shared<RecordingUpdateHost>();
    }

    // A chosen package (folder "PKG" unless named) with the given
    // descriptor and image files.
    std::string package(const std::string& descriptor, const std::vector<std::pair<std::string, Bytes>>& files,
                        const std::string& name = "PKG")
    {
        const fs::path dir = fs::path(packageDir()) / name;
        writeText(dir / "images.txt", descriptor);
        for (const auto& [file, bytes] : files)
            writeFile(dir / file, bytes);
        return "/home/user/Downloads/" + name + ".zip";
    }

    bool run(int mask, const std::string& zip, const std::string& model = "M")
    {
        FirmwareManager manager(updateHost);
        FirmwareUpdateRequest request;
        request.MonitorID = model;
        request.UIValue = mask;
        request.zipFilePath = zip;
        return manager.initializeFirmwareClasses(request);
    }

    std::size_t logAt(const std::string& text) const
    {
        return logIndex(text);
    }

    std::shared_ptr<RecordingUpdateHost> updateHost;
};

TEST_F(UpdateRun, SeveralPartsInFlowOrderWithTheirProgressAndWaits)
{
    const Bytes dfu = pattern(3000, 1);
    const Bytes pd = pattern(700, 2);
    const Bytes tbtImage = pattern(TBTFirmware::kImageStart + 64 * 4, 3);
    const std::string zip = package("ver=0.1.3\nimg=/PD/pd.bin:/PD/pd.bin\nver=21\nimg=/TBT/tbt.bin\nver=4.06\nimg=/NXP/dfu.bin\n",
                                    {{"NXP/dfu.bin", dfu}, {"PD/pd.bin", pd}, {"TBT/tbt.bin", tbtImage}});
    const int mask = 0x40008 | 0x20008 | 0x100008;
    const auto before = clock->slept();
    ASSERT_TRUE(run(mask, zip));

    const Bytes window = bridge->dfuDevice()->window();
    EXPECT_EQ(Bytes(window.begin(), window.begin() + 3000), dfu);
    EXPECT_EQ(tps->flash(dmrsim::VirtualTps6598x::kRegionAddress[0], pd.size()), pd);
    EXPECT_EQ(tbt->loaded(64 * 4), Bytes(tbtImage.begin() + TBTFirmware::kImageStart, tbtImage.end()));
    EXPECT_LT(logAt("END DFU FW UPDATE"), logAt("END PD FW UPDATE"));
    EXPECT_LT(logAt("END PD FW UPDATE"), logAt("START TBT FW UPDATE"));
    EXPECT_TRUE(logged("In case of PD, wait 20 more seconds"));
    EXPECT_EQ(updateHost->versions, "0.1.3, 21, 4.06");

    // Commits show each part's limit; nothing reaches a limit early.
    for (int limit : {33, 66, 99})
        EXPECT_NE(std::find(updateHost->bar.begin(), updateHost->bar.end(), limit), updateHost->bar.end()) << limit;
    EXPECT_EQ(updateHost->bar.back(), 99);
    EXPECT_TRUE(std::all_of(updateHost->cli.begin(), updateHost->cli.end(), [](int p) { return p < 99; }));
    EXPECT_EQ(FirmwareProgress::shared().base(), 99);
    EXPECT_TRUE(FirmwareManager::getTotalFW_IC_Available());
    EXPECT_TRUE(fs::is_empty(packageDir()));
    EXPECT_GE(clock->slept() - before, seconds(20 + 10 + 10));
    EXPECT_EQ(clock->pendingAlarms(), 0u);
}

TEST_F(UpdateRun, TheTiTimerMovesTheBarWithinItsShare)
{
    const std::string zip = package("ver=0.1.3\nimg=/PD/pd.bin:/PD/pd.bin\n", {{"PD/pd.bin", pattern(64)}});
    ASSERT_TRUE(run(0x20008, zip));
    // One part: its share is 100, the timer steps every 0.9 s up to 99.
    ASSERT_GE(updateHost->bar.size(), 3u);
    EXPECT_EQ(updateHost->bar[0], 1);
    EXPECT_EQ(updateHost->bar[1], 2);
    EXPECT_TRUE(std::all_of(updateHost->bar.begin(), updateHost->bar.end(), [](int p) { return p < 100; }));
    EXPECT_TRUE(updateHost->cli.empty());
}

TEST_F(UpdateRun, PartMaskCountsOnlyNewerPartsOfTheRequest)
{
    FirmwareManager manager(updateHost);
    FirmwareUtility::setFirmwareOrder();
    FirmwareUtility& u = manager.utility();
    u.installedDFUFirmwareVersion = "4.05";
    u.newDFUFirmwareVersion = "4.05";
    u.installedTBTFirmwareVersion = "20";
    u.newTBTFirmwareVersion = "21";
    u.installedPDFirmwareVersion = "1.0.0";
    u.newPDFirmwareVersion = "1.0.1";
    EXPECT_EQ(manager.resetFirmwareByteValue(0x40008 | 0x100008, false), 0x100008);
    EXPECT_EQ(manager.totalFirmwareIC(), 1);
    EXPECT_EQ(manager.resetFirmwareByteValue(0x100000 | 0x20000, false), 0x120000);  // 0x8 only when asked
    EXPECT_EQ(manager.totalFirmwareIC(), 2);
    EXPECT_EQ(manager.resetFirmwareByteValue(0x40008, true), 0);
    EXPECT_FALSE(FirmwareManager::getTotalFW_IC_Available());
}

TEST_F(UpdateRun, NothingSelectedIsAnUpToDateSuccess)
{
    const std::string zip = package("ver=4.05\nimg=/NXP/dfu.bin\n", {{"NXP/dfu.bin", pattern(100)}});
    const auto before = clock->slept();
    EXPECT_TRUE(run(0x40008, zip));
    EXPECT_FALSE(FirmwareManager::getTotalFW_IC_Available());
    EXPECT_TRUE(fs::is_empty(packageDir()));
    EXPECT_TRUE(bridge->controlPayloads().empty());
    EXPECT_LT(clock->slept() - before, seconds(10));  // only the version reads
}

TEST_F(UpdateRun, TheRealtekPdPartCountsOnlyWhereItIsFlashed)
{
    const std::string zip = package("ver=9.9.9\nimg=/PD/pd.bin\n", {{"PD/pd.bin", pattern(100)}});
    // A TI model whose request carries the Realtek bit: its package PD is the
    // TI one, so no Realtek part is counted, and none is reported installed.
    EXPECT_TRUE(run(0x400008, zip));
    EXPECT_FALSE(FirmwareManager::getTotalFW_IC_Available());
    EXPECT_EQ(rts->flash(0x18000, 100), Bytes(100, 0xFF));

    FirmwareModelTables t;
    t.realtekPd = {"RTK"};
    FirmwareModelTables::install(t);
    const std::string again = package("ver=9.9.9\nimg=/PD/pd.bin\n", {{"PD/pd.bin", pattern(100)}});
    EXPECT_TRUE(run(0x400008, again, "RTK"));
    EXPECT_TRUE(FirmwareManager::getTotalFW_IC_Available());
    EXPECT_EQ(rts->flash(0x18000, 100), pattern(100));
}

TEST_F(UpdateRun, APackageFolderWithColonsKeepsThePowerDeliveryPair)
{
    // The descriptor's image and signature pair is split before the folder
    // is joined, so a ":" in the folder's path is no separator.
    FirmwareModelTables t;
    t.realtekPd = {"RTK"};
    FirmwareModelTables::install(t);
    const Bytes image = pattern(700, 4);
    struct Case {
        const char* model;
        int mask;
        std::function<Bytes()> flashed;
    } cases[] = {
        {"M", 0x20008, [this, &image] { return tps->flash(dmrsim::VirtualTps6598x::kRegionAddress[0], image.size()); }},
        {"RTK", 0x400008, [this, &image] { return rts->flash(0x18000, image.size()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        const std::string zip = package("ver=9.9.9\nimg=/PD/pd.bin:/PD/pd.sig\n",
                                        {{"PD/pd.bin", image}, {"PD/pd.sig", pattern(64, 5)}}, "MODEL:A:1");
        EXPECT_TRUE(run(c.mask, zip, c.model));
        EXPECT_EQ(c.flashed(), image);
        EXPECT_FALSE(logged("Failed to Parse PD Bin/Sig files"));
    }
}

TEST_F(UpdateRun, AFailedPartEndsTheRunAndEmptiesThePackage)
{
    const std::string zip = package("ver=21\nimg=/TBT/tbt.bin\nver=4.06\nimg=/NXP/dfu.bin\n",
                                    {{"TBT/tbt.bin", pattern(0x4000)}, {"NXP/dfu.bin", pattern(1000)}});
    EXPECT_FALSE(run(0x100008 | 0x40008, zip));
    EXPECT_TRUE(bridge->dfuDevice()->updateFlagSet());  // DFU comes first and succeeded
    EXPECT_TRUE(logged("Stoped Firmware Update Process"));
    EXPECT_TRUE(fs::is_empty(packageDir()));
    EXPECT_EQ(updateHost->bar.back(), 50);
}

TEST_F(UpdateRun, AZeroResourceVersionRefusesTheRunAndKeepsThePackage)
{
    FirmwareModelTables t;
    t.resourceChecked = {"CHECKED"};
    FirmwareModelTables::install(t);
    scaler->setVcp(0xCF, 0xFFFF, 0);
    const std::string zip = package("ver=21\nimg=/TBT/tbt.bin\n", {{"TBT/tbt.bin", pattern(0x4000 + 128)}});
    EXPECT_FALSE(run(0x100008, zip, "CHECKED"));
    EXPECT_TRUE(logged("-- Stop running FW Update----"));
    EXPECT_TRUE(tbt->mailboxCommands().empty());
    EXPECT_FALSE(fs::is_empty(packageDir()));
}

TEST_F(UpdateRun, AScalerPartResetsANewBridgeAfterIt)
{
    // The Realtek scaler's updater comes with its own part; a stand-in that
    // succeeds shows what the run does around it.
    class Succeeds : public I2CDeviceProtocol {
    public:
        void initializeI2CDevice(int, const PartImage&, const std::string&, const std::string&,
                                 const std::string&) override
        {
        }
        bool startI2CDeviceFirmwareUpdate(const FirmwareProgressBlock& p) override
        {
            p(100, false);
            return true;
        }
        void uninitializeI2CDevice() override {}
    };
    ASSERT_TRUE(I2cDeviceFactory::registerUpdater(FirmwarePart::kRealtekScaler, [] { return std::make_unique<Succeeds>(); }));
    const std::string zip = package("ver=3.10\nimg=/Scaler/s.bin\nver=4.06\nimg=/NXP/n.bin\n",
                                    {{"Scaler/s.bin", pattern(10)}, {"NXP/n.bin", pattern(10)}});
    EXPECT_TRUE(run(0x10008, zip));
    EXPECT_EQ(bridge->resets(), 1);
    EXPECT_TRUE(logged("NXP firmware higher than 4.XX, So, Start to reset NXP!"));
    I2cDeviceFactory::registerUpdater(FirmwarePart::kRealtekScaler, [] { return nullptr; });
}

}  // namespace
}  // namespace dmr::fw::test
