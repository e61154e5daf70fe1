// DMRCLI's firmware commands end to end: the tool as a process against
// Dismora, its agents and the virtual world's daemon, whose monitor sits
// behind its NXP bridge, on a private session bus, HOME and port. A package
// file named on the command line is flashed into the virtual bridge, the
// tool prints the progress block by block and the completion, the history holds it, and the
// version text shows the bridge's new version. Monitors of every MStar flash
// layout and every bridge product, known to Dismora only from the model data
// it ships, take a scaler image into the bank their own layout runs from,
// through the bridge product of their model.
#include "Dismora/firmware_service/tests/JsonEdit.h"
#include "Dismora/firmware_service/tests/PackageBuilder.h"
#include "shared/PlistFile.h"
#include "testsupport/SuiteProcesses.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <csignal>
#include <functional>

#include <sys/prctl.h>
#include <sys/stat.h>

namespace {

const QString kCli = QStringLiteral(DMR_BINARY_DIR "/bin/DMRCLI");
constexpr int kStartMs = 90000;
// A scaler flash verifies every sector of its first block in pauses of the
// chip's real time.
constexpr int kScalerFlashMs = 600000;
const char* const kTail = "process-test-tail";

struct Result {
    int status = -1;
    QString out;
};

// What a test changes in the bridge world: its display and its bridge.
using WorldEdit = std::function<void(QJsonObject* vcp, QJsonObject* bridge)>;

class FirmwareProcessTest : public SuiteProcesses {
protected:
    void SetUp() override
    {
        // The run world as it ships: its display and its bridge agree.
        startWorld([](QJsonObject*, QJsonObject*) {});
    }

    static void setVcp(QJsonObject* vcp, const char* code, int value)
    {
        vcp->insert(QLatin1String(code),
                    QJsonObject{{QStringLiteral("current"), value}, {QStringLiteral("max"), 0xFFFF}});
    }

    void startWorld(const WorldEdit& edit)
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
        QJsonArray displays = world.value(QStringLiteral("displays")).toArray();
        QJsonObject display = displays.at(0).toObject();
        QJsonObject vcp = display.value(QStringLiteral("vcp")).toObject();
        QJsonObject usb = world.value(QStringLiteral("usb")).toObject();
        QJsonArray devices = usb.value(QStringLiteral("devices")).toArray();
        QJsonObject bridge = devices.at(0).toObject();
        edit(&vcp, &bridge);
        display.insert(QStringLiteral("vcp"), vcp);
        displays.replace(0, display);
        world.insert(QStringLiteral("displays"), displays);
        devices.replace(0, bridge);
        usb.insert(QStringLiteral("devices"), devices);
        world.insert(QStringLiteral("usb"), usb);
        QFile out(QString::fromStdString(tree.path("world.json")));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(QJsonDocument(world).toJson());
        out.close();
        startSuite(out.fileName());
    }

    // The version text once Dismora answers with one.
    Result versionOnceReady()
    {
        Result version;
        EXPECT_TRUE(spinUntil(
            [&] {
                version = cli(kVersion);
                return version.out.startsWith(QStringLiteral("FW Version value is : ("));
            },
            kStartMs))
            << version.out.toStdString();
        return version;
    }

    const QStringList kVersion{QStringLiteral("-c"), QStringLiteral("fwversion"), QStringLiteral("-o"),
                               QStringLiteral("get")};

    Result cli(const QStringList& args, int timeoutMs = kStartMs)
    {
        QProcess tool;
        tool.setProcessEnvironment(env);
        tool.start(kCli, args);
        EXPECT_TRUE(tool.waitForFinished(timeoutMs)) << args.join(u' ').toStdString();
        return {tool.exitCode(), QString::fromUtf8(tool.readAllStandardOutput())};
    }

