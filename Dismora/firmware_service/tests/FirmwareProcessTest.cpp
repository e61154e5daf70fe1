// DMRCLI's firmware commands end to end: the tool as a process against
// Dismora, its agents and the virtual world's daemon, whose monitor sits
// behind its NXP bridge, on a private session bus, HOME and port. A package
// file named on the command line is flashed into the virtual bridge, the
// tool prints the progress block by block and the completion, the history holds it, and the
// version text shows the bridge's new version.
#include "Dismora/firmware_service/tests/PackageBuilder.h"
#include "shared/PlistFile.h"
#include "testsupport/SuiteProcesses.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>

namespace {

const QString kCli = QStringLiteral(DMR_BINARY_DIR "/bin/DMRCLI");
constexpr int kStartMs = 90000;
const char* const kTail = "process-test-tail";

struct Result {
    int status = -1;
    QString out;
};

class FirmwareProcessTest : public SuiteProcesses {
protected:
    void SetUp() override
    {
        // The package key tail of the run's own settings.
        const QString home = QString::fromStdString(tree.root());
        QDir().mkpath(home + QStringLiteral("/.config/Dismora"));
        ASSERT_TRUE(PlistFile::setValueForKey(home + QStringLiteral("/.config/Dismora/Dismora2.plist"),
                                              QString::fromLatin1(kTail), QStringLiteral("FirmwarePackageKeyTail")));

        // The run world: its monitor (model index 5) behind its NXP bridge.
        // Its update server is scripts/run's business, not the daemon's.
        QFile base(QStringLiteral(DMR_SOURCE_DIR "/sim/worlds/firmware-update.json"));
        ASSERT_TRUE(base.open(QIODevice::ReadOnly));
        QJsonObject world = QJsonDocument::fromJson(base.readAll()).object();
        world.remove(QStringLiteral("updateServer"));
        QFile out(QString::fromStdString(tree.path("world.json")));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(QJsonDocument(world).toJson());
        out.close();
        startSuite(out.fileName());
    }

    Result cli(const QStringList& args)
    {
        QProcess tool;
        tool.setProcessEnvironment(env);
        tool.start(kCli, args);
        EXPECT_TRUE(tool.waitForFinished(kStartMs)) << args.join(u' ').toStdString();
        return {tool.exitCode(), QString::fromUtf8(tool.readAllStandardOutput())};
    }
};

TEST_F(FirmwareProcessTest, ToolUpdatesTheMonitorFromAPackageFile)
{
    startDismora();

    const QStringList version{QStringLiteral("-c"), QStringLiteral("fwversion"), QStringLiteral("-o"),
                              QStringLiteral("get")};
    Result before;
    ASSERT_TRUE(spinUntil(
        [&] {
            before = cli(version);
            return before.out.startsWith(QStringLiteral("FW Version value is : ("));
        },
        kStartMs))
        << before.out.toStdString();
    EXPECT_TRUE(before.out.contains(QStringLiteral("4.05"))) << before.out.toStdString();

    // The bridge's new firmware names its version, as the bridge reports it
    // once it runs the image.
    std::string image(4096, '\0');
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<char>(i * 13 + 1);
    const std::string named = std::string("@(#)4.06") + '\0';
    image.replace(1024, named.size(), named);
    const QString zip = QString::fromStdString(tree.path("MODEL_ZRT-FWM05_NV4.06.zip"));
    ASSERT_TRUE(fwtest::writePackage(zip, {{"images.txt", "ver=4.06\nimg=/NXP/dfu.bin\n"}, {"NXP/dfu.bin", image}},
                                     std::string("ZRT-FWM05!") + kTail));
    const Result update = cli({QStringLiteral("-c"), QStringLiteral("fwupdate"), QStringLiteral("-p"), zip});
    // The image's four blocks each move the figure; it never goes back.
    QList<int> figures;
    static const QRegularExpression figure(QStringLiteral("\\] (\\d+)%"));
    for (auto it = figure.globalMatch(update.out); it.hasNext();)
        figures.append(it.next().captured(1).toInt());
    EXPECT_TRUE(std::is_sorted(figures.begin(), figures.end())) << update.out.toStdString();
    QList<int> distinct = figures;
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    EXPECT_GE(distinct.size(), 4) << update.out.toStdString();
    EXPECT_TRUE(update.out.contains(QStringLiteral("Monitor software update successfully completed.")))
        << update.out.toStdString();
    EXPECT_EQ(update.status, 0);

    QFile history(QString::fromStdString(tree.root())
                  + QStringLiteral("/.local/share/Dismora/Dismora2_FW_History.plist"));
    ASSERT_TRUE(history.open(QIODevice::ReadOnly));
    const QByteArray stored = history.readAll();
    EXPECT_TRUE(stored.contains("<key>ZRT-FWM05_")) << stored.toStdString();
    EXPECT_TRUE(stored.contains("<string>4.06</string>")) << stored.toStdString();

    // The flow order the update ran by is one of the application's user defaults.
    const QVariant flow = PlistFile::valueForKey(
        QString::fromStdString(tree.root()) + QStringLiteral("/.config/Dismora/UserDefaults.plist"),
        QStringLiteral("MonitorFirmwareFlow"));
    EXPECT_EQ(flow.toStringList(),
              (QStringList{"DFU", "Scalar", "PD", "TBT", "NOVATEKLED", "RTKPD", "DSCMSTAR", "MICMSTAR", "VB", "US"}));

    const Result after = cli(version);
    EXPECT_TRUE(after.out.startsWith(QStringLiteral("FW Version value is : (3.05, 4.06)"))) << after.out.toStdString();
}

}  // namespace
