// The legacy scaler road end to end on a virtual Realtek hub with its
// scaler and monitor: the versions read over the hub, a chosen package
// flashed into the scaler's area, the same version shown as installed,
// and a monitor whose reply is no version flashing nothing.
#include "Dismora/firmware_service/DownloadFirmwareFile.h"
#include "Dismora/firmware_service/FirmwareServiceTables.h"
#include "Dismora/firmware_service/FirmwareUpdatePopUp.h"
#include "Dismora/firmware_service/tests/PackageBuilder.h"
#include "Hubwire/tests/HubwireFixture.h"
#include "platform/core/Paths.h"
#include "shared/PlistFile.h"
#include "testsupport/QtTestApp.h"

#include <QTemporaryDir>

namespace hubwire::test {
namespace {

using View = FirmwareUpdatePopUp::View;
// The tables, the monitor facts and the dialog must all name this same model, or the update would
// not take the legacy road.
const QString kLegacy = QStringLiteral("ZRT-FWM01");
// Joined to the model name it gives the password the test package is encrypted with. SetUp stores
// the same tail in the settings, so the two have to stay equal for the package to open.
const char* const kLegacyTail = "lgc001";

// Ties the simulated hub to the two shared objects under test, the download manager and the
// dialog. Both outlive a test, so SetUp gives them their environment anew each time. A test first
// calls monitorReports, then runChosen, and then compares the flash.
class LegacyScalerRoad : public HubwireFixture {
protected:
    void SetUp() override
    {
        HubwireFixture::SetUp();
        ensureQtApp();
        FirmwareServiceTables t;
        t.models.insert(kLegacy, FirmwareModelRow{kLegacy, QStringLiteral("legacy"), QStringLiteral("compareVersions"),
                                                  false, false});
        t.legacyModels = {kLegacy};
        t.shortKeyModels = {kLegacy};
        // The tables are shared by the whole process; TearDown installs empty ones so that later
        // tests do not see this model.
        FirmwareServiceTables::install(t);
        // The folder has to exist before the settings value can be written into a file there.
        dmr::Paths::ensureParentDir(dmr::Paths::appSettingsFile());
        PlistFile::setValueForKey(QString::fromStdString(dmr::Paths::appSettingsFile()),
                                  QString::fromLatin1(kLegacyTail), QStringLiteral("FirmwarePackageLegacyKeyTail"));
        DownloadFirmwareFile::Environment env;
        env.monitors = [] {
            return DownloadFirmwareFile::MonitorFacts{kLegacy, {{QStringLiteral("ZRT 24"), QStringLiteral("7")}}};
        };
        DownloadFirmwareFile::sharedManager().setEnvironment(env);
        FirmwareUpdatePopUp::Environment dialogEnv;
        dialogEnv.model = [] { return kLegacy; };
        dialogEnv.hasMonitor = [] { return true; };
        // Made of the model and the serial 7 given for the monitor above.
        dialogEnv.historyKey = [] { return QStringLiteral("ZRT-FWM01_7"); };
        dialogEnv.monitorName = [] { return QStringLiteral("ZRT 24"); };
        dialogEnv.isUsbScalerMonitor = [] { return false; };
        dialog().setEnvironment(dialogEnv);
        // 65836 bytes, 300 more than one 64 KiB block, so the flashing has to carry on across a
        // block boundary and finish with a partly filled block.
        image = patternImage(0x10000 + 300, 9);
    }
    void TearDown() override
    {
        FirmwareServiceTables::install({});
        HubwireFixture::TearDown();
    }

    // The monitor behind the hub, answering its scaler version and ISP area.
    void monitorReports(std::vector<std::pair<std::uint8_t, dmrsim::VcpValue>> vcp)
    {
        // Codes left out of the list are how a test gives a monitor without that reply. It must
        // run before a version is read, because it attaches the monitor to the hub's bus.
        dmrsim::MonitorModel model;
        model.vcp = std::move(vcp);
        legacyMonitor = std::make_shared<dmrsim::DdcResponder>(model);
        hub->i2c().attach(dmrsim::kDdcAddress, ddcPort(legacyMonitor));
    }