    // The start-up availability check holds the download folder while it
    // runs, and an update sent meanwhile hears that one is in progress, as a
    // user would: the update is sent again once the check has let go.
    Result update(const QString& package, int timeoutMs = kStartMs)
    {
        Result result;
        spinUntil(
            [&] {
                result = cli({QStringLiteral("-c"), QStringLiteral("fwupdate"), QStringLiteral("-p"), package},
                             timeoutMs);
                return !result.out.contains(QStringLiteral("Monitor software update is in progress."));
            },
            kStartMs);
        return result;
    }
};

TEST_F(FirmwareProcessTest, ToolUpdatesTheMonitorFromAPackageFile)
{
    startDismora();
    const Result before = versionOnceReady();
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
    const Result update = this->update(zip);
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

    const Result after = cli(kVersion);
    EXPECT_TRUE(after.out.startsWith(QStringLiteral("FW Version value is : (3.05, 4.06)"))) << after.out.toStdString();
}

// A monitor Dismora knows only from the model data it ships: its firmware
// model (by model index, or by extended ID), the bridge product of its model
// and where its own scaler runs its code bank 2 from.
struct ModelCase {
    const char* name;
    const char* model;
    int modelIndex;  // 0: known by its extended ID
    int extendedId;
    const char* productId;
    int bank2;
    int bankBlocks;
    bool updateAgain;  // a second update in the same run
};

class ModelProcessTest : public FirmwareProcessTest, public ::testing::WithParamInterface<ModelCase> {
protected:
    void SetUp() override
    {
        const ModelCase& c = GetParam();
        startWorld([&c](QJsonObject* vcp, QJsonObject* bridge) {
            QJsonObject ddc = bridge->value(QStringLiteral("ddcScaler")).toObject();
            // The bridge's scaler answers the display's own words.
            const int word = c.modelIndex ? 0x4000 | c.modelIndex << 8 | 0x55 : 0xC000;
            const int extended = c.modelIndex ? 0 : c.extendedId;
            setVcp(vcp, "EF", word);
            setVcp(vcp, "A1", extended);
            ddc.insert(QStringLiteral("monitorId"), word);
            ddc.insert(QStringLiteral("extendedId"), extended);
            // The monitor offers bank 2, where every layout lies elsewhere.
            ddc.insert(QStringLiteral("ispArea"), 2);
            bridge->insert(QStringLiteral("ddcScaler"), ddc);
            bridge->insert(QStringLiteral("productId"), QLatin1String(c.productId));
            bridge->insert(QStringLiteral("mstarScaler"),
                           QJsonObject{
                               {QStringLiteral("codeBanks"), QJsonObject{{QStringLiteral("bank1"), 1},
                                                                         {QStringLiteral("bank2"), c.bank2},
                                                                         {QStringLiteral("blocks"), c.bankBlocks}}}});
        });
    }

    // A scaler package: the leading block, then the first bank block, whose
    // image names the version the scaler runs once it starts from it.
    QString scalerPackage(const char* version)
    {
        const ModelCase& c = GetParam();
        std::string image(0x20000, '\0');
        for (std::size_t i = 0; i < image.size(); ++i)
            image[i] = static_cast<char>(i * 7 + 3);
        const std::string named = std::string("@(#)") + version + '\0';
        image.replace(0x13000, named.size(), named);
        const QString zip = QString::fromStdString(
            tree.path(std::string("MODEL_") + c.model + "_SV" + version + ".zip"));
        EXPECT_TRUE(fwtest::writePackage(zip,
                                         {{"images.txt",
                                           std::string("ver=") + version + "\nres=1.02\nimg=/Scaler/scaler.bin\n"},
                                          {"Scaler/scaler.bin", image}},
                                         std::string(c.model) + "!" + kTail));
        return zip;
    }
};

