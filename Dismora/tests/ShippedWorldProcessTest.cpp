// Each world of sim/worlds as scripts/run starts it, the shipped file as it
// stands: Dismora runs the agents its monitors call for and the command line
// meets each world as README's table of worlds describes it. The NXP bridge
// world takes the package made for it from a file, and the monitor keeps
// the new firmware for a fresh Dismora.
#include "Dismora/tests/RunWorldProcesses.h"
#include "testsupport/ChildProcesses.h"

#include <algorithm>
#include <vector>

namespace {

using dmrtest::RunWorldProcesses;
using dmrtest::offscreen;

QString worldFile(const char* file)
{
    return QStringLiteral(DMR_SOURCE_DIR "/sim/worlds/") + QLatin1String(file);
}

// One command line and what DMRCLI prints for it.
struct Exchange {
    QStringList args;
    const char* said;
};

struct WorldRow {
    const char* name;
    const char* file;
    int agents;
    std::vector<Exchange> exchanges;
};

QStringList words(const char* line)
{
    return QString::fromLatin1(line).split(u' ');
}

const char* const kOneMonitor = "[Monitor Display ID]\t\t[Monitor Name in EDID]\n1\t\t\t\tZRT 27Q900\n";
const char* const kSupported = "This monitor supports firmware update.\n";

class ShippedWorldProcessTest : public ::testing::TestWithParam<WorldRow> {
protected:
    // DMRCLI's first answer from a Dismora ready for it: asked again while
    // Dismora is not yet running or reachable (exit status 2) or says it is
    // starting, so that a wrong answer, early or late, is the one compared.
    QString answerOnceReady(const QStringList& args)
    {
        RunWorldProcesses::Result said;
        spinUntil(
            [&] {
                said = world.cli(args);
                return said.status != 2 && said.out != QLatin1String("Dismora re-init operation is in progress.\n");
            },
            RunWorldProcesses::kStartMs);
        return said.out;
    }

    // The monitor agents Dismora runs, the start-up probe left out.
    int monitorAgents() const
    {
        const QList<qint64> agents = dmrtest::childrenNamed(world.dismoraPid(), "DMRMultiMonitor");
        return static_cast<int>(std::count_if(agents.begin(), agents.end(), [](qint64 pid) {
            const QStringList args = dmrtest::argumentsOf(pid);
            return !args.isEmpty() && args.last() != QLatin1String("12345");
        }));
    }

    TempTree tree;
    RunWorldProcesses world{tree};
};

TEST_P(ShippedWorldProcessTest, TheCommandLineMeetsTheWorldAsItsRowSays)
{
    const WorldRow& row = GetParam();
    world.start(offscreen(), worldFile(row.file));
    ASSERT_FALSE(HasFatalFailure());
    world.startDismora();
    ASSERT_FALSE(row.exchanges.empty());
    for (const Exchange& e : row.exchanges) {
        SCOPED_TRACE(e.args.join(u' ').toStdString());
        EXPECT_EQ(answerOnceReady(e.args).toStdString(), e.said);
    }
    EXPECT_TRUE(spinUntil([&] { return monitorAgents() == row.agents; }, RunWorldProcesses::kStartMs))
        << monitorAgents() << " agents run";
}

INSTANTIATE_TEST_SUITE_P(
    Worlds, ShippedWorldProcessTest,
    ::testing::Values(
        WorldRow{"FirmwareUpdate", "firmware-update.json", 1,
                 {{words("-c fwupdatesupported -t 1 -o get"), kSupported},
                  {words("-c fwversion -o get"), "FW Version value is : (3.05, 4.05)\n"}}},
        WorldRow{"Default", "default.json", 1,
                 {{words("-c list"), kOneMonitor},
                  {words("-c brightness -t 1 -o get"), "Brightness value is : 50\n"},
                  {words("-c fwupdatesupported -t 1 -o get"), "This monitor does not support firmware update.\n"}}},
        WorldRow{"TwoMonitors", "two-monitors.json", 2,
                 {{words("-c list"),
                   "[Monitor Display ID]\t\t[Monitor Name in EDID]\n1\t\t\t\tZRT 27Q900\n2\t\t\t\tZRT 24Q700\n"},
                  {words("-c brightness -t 2 -o get"), "Brightness value is : 70\n"},
                  {words("-c contrast -t 2 -o get"), "Contrast value is : 60\n"},
                  {words("-c brightness -t 2 -o set 33"), "Brightness value is : 33\n"},
                  {words("-c brightness -t 1 -o get"), "Brightness value is : 50\n"}}},
        WorldRow{"NxpBridge", "nxp-bridge.json", 1,
                 {{words("-c fwupdatesupported -t 1 -o get"), kSupported},
                  {words("-c fwversion -o get"), "FW Version value is : (3.05, 4.05)\n"}}},
        WorldRow{"UsbAdapter", "usb-adapter.json", 1,
                 {{words("-c list"), kOneMonitor},
                  {words("-c brightness -t 1 -o set 30"), "Brightness value is : 30\n"}}},
        // The second road: the command line's value commands are refused.
        WorldRow{"I2cService", "i2c-service.json", 1,
                 {{words("-c list"), kOneMonitor},
                  {words("-c brightness -t 1 -o get"), "No supported command found.\n"}}}),
    [](const ::testing::TestParamInfo<WorldRow>& info) { return std::string(info.param.name); });

// The package scripts/run makes for the NXP bridge world, flashed from the
// file; the monitor runs the new bridge firmware, for a fresh Dismora too.
TEST(NxpBridgeWorldProcessTest, ThePackageMadeForTheWorldFlashesFromTheFile)
{
    TempTree tree;
    RunWorldProcesses world(tree);
    world.start(offscreen(), worldFile("nxp-bridge.json"));
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    ASSERT_TRUE(world.package.endsWith(QStringLiteral("/MODEL_ZRT-FWM05_SV3.05_NV4.06_2026.zip")))
        << world.package.toStdString();
    const QStringList version = words("-c fwversion -o get");
    const auto versionOnceReady = [&] {
        RunWorldProcesses::Result said;
        spinUntil(
            [&] {
                said = world.cli(version);
                return said.out.startsWith(QStringLiteral("FW Version value is : ("));
            },
            RunWorldProcesses::kStartMs);
        return said.out.toStdString();
    };

    world.startDismora();
    EXPECT_EQ(versionOnceReady(), "FW Version value is : (3.05, 4.05)\n");
    // The start-up check holds the download folder while it runs; an update
    // sent meanwhile hears so and is sent again, as a user would.
    RunWorldProcesses::Result update;
    spinUntil(
        [&] {
            update = world.cli({QStringLiteral("-c"), QStringLiteral("fwupdate"), QStringLiteral("-p"), world.package});
            return !update.out.contains(QStringLiteral("Monitor software update is in progress."));
        },
        RunWorldProcesses::kStartMs);
    EXPECT_TRUE(update.out.contains(QStringLiteral("Monitor software update successfully completed.")))
        << update.out.toStdString() << world.log().toStdString();
    EXPECT_EQ(update.status, 0);
    EXPECT_EQ(versionOnceReady(), "FW Version value is : (3.05, 4.06)\n");

    world.startDismora();
    EXPECT_EQ(versionOnceReady(), "FW Version value is : (3.05, 4.06)\n");
}

}  // namespace