    static FirmwareUpdatePopUp& dialog() { return FirmwareUpdatePopUp::sharedFWUpdateWindowController(); }

    View runChosen(const char* version)
    {
        const QString zip = packages.filePath(QStringLiteral("MODEL_LEGACY.zip"));
        // Two version and image pairs, the hub's first. The version under test belongs to the
        // scaler's pair, so reading the first ver line would compare 1.00 instead.
        const std::string descriptor = std::string("ver=1.00\nimg=/Hub/h.bin\nver=") + version
                                       + "\nimg=/Scaler/s.bin\n";
        EXPECT_TRUE(fwtest::writePackage(zip,
                                         {{"images.txt", descriptor},
                                          {"Hub/h.bin", "hub"},
                                          {"Scaler/s.bin", std::string(image.begin(), image.end())}},
                                         kLegacy.toStdString() + kLegacyTail, ZIP_EM_TRAD_PKWARE));
        // A package turned down at once has its view set already, and no work is running to wait
        // for.
        if (!dialog().showSelectedFilePopup(zip))
            return dialog().currentView();
        EXPECT_TRUE(spinUntil(
            [] {
                // Waits for both a result view and the end of the work, so that the flash is not
                // compared while something may still be writing to it.
                const View v = dialog().currentView();
                return v != View::Hidden && v != View::Progress && !dialog().isBusy();
            },
            120000));
        return dialog().currentView();
    }

    bool flashed() const
    {
        const auto& flash = hubScaler->flash().bytes();
        // The scaler's area starts at 2 * 0x10000 = 0x20000 in the hub's flash. The whole image is
        // compared from there, including the 300 bytes past the first block.
        return std::equal(image.begin(), image.end(), flash.begin() + 2 * 0x10000);
    }

    std::shared_ptr<dmrsim::DdcResponder> legacyMonitor;
    std::vector<std::uint8_t> image;
    QTemporaryDir packages;
};

dmrsim::VcpValue readOnly(std::uint16_t value)
{
    return dmrsim::VcpValue{value, 0xFFFF, dmrsim::VcpAccess::ReadOnly};
}

TEST_F(LegacyScalerRoad, AChosenPackageOfAnotherVersionIsFlashedIntoTheScalersArea)
{
    // 0x0309 reads as 3.09: the high byte before the point, the low byte after it as two hex
    // digits.
    monitorReports({{0xC9, readOnly(0x0309)}, {0xFB, readOnly(1)}, {0xEF, readOnly(0x4C00)}});
    EXPECT_EQ(DownloadFirmwareFile::sharedManager().getScalarVersion(), QStringLiteral("3.09"));
    EXPECT_EQ(DownloadFirmwareFile::sharedManager().getDisplayIdFromUSBC(), QStringLiteral("12"));
    EXPECT_EQ(runChosen("3.0A"), View::Success);
    EXPECT_TRUE(flashed());
}

TEST_F(LegacyScalerRoad, TheInstalledVersionIsNotFlashedAgain)
{
    // 0x030A gives 3.0A, the package's own version, so the flash must stay as it was.
    monitorReports({{0xC9, readOnly(0x030A)}, {0xFB, readOnly(1)}});
    EXPECT_EQ(runChosen("3.0A"), View::LatestInstalled);
    EXPECT_FALSE(flashed());
}

TEST_F(LegacyScalerRoad, AMonitorWithoutAVersionReplyFlashesNothing)
{
    // The area still answers and the version alone is left out, so the failure comes from the
    // missing version. An unknown version must not pass for a different one, which would start the
    // flashing.
    monitorReports({{0xFB, readOnly(1)}});
    EXPECT_EQ(DownloadFirmwareFile::sharedManager().getScalarVersion(), QString());
    EXPECT_EQ(runChosen("3.0A"), View::Failure);
    EXPECT_FALSE(flashed());
}

}  // namespace
}  // namespace hubwire::test