TEST_P(ModelProcessTest, TheScalerImageLandsInTheBankTheMonitorRunsFrom)
{
    startDismora();
    const Result before = versionOnceReady();
    ASSERT_TRUE(before.out.contains(QStringLiteral("(3.05"))) << before.out.toStdString();

    std::vector<const char*> versions{"3.06"};
    if (GetParam().updateAgain)
        versions.push_back("3.07");
    for (const char* version : versions) {
        SCOPED_TRACE(version);
        const Result update = this->update(scalerPackage(version), kScalerFlashMs);
        EXPECT_TRUE(update.out.contains(QStringLiteral("Monitor software update successfully completed.")))
            << update.out.toStdString();
        EXPECT_EQ(update.status, 0);
        // Asked on another thread of Dismora than the update's worker.
        const Result after = cli(kVersion);
        EXPECT_TRUE(after.out.startsWith(QStringLiteral("FW Version value is : (") + QLatin1String(version)))
            << after.out.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(ShippedModels, ModelProcessTest,
                         ::testing::Values(ModelCase{"Layout13Group0", "ZRT-FWM05", 5, 0, "0x9A39", 0x12, 13, false},
                                           ModelCase{"Layout25Group0", "ZRT-FWM37", 37, 0, "0x9A39", 0xC0, 25, false},
                                           ModelCase{"Layout54GroupA", "ZRT-FWX011", 0, 11, "0x9A8A", 0xB8, 54, false},
                                           ModelCase{"Layout26GroupB", "ZRT-FWX043", 0, 43, "0x9C00", 0x80, 26, true}),
                         [](const ::testing::TestParamInfo<ModelCase>& info) { return std::string(info.param.name); });

// The shipped file's JSON with one value set at a path of keys; an
// undefined value removes the key.
QByteArray shippedWith(const QString& name, const QStringList& path, const QJsonValue& value)
{
    QFile shipped(QStringLiteral(DMR_BINARY_DIR "/share/Dismora/") + name);
    if (!shipped.open(QIODevice::ReadOnly))
        return QByteArray();
    QJsonObject root = QJsonDocument::fromJson(shipped.readAll()).object();
    fwtest::setJsonAt(&root, path, value);
    return QJsonDocument(root).toJson();
}

// The shipped file's bytes with the first what replaced by with.
QByteArray shippedReplacing(const QString& name, const QByteArray& what, const QByteArray& with)
{
    QFile shipped(QStringLiteral(DMR_BINARY_DIR "/share/Dismora/") + name);
    if (!shipped.open(QIODevice::ReadOnly))
        return QByteArray();
    QByteArray text = shipped.readAll();
    const qsizetype at = text.indexOf(what);
    return at < 0 ? QByteArray() : text.replace(at, what.size(), with);
}

// Every shipped resource in folder, but the one named.
bool copyShippedBut(const QString& name, const QString& folder)
{
    const QDir shipped(QStringLiteral(DMR_BINARY_DIR "/share/Dismora"));
    QDirIterator it(shipped.path(), QDir::Files, QDirIterator::Subdirectories);
    int copied = 0;
    while (it.hasNext()) {
        const QString relative = shipped.relativeFilePath(it.next());
        const QString target = folder + QLatin1Char('/') + relative;
        if (!QDir().mkpath(QFileInfo(target).absolutePath()))
            return false;
        if (relative != name && !QFile::copy(it.filePath(), target))
            return false;
        ++copied;
    }
    return copied > 0;
}

TEST(FirmwareModelDataProcess, DismoraDoesNotStartWithoutItsModelData)
{
    ensureQtApp();
    const QString service = QStringLiteral("FirmwareService.json");
    const QString models = QStringLiteral("FirmwareModels.json");
    // The other shipped tables are refused the same way, before anything runs.
    const QString modelTables = QStringLiteral("ModelTables.json");
    const QString windows = QStringLiteral("FirmwareWindows.json");
    const QString strings = QStringLiteral("en.lproj/Localizable.json");
    // How a case puts its file at the path; false when it could not.
    using Make = std::function<bool(const QString& file, const QString& path)>;
    const auto text = [](const QByteArray& contents) {
        return Make([contents](const QString&, const QString& path) {
            QFile file(path);
            return !contents.isEmpty() && file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size();
        });
    };
    const auto shipped = [&text](const QString& at, const QJsonValue& value) {
        return Make([at, value, &text](const QString& file, const QString& path) {
            return text(shippedWith(file, at.split(QLatin1Char('/')), value))(file, path);
        });
    };
    const auto replacing = [&text](const QByteArray& what, const QByteArray& with) {
        return Make([what, with, &text](const QString& file, const QString& path) {
            return text(shippedReplacing(file, what, with))(file, path);
        });
    };
    const auto linkTo = [](const char* target) {
        return Make(
            [target](const QString&, const QString& path) { return QFile::link(QString::fromLatin1(target), path); });
    };
    const Make none = [](const QString&, const QString&) { return true; };
    const Make fifo = [](const QString&, const QString& path) {
        return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
    };
    const Make folder = [](const QString&, const QString& path) { return QDir().mkdir(path); };
    const Make oversized = [&text](const QString& file, const QString& path) {
        return text(shippedWith(file, {QStringLiteral("comment")}, QString(1 << 20, QLatin1Char(' '))))(file, path);
    };
    const QJsonValue removed(QJsonValue::Undefined);
    const QJsonObject pdFixWithNumberTrigger{{QStringLiteral("model"), QStringLiteral("ZRT-FWX081")},
                                             {QStringLiteral("trigger"), 1316},
                                             {QStringLiteral("folder"), QStringLiteral("ZRT-FWX081")},
                                             {QStringLiteral("productLine"), QStringLiteral("ZRT 34W800")},
                                             {QStringLiteral("pairs"), QJsonArray()}};
    const struct {
        QString file;
        Make make;
        const char* reason;
    } cases[] = {
        {service, none, "cannot be read (No such file or directory)"},
        {service, text("{\"models\": "), "is not a JSON object"},
        {service, shipped(QStringLiteral("engine"), QJsonObject()), "has no \"bridgeGroupA\" table in \"engine\""},
        {service, shipped(QStringLiteral("engine/bridgeGroupA"), removed),
         "has no \"bridgeGroupA\" table in \"engine\""},
        {service, shipped(QStringLiteral("engine/mstarLayout54"), QJsonArray{QStringLiteral("ZRT-FWM37")}),
         "\"ZRT-FWM37\" is in both \"mstarLayout25\" and \"mstarLayout54\""},
        {service, shipped(QStringLiteral("models/ZRT-FWM05/reading"), QStringLiteral("getNXPSlaveVersoins")),
         "model \"ZRT-FWM05\" has no known reading"},
        {service, shipped(QStringLiteral("models/ZRT-FWM05/comparison"), QStringLiteral("compareVersoins")),
         "model \"ZRT-FWM05\" has an unknown comparison \"compareVersoins\""},
        {service, shipped(QStringLiteral("engine/dsc"), QJsonArray{QStringLiteral("B")}),
         "\"B\" is listed but has no row in \"models\""},
        {service, shipped(QStringLiteral("models/ZRT-FWM04/folder"), 4),
         "model \"ZRT-FWM04\" has a \"folder\" that is not a text"},
        {service, shipped(QStringLiteral("models/ZRT-FWM61/resourceTag"), QStringLiteral("yes")),
         "model \"ZRT-FWM61\" has a \"resourceTag\" that is not true or false"},
        {service, shipped(QStringLiteral("maskNames/ZRT-FWX059-EMI"), 59),
         "\"maskNames\" \"ZRT-FWX059-EMI\" is not a name"},
        {service, shipped(QStringLiteral("pdFix"), QJsonArray{pdFixWithNumberTrigger}),
         "\"pdFix\" entry 1 has no \"trigger\" text"},
        {service,
         replacing("\"models\": {",
                   "\"models\": {\"ZRT-FWM05\": {\"reading\": \"none\", \"comparison\": "
                   "\"compareVersions\"},"),
         "\"models\" has \"ZRT-FWM05\" twice"},
        {service, linkTo("/dev/zero"), "is not a regular file"},
        {service, linkTo("/dev/urandom"), "is not a regular file"},
        {service, fifo, "is not a regular file"},
        {service, folder, "is not a regular file"},
        {service, oversized, "is larger than 1048576 bytes"},
        {models, none, "cannot be read (No such file or directory)"},
        {models, shipped(QStringLiteral("byExtendedId"), removed), "has no \"byExtendedId\" table"},
        {models, shipped(QStringLiteral("byModelIndex/5"), QStringLiteral("ZRT-FWM5")),
         "\"ZRT-FWM5\" is not a model of the firmware model data"},
        {models, replacing("\"1\": \"ZRT-FWM01\"", "\" 1\": \"ZRT-FWM01\""),
         "\"byModelIndex\" has a key \" 1\" that is not a number from 0 to 63"},
        {models, linkTo("/dev/zero"), "is not a regular file"},
        {models, fifo, "is not a regular file"},
        {models, oversized, "is larger than 1048576 bytes"},
        {modelTables, fifo, "is not a regular file"},
        {modelTables, linkTo("/dev/zero"), "is not a regular file"},
        {modelTables, oversized, "is larger than 1048576 bytes"},
        {modelTables,
         text("{\"gsyncModels\": {}, \"smartMonitors\": 5, \"mdModels\": \"x\", \"dscModelNumbers\": \"y\", "
              "\"productRows\": true}"),
         "\"gsyncModels\" is missing or not a list"},
        {modelTables, shipped(QStringLiteral("dscModelNumbers"), QJsonArray{QStringLiteral("30001")}),
         "\"dscModelNumbers\" holds something other than a model number"},
        {windows, fifo, "is not a regular file"},
        {windows, shipped(QStringLiteral("serviceWarning/korea/productIds"), QJsonArray{QStringLiteral("24001")}),
         "\"serviceWarning\" \"korea\" has \"productIds\" that are not numbers from 0 to 65535"},
        {windows, shipped(QStringLiteral("thunderbolt4/modelName"), 4), "\"thunderbolt4\" has no \"modelName\" text"},
        {strings, fifo, "is not a regular file"},
        {strings, linkTo("/dev/zero"), "is not a regular file"},
        {strings, shipped(QStringLiteral("Custom"), 7), "\"Custom\" is not a text"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("row " + std::to_string(&c - cases) + ": " + c.reason);
        QTemporaryDir resources(QDir::currentPath() + QStringLiteral("/model-data-XXXXXX"));
        const bool copied = copyShippedBut(c.file, resources.path());
        EXPECT_TRUE(copied);
        if (!copied)
            continue;
        const bool made = c.make(c.file, resources.filePath(c.file));
        EXPECT_TRUE(made);
        if (!made)
            continue;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISMORA_RESOURCE_DIR"), resources.path());
        env.insert(QStringLiteral("HOME"), resources.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("DMR_CLI_PORT"), QStringLiteral("0"));
        // No session bus: a Dismora of another test on the bus of the run
        // cannot take this start for a second one.
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                   QStringLiteral("unix:path=") + resources.filePath(QStringLiteral("no-bus")));
        QProcess dismora;
        dismora.setProcessEnvironment(env);
        dismora.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        dismora.start(QStringLiteral(DMR_BINARY_DIR "/bin/Dismora"), {});
        const bool finished = dismora.waitForFinished(kStartMs);
        EXPECT_TRUE(finished);
        if (!finished)
            continue;
        EXPECT_EQ(dismora.exitCode(), 1);
        const QByteArray what = c.file == service || c.file == models ? "firmware model data not loaded: "
                                                                      : "shipped resource not loaded: ";
        const QByteArray expected = what + resources.filePath(c.file).toUtf8() + ": ";
        const QByteArray printed = dismora.readAllStandardError();
        EXPECT_TRUE(printed.contains(expected + c.reason)) << printed.toStdString();
    }
}

}  // namespace
