// USB link counting from the platform's device list, the hub's DDC/CI reply
// check, the legacy road's version rules and descriptor, and the pending
// USB-drive history record.
#include "Dismora/firmware_service/FWHistoryLog.h"
#include "Dismora/firmware_service/FirmwareUpdatePopUp.h"
#include "Dismora/firmware_service/tests/ServiceFixture.h"
#include "platform/usb/UsbHost.h"

#include <QDateTime>

namespace fwtest {
namespace {

// A USB host that lists given vendor and product ids and opens nothing. Both open calls fail, so a
// link count taken from it can rest on the list alone.
class ListedDevices final : public dmr::UsbHost {
public:
    explicit ListedDevices(std::vector<std::pair<std::uint16_t, std::uint16_t>> ids)
    {
        for (const auto& [vendor, product] : ids) {
            dmr::UsbDeviceInfo d;
            d.vendorId = vendor;
            d.productId = product;
            m_devices.push_back(d);
        }
    }
    std::vector<dmr::UsbDeviceInfo> usbDevices() override { return m_devices; }
    std::vector<dmr::HidDeviceInfo> hidDevices() override { return {}; }
    std::unique_ptr<dmr::UsbDeviceHandle> openUsb(const dmr::UsbDeviceInfo&) override { return nullptr; }
    int openHid(const dmr::HidDeviceInfo&, std::unique_ptr<dmr::HidDeviceHandle>*) override
    {
        // Leaves the caller's handle untouched and reports the failure through the return value.
        return dmr::kUsbNotFound;
    }

private:
    std::vector<dmr::UsbDeviceInfo> m_devices;
};

TEST(UsbLinks, CountedFromTheDeviceList)
{
    // The names matter: the same devices count differently for a model listed here as legacy or
    // double-link than for the plain M.
    FirmwareServiceTables t;
    t.legacyModels = {QStringLiteral("LEGACY")};
    t.doubleLinkModel = QStringLiteral("DOUBLE");
    FirmwareServiceTables::install(t);
    using Ids = std::vector<std::pair<std::uint16_t, std::uint16_t>>;
    // For M, each of 0x9A39 and 0x9C00 is a link, so the pair gives 2. For DOUBLE, a pair on one
    // monitor is 1 link and on two monitors 2. The 0x0BDA device counts for a legacy model with a
    // single monitor: with two it gives 0, as it does for M. The last row has the right vendor
    // with another product and the right product with another vendor; neither half is enough.
    const struct {
        Ids devices;
        const char* model;
        int monitors;
        int links;
    } cases[] = {
        {{}, "M", 1, 0},
        {{{0x5B2D, 0x9A39}}, "M", 1, 1},
        {{{0x5B2D, 0x9A39}, {0x5B2D, 0x9C00}}, "M", 1, 2},
        {{{0x5B2D, 0x9A8A}, {0x5B2D, 0x9C00}}, "DOUBLE", 1, 1},
        {{{0x5B2D, 0x9A8A}, {0x5B2D, 0x9C00}}, "DOUBLE", 2, 2},
        {{{0x0BDA, 0x5411}}, "LEGACY", 1, 1},
        {{{0x0BDA, 0x5411}}, "M", 1, 0},
        {{{0x0BDA, 0x5411}}, "LEGACY", 2, 0},
        {{{0x5B2D, 0x1234}, {0x046D, 0x9A39}}, "M", 1, 0},
    };
    for (const auto& c : cases) {
        DownloadFirmwareFile::Environment env;
        // Local copies for the lambdas to capture by value: the shared manager keeps the
        // environment after this pass of the loop has ended.
        const Ids devices = c.devices;
        const QString model = QString::fromLatin1(c.model);
        const int monitors = c.monitors;
        env.usbHost = [devices] { return std::make_shared<ListedDevices>(devices); };
        env.monitors = [model, monitors] {
            DownloadFirmwareFile::MonitorFacts f;
            f.model = model;
            // Each monitor gets its own serial, 0 and 1, so two of them cannot be taken for one
            // listed twice.
            for (int i = 0; i < monitors; ++i)
                f.monitors.append({model, QString::number(i)});
            return f;
        };
        DownloadFirmwareFile::sharedManager().setEnvironment(env);
        EXPECT_EQ(DownloadFirmwareFile::sharedManager().isUSBCableConnctedWithMonitor(), c.links)
            << c.model << " with " << c.devices.size() << " devices";
    }
    FirmwareServiceTables::install({});
}

TEST(HubReads, OnlyAValidGetVcpReplyIsAValue)
{
    // Source, length, reply opcode, result, code, type, max, value, checksum.
    auto reply = [](std::uint8_t code, std::uint8_t high, std::uint8_t low) {
        std::array<std::uint8_t, 11> r{0x6E, 0x88, 0x02, 0x00, code, 0x00, 0xFF, 0xFF, high, low, 0};
        // The DDC/CI checksum of a reply starts from 0x50, the virtual host address, and takes in
        // the ten bytes before it by XOR.
        std::uint8_t sum = 0x50;
        for (int i = 0; i < 10; ++i)
            sum ^= r[i];
        r[10] = sum;
        return r;
    };
    auto version = reply(0xC9, 0x03, 0x0A);
    ASSERT_TRUE(DownloadFirmwareFile::parseHubReply(version.data(), 0xC9));
    // High byte first: 0x03 and 0x0A give 0x030A.
    EXPECT_EQ(*DownloadFirmwareFile::parseHubReply(version.data(), 0xC9), 0x030A);
    auto area = reply(0xFB, 0x00, 0x07);
    // value_or turns a refused reply into 0, which fails the comparison instead of reading an
    // empty optional.
    EXPECT_EQ(DownloadFirmwareFile::parseHubReply(area.data(), 0xFB).value_or(0), 7);

    // What a read yields when no monitor answers: zeros must not be taken for a version of 0.
    const std::array<std::uint8_t, 11> silent{};
    EXPECT_FALSE(DownloadFirmwareFile::parseHubReply(silent.data(), 0xC9));
    // The reply itself is valid but answers 0xC9, so it must not serve as the value of 0xEF.
    EXPECT_FALSE(DownloadFirmwareFile::parseHubReply(version.data(), 0xEF));
    auto badSum = version;
    badSum[10] ^= 1;
    EXPECT_FALSE(DownloadFirmwareFile::parseHubReply(badSum.data(), 0xC9));
    auto unsupported = reply(0xC9, 0x03, 0x0A);
    unsupported[3] = 0x01;
    // Flips the same bit in the checksum as in the result byte, so the sum still holds and the
    // refusal can come from the result code alone.
    unsupported[10] ^= 0x01;
    EXPECT_FALSE(DownloadFirmwareFile::parseHubReply(unsupported.data(), 0xC9));
}

TEST(LegacyRoad, VersionComparisonsAndDescriptors)
{
    // 1.0A counts as newer than 1.09, as in hex, where 0A is 10. The first check asks whether the
    // second version is newer than the first. The file-select variant also accepts the older 1.09,
    // so a user can go back by choosing a file. With 3 as the last argument the newer version is
    // refused too.
    EXPECT_TRUE(FirmwareUpdatePopUp::compareFirmwareVersion(QStringLiteral("1.09"), QStringLiteral("1.0A"), 1));
    EXPECT_FALSE(FirmwareUpdatePopUp::compareFirmwareVersion(QStringLiteral("1.0A"), QStringLiteral("1.09"), 1));
    EXPECT_TRUE(
        FirmwareUpdatePopUp::compareFirmwareVersionForFileSelect(QStringLiteral("1.0A"), QStringLiteral("1.09"), 1));
    EXPECT_FALSE(FirmwareUpdatePopUp::compareFirmwareVersion(QStringLiteral("1.09"), QStringLiteral("1.0A"), 3));

    QTemporaryDir dir;
    QDir().mkpath(dir.filePath(QStringLiteral("Scaler")));
    QFile(dir.filePath(QStringLiteral("Scaler/s.bin"))).open(QIODevice::WriteOnly);
    QFile(dir.filePath(QStringLiteral("Hub/h.bin"))).open(QIODevice::WriteOnly);
    // The link leads to the real scaler folder inside the same directory, so /Linked/s.bin would
    // reach a valid image; it is refused for passing through a link.
    QFile::link(dir.filePath(QStringLiteral("Scaler")), dir.filePath(QStringLiteral("Linked")));
    // Keys match in either case, and the version is the one that stands before the scaler image:
    // 1.0B in the second row, not the hub's 2.00. Refused are a descriptor without a scaler image,
    // one without a version, a path that climbs out of the folder, a path through a link, and an
    // empty text.
    const struct {
        const char* descriptor;
        const char* version;  // nullptr: refused
    } cases[] = {
        {"ver=1.0A\nimg=/Scaler/s.bin\n", "1.0A"},
        {"VER=2.00\nimg=/Hub/h.bin\nver=1.0B\nIMG=/Scaler/s.bin\n", "1.0B"},
        {"ver=1.0A\nver=1.0B\nimg=/Hub/h.bin\n", nullptr},
        {"img=/Scaler/s.bin\n", nullptr},
        {"ver=1.0A\nimg=/../../etc/passwd\n", nullptr},
        {"ver=1.0A\nimg=/Linked/s.bin\n", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        QFile f(dir.filePath(QStringLiteral("images.txt")));
        const bool opened = f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        EXPECT_TRUE(opened);
        if (!opened)
            continue;
        f.write(c.descriptor);
        f.close();
        const auto d = FirmwareUpdatePopUp::readLegacyDescriptor(dir.path());
        if (!c.version) {
            EXPECT_FALSE(d) << c.descriptor;
            continue;
        }
        EXPECT_TRUE(d) << c.descriptor;
        if (!d)
            continue;
        EXPECT_EQ(d->version, QString::fromLatin1(c.version));
        // Checked before the next line dereferences it.
        ASSERT_TRUE(d->image);
        // Compares the end of the path because the temporary folder before it has a new name on
        // each run.
        EXPECT_TRUE(QString::fromStdString(d->image->path()).endsWith(QStringLiteral("/Scaler/s.bin")))
            << d->image->path();
    }
}

TEST(HistoryHandOff, APendingUsbDriveRecordWaitsForAVersionAndTakesOrDropsIt)
{
    ensureQtApp();
    FirmwareUpdatePopUp& dialog = FirmwareUpdatePopUp::sharedFWUpdateWindowController();
    const QString key = QStringLiteral("ZRT-FWM20_4242");
    FirmwareUpdatePopUp::Environment env;
    // Captures the key by value, since the shared dialog keeps this environment after the test has
    // returned.
    env.historyKey = [key] { return key; };
    env.monitorName = [] { return QStringLiteral("ZRT 32U"); };
    env.isUsbScalerMonitor = [] { return true; };
    dialog.setEnvironment(env);

    // While the monitor reports no version, the record waits; the same
    // version enters the history, another one drops the record.
    struct Case {
        // The version the monitor reports after the update. An empty text, 0 and null mean that it
        // gives none yet. The pending version is written as (1.02, 1.05), and 1.02,1.05 has to
        // match it, so brackets and spaces must not count in the comparison.
        const char* shown;
        bool pendingAfter;
        int historyAfter;
    } cases[] = {
        {"", true, 0},
        {"0", true, 0},
        {"null", true, 0},
        {"(1.00, 1.00)", false, 0},
        {"1.02,1.05", false, 1},
    };
    for (const Case& c : cases) {
        // Clears both the pending record and the history, so that the counts of one case do not
        // carry over into the next.
        FWHistoryLog::deleteFile(key);
        QFile::remove(FWHistoryLog::logFilePath());
        FWHistoryLog::createHistoryFile();
        dialog.updateFWUpdatingVer(QStringLiteral("(1.02, 1.05)"));
        // The version and this flag have to be set before the notice is saved: the flag sends the
        // record to the pending file instead of the history.
        dialog.updateIsUSBMountFWUpdateInitiated(true);
        dialog.saveFWUpdateNotice();
        const bool holds = FWHistoryLog::isUSBFWUpdateConfigFileExists(key);
        EXPECT_TRUE(holds) << c.shown;
        if (!holds)
            continue;
        // Nothing may enter the history before the monitor has confirmed the version.
        EXPECT_TRUE(FWHistoryLog::readLogForMonitor(key).isEmpty()) << c.shown;

        dialog.updateHistoryForUSBFWUpdate(QString::fromLatin1(c.shown));
        // Once a version is reported the pending file goes, whether the record was taken or
        // dropped; otherwise it stays for a later report.
        EXPECT_EQ(FWHistoryLog::isUSBFWUpdateConfigFileExists(key), c.pendingAfter) << c.shown;
        const QVariantList history = FWHistoryLog::readLogForMonitor(key);
        EXPECT_EQ(history.size(), c.historyAfter) << c.shown;
        if (history.size() != c.historyAfter)
            continue;
        if (c.historyAfter == 1) {
            // The history holds the bare form, without the brackets and the space that the pending
            // version was given with.
            EXPECT_EQ(history.first().toMap().value(QStringLiteral("KEY_FW_UPDATE_VERSION")).toString(),
                      QStringLiteral("1.02,1.05"));
        }
    }
}

}  // namespace
}  // namespace fwtest
