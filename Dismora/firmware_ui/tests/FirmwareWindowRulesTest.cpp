// The rules behind the firmware windows, as tables: serial notations and
// lists, the service warning's region gate and match, the application's
// version file grammar and the address Download opens, the Thunderbolt
// controller's versions in one base, and where the windows are placed.
#include "Dismora/firmware_ui/AutoUpdateWindowController.h"
#include "Dismora/firmware_ui/QVServiceCenterWarningWindowController.h"
#include "Dismora/firmware_ui/TBTFWUpdateWindowController.h"
#include "Dismora/firmware_ui/tests/FirmwareUiFixture.h"

#include <QThread>

#include <gtest/gtest.h>

namespace fwuitest {
namespace {

using Warning = QVServiceCenterWarningWindowController;

// A notation is exactly five characters: two digits of a base-34 number, counting thousands, then
// three decimal digits. Letters go on from A = 10 with two left out, one of them before J, so J is
// 18 and Z is 33. "3B123" gives 3 * 34 + 11 = 113 and so 113123; "J0000" gives 18 * 34 = 612 and
// so 612000. A wrong length gives 0, the same answer as "00000".
TEST(ServiceWarningRules, SerialNotations)
{
    const struct {
        const char* notation;
        // In "AA12X" the trailing X adds nothing: 10 * 34 + 10 = 350 thousands, then 12.
        long value;
    } cases[] = {{"3B123", 113123}, {"J0000", 612000}, {"00000", 0},  {"ZZ999", 1155999},
                 {"AA12X", 350012}, {"3B12", 0},       {"3B1234", 0}, {"", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(Warning::getSerialNumberFromNotationWithString(QString::fromLatin1(c.notation)), c.value)
            << c.notation;
}

// Backslashes part the entries. An entry has twelve characters: seven that are passed over, then
// the five of a serial notation, so "CCCCCCC00042" gives 42. An entry of another length is dropped
// without harm to its neighbours.
TEST(ServiceWarningRules, SerialLists)
{
    const struct {
        QByteArray text;
        // Empty input and bytes that do not decode both give an empty list, so a caller cannot
        // tell the two apart.
        QList<qint64> serials;
    } cases[] = {
        {"AAAAAAA3B123\\BBBBBBBJ0000\r\n", {113123, 612000}},
        {"AAAAAA3B123\\AAAAAAAA3B123\\CCCCCCC00042", {42}},  // 11 and 13 characters are no entries
        {"AAAAAAA3B1\r\n23", {113123}},                      // a CR LF pair inside an entry goes
        {"", {}},
        {"AAAAAAA3B12\xff", {}},  // no UTF-8
    };
    for (const auto& c : cases)
        EXPECT_EQ(Warning::decodeSerialList(c.text), c.serials) << c.text.constData();
}

// The offset is in seconds. Hours and minutes come from its size, with the sign put in front:
// -12600 is 3 hours and 30 minutes, where rounding down would give -4 hours. Zero takes the plus
// sign. The region check below takes zone names in this form.
TEST(ServiceWarningRules, TimeZoneNames)
{
    const struct {
        int offset;
        const char* name;
    } cases[] = {
        {-12600, "GMT-03:30"}, {32400, "GMT+09:00"}, {0, "GMT+00:00"}, {-36000, "GMT-10:00"}, {20700, "GMT+05:45"}};
    for (const auto& c : cases)
        EXPECT_EQ(Warning::timeZoneName(c.offset), QString::fromLatin1(c.name)) << c.offset;
}

// Korea and Japan share GMT+09:00, yet only Korea passes: the country picks the row, and the zone
// is then held against that row alone.
TEST(ServiceWarningRules, OnlyTheCountrysRegionAndItsTimeZonesPass)
{
    const struct {
        const char* country;
        const char* zone;
        bool passes;
    } cases[] = {
        {"CA", "GMT-03:30", true},  {"US", "GMT-03:30", false}, {"US", "GMT-10:00", true},
        {"CA", "GMT-10:00", false},  // Canada's list alone counts there, though the zone fits the United States
        {"KR", "GMT+09:00", true},  {"KR", "GMT+08:00", false}, {"DE", "GMT+01:00", false},
        {"JP", "GMT+09:00", false},
    };
    for (const auto& c : cases) {
        const auto row = Warning::regionForCountry(QString::fromLatin1(c.country));
        // The row may be empty for a country without a region, so it is tested before it is
        // dereferenced.
        EXPECT_EQ(row && Warning::verifyTimeZone(*row, QString::fromLatin1(c.zone)), c.passes)
            << c.country << " " << c.zone;
    }
}

// A match needs three things of a monitor: the full name, a product ID among the row's and a
// serial among the listed ones. Each failing case in the table breaks just one of them; "ZRT 27Q9"
// shows that the beginning of a name is not enough.
TEST(ServiceWarningRules, AMonitorMatchesByNameProductIdAndSerial)
{
    Warning::RegionRow row;
    row.productLine = QStringLiteral("ZRT 27Q900");
    row.productIds = {23500, 23501, 23502};
    const QList<qint64> serials = {113123, 612000};
    const struct {
        const char* name;
        const char* pid;
        const char* serial;
        bool matches;
    } cases[] = {
        {"ZRT 27Q900", "23501", "612000", true}, {"ZRT 27Q900", "23501", "612001", false},
        {"ZRT 27Q9", "23501", "612000", false},  {"ZRT 27Q900", "23600", "612000", false},
        {"ZRT 27Q900", "x", "612000", false},  // a product ID that is no number counts as 0
    };
    for (const auto& c : cases) {
        const QList<Warning::Monitor> monitors = {
            {QString::fromLatin1(c.name), QString::fromLatin1(c.pid), QString::fromLatin1(c.serial)}};
        EXPECT_EQ(Warning::matches(row, monitors, serials), c.matches) << c.name << c.pid << c.serial;
    }
    EXPECT_FALSE(Warning::matches(row, {}, serials));
    // Name and product ID fit the row here, so the empty serial list alone is the reason for the
    // refusal.
    EXPECT_FALSE(Warning::matches(row, {{row.productLine, QStringLiteral("23500"), QStringLiteral("0")}}, {}));
}

// The version stands between the first underscore and the next one, if there is one, and that
// piece must end in .zip, in capitals or not: "2.4.7.zip_x" passes while "2.4.0_beta.zip" does
// not. The application's name in front must match in letter case too.
TEST(SelfUpdateRules, TheVersionFileGrammar)
{
    const struct {
        const char* text;
        const char* installed;
        // Major and minor are compared as numbers, so 2.10 is over 2.9. A third number does not
        // count: 2.3.1 is not newer than 2.3. A missing minor counts for no more than 0, which
        // puts 3 over 2.9 but not 2 over 2.0.
        bool newer;
    } cases[] = {
        {"Dismora_2.4.zip", "2.3", true},
        {"Dismora_3.0.zip", "2.9", true},
        {"Dismora_2.3.1.zip", "2.3", false},
        {"Dismora_2.4.ZIP", "2.3", true},
        {"Dismora_2.4.Zip", "2.3.0", true},
        {"Dismora_2.4.dmg", "2.3", false},
        {"Dismora_2.4.0_beta.zip", "2.3", false},
        {"Dismora_2.4.7.zip_x", "2.3", true},
        {"Tilewright_9.9.zip", "2.3", false},
        {"dismora_9.9.zip", "2.3", false},
        {"Dismora", "2.3", false},
        {"Dismora_3.zip", "2.9", true},
        {"Dismora_2.zip", "2.0", false},
        {"Dismora_2.10.zip", "2.9", true},
        {"Dismora_2.9.zip", "2.10", false},
        {"Dismora_2b.5c.zip", "2.4", true},
        {"", "2.3", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ApplicationVersionFile::isNewer(QString::fromLatin1(c.text), QString::fromLatin1(c.installed)),
                  c.newer)
            << c.text << " over " << c.installed;
}

class SelfUpdateAddress : public FirmwareUiFixture {};

// An address comes back only when the whole text is a bare package name. The first five refused
// cases would leave the folder, carry a query or fragment, or point to another host if resolved
// against it; the last three have a space, another ending or another name.
TEST_F(SelfUpdateAddress, DownloadOpensOnlyAPlainPackageNameOnTheConfiguredServer)
{
    const QString folder = QStringLiteral("/ZadudoviRovoviz/dismora/mac/2.0/");
    const struct {
        const char* text;
        bool opened;
    } cases[] = {
        {"Dismora_2.4.zip", true},
        {"Dismora_2.4.ZIP", true},
        {"Dismora_2.4.zip/../../../etc/passwd", false},
        {"Dismora_2.4.zip?next=https://elsewhere.example/", false},
        {"Dismora_2.4.zip#x", false},
        {"https://elsewhere.example/Dismora_2.4.zip", false},
        {"//elsewhere.example/Dismora_2.4.zip", false},
        {"Dismora_2.4 .zip", false},
        {"Dismora_2.4.exe", false},
        {"Other_2.4.zip", false},
    };
    for (const auto& c : cases) {
        const auto url = ApplicationVersionFile::packageUrl(QString::fromLatin1(c.text));
        EXPECT_EQ(url.has_value(), c.opened) << c.text;
        if (url) {
            // The name goes into the address exactly as the version file spells it, capitals
            // included.
            EXPECT_EQ(url->toString(), server->baseUrl() + folder + QString::fromLatin1(c.text));
        }
    }
    // A plain-http server that is not this machine is no update server.
    PlistFile::setValueForKey(settingsFile(), QStringLiteral("http://update.example"),
                              QStringLiteral("FirmwareUpdateServer"));
    // This name passed above, so the refusal can only come from the server address in the
    // settings.
    EXPECT_FALSE(ApplicationVersionFile::packageUrl(QStringLiteral("Dismora_2.4.zip")));
    PlistFile::setValueForKey(settingsFile(), QStringLiteral("https://update.example"),
                              QStringLiteral("FirmwareUpdateServer"));
    // Only the setting has changed since the refusal, so each call must read it afresh.
    EXPECT_EQ(ApplicationVersionFile::packageUrl(QStringLiteral("Dismora_2.4.zip"))->toString(),
              QStringLiteral("https://update.example") + folder + QStringLiteral("Dismora_2.4.zip"));
}

// The two characters before ".pkg" are the version in hexadecimal: "45" is 0x45, or 69. A line
// break after the name is ignored. A single character, a space or a letter past f makes it no
// version, answered with -1.
TEST(ThunderboltRules, ServerAndInstalledVersionsAreReadInOneBase)
{
    const struct {
        const char* name;
        qint64 version;
    } names[] = {{"TBT4_Installer_45.pkg", 0x45},
                 {"TBT4_2d.pkg\n", 0x2d},
                 {"45.pkg", 0x45},
                 {"4.pkg", -1},
                 {"TBT4_4g.pkg", -1},
                 {"TBT4_ 4.pkg", -1}};
    for (const auto& c : names)
        EXPECT_EQ(TBTFWUpdateWindowController::serverVersionFromName(QString::fromLatin1(c.name)), c.version) << c.name;
    // The controller's text is read in the same base, so "44" (68) lies just below a server's "45"
    // (69). Unreadable text gives no value rather than 0, which would make nearly every server
    // version look newer.
    const struct {
        const char* text;
        std::optional<qint64> value;
    } installed[] = {{"2d", 0x2d}, {"44", 0x44}, {"0a", 10}, {"", std::nullopt}, {"zz", std::nullopt}};
    for (const auto& c : installed)
        EXPECT_EQ(TBTFWUpdateWindowController::installedVersionValue(QString::fromLatin1(c.text)), c.value) << c.text;
}

class ThunderboltCheck : public FirmwareUiFixture {
protected:
    // Runs the check on a thread of its own while the test's thread keeps spinning, for at most 60
    // seconds before the test is marked as failed.
    bool newer()
    {
        bool answer = false;
        std::atomic<bool> done{false};
        QThread* thread = QThread::create([&] {
            answer = TBTFWUpdateWindowController::checkForTBTFirmwareFileOnServer(QStringLiteral("ZRT-FWM05"));
            // Set after the answer, so that whoever sees the flag can rely on the answer being
            // written.
            done = true;
        });
        thread->start();
        EXPECT_TRUE(spinUntil([&done] { return done.load(); }, 60000));
        // The thread writes to this function's locals and a running QThread must not be deleted,
        // so it is waited for even after a timeout.
        thread->wait();
        delete thread;
        return answer;
    }

    void serverNames(const QByteArray& name)
    {
        serve(QStringLiteral("/ZadudoviRovoviz/dismora/fw/ZRT-TB4_Mac/TBT4_FWLatestVersion.txt"), name + "\r\n");
    }

    // The version's type picks the plist element, a string or an integer, since the tests write
    // records of both kinds.
    void vendorRecord(int modelId, const QVariant& version)
    {
        vendorPlist = QString::fromStdString(tree.path("vendor.plist"));
        // The installer's record: an array whose first entry names the device.
        QString xml = QStringLiteral(
                          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><array><dict>"
                          "<key>Device Model Name</key><string>ZRT-TB4</string>"
                          "<key>Device Vendor ID</key><integer>30</integer>"
                          "<key>Device Model ID</key><integer>%1</integer>"
                          "<key>Firmware Version</key>%2</dict></array></plist>\n")
                          .arg(modelId)
                          .arg(version.typeId() == QMetaType::QString
                                   ? QStringLiteral("<string>%1</string>").arg(version.toString())
                                   : QStringLiteral("<integer>%1</integer>").arg(version.toInt()));
        tree.writeFile("vendor.plist", xml.toStdString());
    }
};

TEST_F(ThunderboltCheck, TheMonitorsHexDigitsAreItsVersionByte)
{
    const struct {
        const char* monitor;
        const char* serverName;
        bool newer;
    } cases[] = {
        {"44", "TBT4_Installer_45.pkg", true},
        {"45", "TBT4_Installer_45.pkg", false},
        {"2d", "TBT4_Installer_2e.pkg", true},
        {"2d", "TBT4_Installer_2d.pkg", false},
        {"2d", "TBT4_Installer_03.pkg", false},  // "2d" is 45, not 2
        {"2d", "x.pkg", false},                  // too short a name: no server version
    };
    for (const auto& c : cases) {
        controllerVersion = QString::fromLatin1(c.monitor);
        serverNames(c.serverName);
        EXPECT_EQ(newer(), c.newer) << c.monitor << " against " << c.serverName;
    }
    // Without a version from the monitor nothing is offered, whatever the server names.
    controllerVersion.reset();
    serverNames("TBT4_Installer_45.pkg");
    EXPECT_FALSE(newer());
}

// The record comes before the monitor's own answer. The monitor says "45", the same as the server,
// so the first check can be true only because the record's 44 was used.
TEST_F(ThunderboltCheck, TheInstallersRecordCountsOnlyForItsDevice)
{
    serverNames("TBT4_Installer_45.pkg");
    controllerVersion = QStringLiteral("45");
    vendorRecord(4377, 44);
    EXPECT_TRUE(newer());
    vendorRecord(4377, QStringLiteral("45"));
    // The string "45" is hexadecimal as well: read as decimal 45 it would lie below the server's
    // 69 and count as older.
    EXPECT_FALSE(newer());
    // Another device's record is ignored; the monitor answers.
    vendorRecord(4378, 44);
    EXPECT_FALSE(newer());
    controllerVersion = QStringLiteral("40");
    // With the foreign record still in place, the monitor's 0x40 (64) is below 69.
    EXPECT_TRUE(newer());
}

TEST(WindowPlacement, CentredAndTwelvePointsLower)
{
    // Qt's y axis points down: "12 points lower" adds 12.
    const struct {
        QRect main;
        QSize own;
        QPoint origin;
    } cases[] = {
        {{100, 100, 600, 400}, {300, 200}, {250, 212}}, {{100, 100, 600, 400}, {500, 300}, {150, 162}},
        {{0, 0, 601, 401}, {300, 200}, {150, 112}},  // 150.5 and 100.5 truncate
        {{-50, 0, 100, 100}, {101, 101}, {-50, 11}},    {{0, 0, 0, 0}, {300, 200}, {-150, -88}},
    };
    // The drop is added before the fraction is cut. For the main window at x = -50 the origin is
    // -50.5 and 0 - 0.5 + 12 = 11.5, cut towards zero to -50 and 11; cutting first would give 12.
    for (const auto& c : cases)
        EXPECT_EQ(presetsui::centredOrigin(c.main, c.own, fwui::kPopupDrop), c.origin);
}

}  // namespace
}  // namespace fwuitest
