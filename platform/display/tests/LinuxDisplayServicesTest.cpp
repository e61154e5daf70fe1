/*
 * Tests LinuxDisplayServices against a made-up DRM directory, and its merging of X outputs with
 * DRM connectors on plain values, so neither needs real monitors or an X server. FakeDrm writes
 * the files, the services read them, and Recorder collects the change notices. Most fixture tests
 * pass an interval of 0 and call poll() themselves where they need it; one passes 5 ms and waits
 * for the watcher. The RandR angle conversions are checked here too.
 */
#include "platform/core/DrmConnectors.h"
#include "platform/display/LinuxDisplayServices.h"
#include "testsupport/EdidBuilder.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using namespace dmr;

namespace {

// A fake /sys/class/drm with connectors that tests plug and unplug.
class FakeDrm {
public:
    // Process ID and counter together keep the directories apart, both between test processes
    // running at once and between fixtures within one process.
    FakeDrm()
        : m_root(fs::temp_directory_path() / ("dmr-drm-" + std::to_string(::getpid()) + "-" + std::to_string(s_next++)))
    {
        fs::create_directories(m_root / "card0");  // the card itself is no connector
    }
    ~FakeDrm() { fs::remove_all(m_root); }

    // Writes every file of a connector. Calling it again for the same name overwrites them, which
    // is how a test plugs a monitor into a connector that was empty.
    void connector(const std::string& name, std::uint32_t id, bool connected,
                   const std::vector<std::uint8_t>& edid = {}, const std::string& modes = "")
    {
        const fs::path dir = m_root / name;
        fs::create_directories(dir);
        write(dir / "connector_id", std::to_string(id) + "\n");
        setConnected(name, connected);
        write(dir / "edid", std::string(edid.begin(), edid.end()));
        write(dir / "modes", modes);
    }
    // Rewrites the status alone; the EDID and modes of an unplugged connector stay in their files.
    void setConnected(const std::string& name, bool connected)
    {
        write(m_root / name / "status", connected ? "connected\n" : "disconnected\n");
    }
    void setEdid(const std::string& name, const std::vector<std::uint8_t>& edid)
    {
        write(m_root / name / "edid", std::string(edid.begin(), edid.end()));
    }
    std::string root() const { return m_root.string(); }

private:
    // The stream is a temporary, so the file is closed and its text written out by the time this
    // returns. Opening it empties the old content first.
    static void write(const fs::path& file, const std::string& text)
    {
        std::ofstream(file, std::ios::binary) << text;
    }
    static inline int s_next = 0;
    fs::path m_root;
};

// The watcher may report from another thread, hence the mutex around calls and the condition to
// wait on. The callback keeps a pointer to the recorder, which must therefore outlive the services
// it is added to.
struct Recorder {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> calls;

    DisplayServices::ReconfigurationCallback callback()
    {
        return [this](std::uint32_t id, std::uint32_t flags) {
            std::lock_guard<std::mutex> lock(mutex);
            calls.emplace_back(id, flags);
            changed.notify_all();
        };
    }
};

const auto kMonitorA = dmrtest::makeEdid({"ZRT", 0x5B7F, 0x12345678, "ZRT 27Q900"});
const auto kMonitorB = dmrtest::makeEdid({"ABC", 0x0102, 7, "ABC VIEW"});

class LinuxDisplayServicesTest : public ::testing::Test {
protected:
    // Two monitors are plugged in, and DP-2 exists but is empty so that a test can plug one in
    // later.
    void SetUp() override
    {
        drm.connector("card0-DP-1", 71, true, kMonitorA, "2560x1440\n1920x1080\n");
        drm.connector("card0-HDMI-A-1", 80, true, kMonitorB, "1920x1080\n");
        drm.connector("card0-DP-2", 90, false);
    }
    FakeDrm drm;
};

}  // namespace

// The first line of "modes" is taken as the preferred mode. DP-1 gets 2560x1440 at x 0, so
// HDMI-A-1 starts at x 2560.
TEST_F(LinuxDisplayServicesTest, WithoutXConnectedConnectorsStandSideBySideAtTheirPreferredModes)
{
    LinuxDisplayServices services(drm.root(), std::chrono::milliseconds(0), false);
    const auto displays = services.activeDisplays();
    ASSERT_EQ(displays.size(), 2u);
    EXPECT_EQ(displays[0].id, 71u);
    EXPECT_EQ(displays[0].connector, "DP-1");
    EXPECT_TRUE(displays[0].main);
    EXPECT_EQ(displays[0].bounds, (DisplayBounds{0, 0, 2560, 1440}));
    EXPECT_EQ(displays[1].id, 80u);
    EXPECT_FALSE(displays[1].main);
    EXPECT_EQ(displays[1].bounds, (DisplayBounds{2560, 0, 1920, 1080}));
    EXPECT_EQ(displays[0].edid, kMonitorA);
    // The vendor number is the packed form of the letters: Z, R, T are 26, 18, 20, and in five
    // bits each they make 0x6A54.
    EXPECT_EQ(displays[0].vendorNumber, 0x6A54u);
    EXPECT_EQ(displays[0].modelNumber, 0x5B7Fu);
    EXPECT_EQ(displays[0].serialNumber, 0x12345678u);
    EXPECT_EQ(services.mainDisplay(), 71u);
    // Connector 90 exists but nothing is plugged in, so there is no such display.
    EXPECT_FALSE(services.display(90));
    EXPECT_FALSE(services.isInMirrorSet(71));
    EXPECT_EQ(services.road(), DisplayRoad::First);
    // Turning goes through RandR, so it is refused when X is not used.
    EXPECT_FALSE(services.setRotation(71, 90));
}

TEST_F(LinuxDisplayServicesTest, EachDisplayHasAFramebufferWithItsDisplayInformation)
{
    LinuxDisplayServices services(drm.root(), std::chrono::milliseconds(0), false);
    const auto entries = services.registryEntries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].className, kFramebufferClass);
    EXPECT_EQ(entries[0].handle, 71u);
    // Must stop the test on failure, because the next line dereferences the properties.
    ASSERT_TRUE(entries[0].properties);
    const PropertyDict& info = *entries[0].properties;
    EXPECT_EQ(info["DisplayVendorID"], 0x6A54);
    EXPECT_EQ(info["DisplayProductID"], 0x5B7F);
    EXPECT_EQ(info["DisplaySerialNumber"], 0x12345678);
    EXPECT_EQ(info["DisplayProductName"]["en_US"], "ZRT 27Q900");
    // get_binary() returns a type derived from the byte vector, so it binds to this reference and
    // compares directly with the EDID.
    const std::vector<std::uint8_t>& edid = info["IODisplayEDID"].get_binary();
    EXPECT_EQ(edid, kMonitorA);
}

TEST_F(LinuxDisplayServicesTest, PollReportsPlugUnplugAndAnotherMonitorOnAConnector)
{
    LinuxDisplayServices services(drm.root(), std::chrono::milliseconds(0), false);
    Recorder recorder;
    services.addReconfigurationCallback(recorder.callback());

    // The state found at construction is the starting point, so a first look without changes
    // reports nothing.
    services.poll();
    EXPECT_TRUE(recorder.calls.empty());

    // Both changes fall between two looks and must arrive in one poll(), the removal before the
    // addition.
    drm.setConnected("card0-HDMI-A-1", false);
    drm.connector("card0-DP-2", 90, true, kMonitorB, "1280x1024\n");
    services.poll();
    using Call = std::pair<std::uint32_t, std::uint32_t>;
    EXPECT_EQ(recorder.calls, (std::vector<Call>{{80, kDisplayRemoveFlag}, {90, kDisplayAddFlag}}));

    recorder.calls.clear();
    // The connector and its ID 71 stay while the monitor differs, so the same ID is first removed
    // and then added.
    drm.setEdid("card0-DP-1", kMonitorB);
    services.poll();
    EXPECT_EQ(recorder.calls, (std::vector<Call>{{71, kDisplayRemoveFlag}, {71, kDisplayAddFlag}}));
}

TEST_F(LinuxDisplayServicesTest, WatcherReportsChangesOnItsOwnAndTheDefaultRootFollowsTheSetting)
{
    ::setenv("DISMORA_SYSFS_DRM", drm.root().c_str(), 1);
    // Declared outside the block so that it is still there while the services, with their watcher,
    // are being destroyed.
    Recorder recorder;
    {
        LinuxDisplayServices services(DrmConnectors::defaultRoot(), std::chrono::milliseconds(5), false);
        ::unsetenv("DISMORA_SYSFS_DRM");
        services.addReconfigurationCallback(recorder.callback());
        drm.setConnected("card0-DP-1", false);
        std::unique_lock<std::mutex> lock(recorder.mutex);
        // The predicate also covers a notice that came before the wait began. Ten seconds is only
        // the upper limit; normally the wait ends after a few intervals.
        ASSERT_TRUE(recorder.changed.wait_for(lock, std::chrono::seconds(10), [&] { return !recorder.calls.empty(); }));
        // The lock is held again here, so the watcher can't add to calls meanwhile. It is also
        // released before the services are destroyed, as locals go in reverse order.
        EXPECT_EQ(recorder.calls[0], std::make_pair(71u, std::uint32_t(kDisplayRemoveFlag)));
    }
}

// The raw bit values are used instead of the XCB names so that the table checks the mapping
// itself. Clockwise 90 is bit 8, counter-clockwise 270.
TEST(XRandrOutputs, RotationsTurnBetweenRandrCounterClockwiseBitsAndClockwiseDegrees)
{
    const struct {
        int degrees;
        std::uint16_t randr;
    } cases[] = {{0, 1}, {90, 8}, {180, 4}, {270, 2}};
    for (const auto& c : cases) {
        EXPECT_EQ(XRandrOutputs::randrFromDegrees(c.degrees), c.randr) << c.degrees;
        EXPECT_EQ(XRandrOutputs::degreesFromRandr(c.randr), c.degrees) << c.degrees;
    }
    // A negative angle wraps round: -90 is 270 clockwise, which is bit 2.
    EXPECT_EQ(XRandrOutputs::randrFromDegrees(-90), 2);
    EXPECT_EQ(XRandrOutputs::degreesFromRandr(8 | 0x10), 90);  // a reflection bit does not turn
}

namespace {

// The CRTC number is made from the XID just to be different from 0, which would mean that the
// output shows nothing.
XRandrOutput output(std::uint32_t xid, const std::string& name, DisplayBounds bounds, bool primary,
                    const std::vector<std::uint8_t>& edid)
{
    XRandrOutput out;
    out.output = xid;
    out.crtc = xid + 1000;
    out.name = name;
    out.bounds = bounds;
    out.primary = primary;
    out.edid = edid;
    return out;
}

DrmConnector connector(std::uint32_t id, const std::string& name, const std::vector<std::uint8_t>& edid)
{
    DrmConnector c;
    c.connectorId = id;
    c.connectorName = name;
    c.connected = true;
    c.edid = edid;
    return c;
}

}  // namespace

// The twins share one EDID, and their connectors are listed with DP-2 first. Taking the first
// matching EDID would tie output 402 to connector 72, so the name has to decide between equal
// EDIDs.
TEST(LinuxDisplayServicesMerge, OutputsAreTiedToConnectorsByEdidThenByName)
{
    const auto twin = dmrtest::makeEdid({"ZRT", 1, 0, "TWIN"});
    const auto displays = LinuxDisplayServices::mergeOutputs(
        {output(401, "HDMI-1", {0, 0, 1920, 1080}, false, kMonitorB),
         output(402, "DP-1", {1920, 0, 2560, 1440}, true, twin),
         output(403, "DP-2", {4480, 0, 2560, 1440}, false, twin),
         output(404, "VGA-1", {7040, 0, 1024, 768}, false, {}),
         output(405, "eDP-1", {8064, 0, 1024, 768}, false, kMonitorA)},
        {connector(80, "HDMI-A-1", kMonitorB), connector(72, "DP-2", twin), connector(71, "DP-1", twin),
         connector(90, "VGA-1", {})});
    ASSERT_EQ(displays.size(), 5u);
    EXPECT_EQ(displays[0].id, 80u);   // another name, the same EDID
    EXPECT_EQ(displays[1].id, 71u);   // two monitors with one EDID: each keeps its own connector
    EXPECT_EQ(displays[2].id, 72u);
    EXPECT_EQ(displays[3].id, 90u);   // no EDID from X: tied by name
    EXPECT_EQ(displays[4].id, 405u);  // no connector: the output's own ID
    EXPECT_EQ(displays[4].edid, kMonitorA);
    EXPECT_TRUE(displays[1].main);
    EXPECT_FALSE(displays[0].main);
}

// A mirrorOf of 0 means the display is not a copy. Output 2 is primary and so becomes the source,
// although output 1 comes first in the list.
TEST(LinuxDisplayServicesMerge, OutputsShowingOneAreaMirrorTheMainOrTheFirst)
{
    const DisplayBounds area{0, 0, 1920, 1080};
    auto displays = LinuxDisplayServices::mergeOutputs(
        {output(1, "A", area, false, {}), output(2, "B", area, true, {}), output(3, "C", {1920, 0, 800, 600}, false, {})},
        {});
    EXPECT_EQ(displays[0].mirrorOf, 2u);
    EXPECT_EQ(displays[1].mirrorOf, 0u);
    EXPECT_TRUE(displays[0].inMirrorSet);
    EXPECT_TRUE(displays[1].inMirrorSet);
    EXPECT_FALSE(displays[2].inMirrorSet);

    // Without a primary output the one at the origin is main, and it is the source.
    displays = LinuxDisplayServices::mergeOutputs(
        {output(5, "A", {100, 0, 640, 480}, false, {}), output(6, "B", {100, 0, 640, 480}, false, {}),
         output(7, "C", {0, 0, 100, 100}, false, {})},
        {});
    EXPECT_TRUE(displays[2].main);
    // The main display, 7, does not share the area of the other two, so the first of that pair, 5,
    // is the source and 6 mirrors it.
    EXPECT_EQ(displays[0].mirrorOf, 0u);
    EXPECT_EQ(displays[1].mirrorOf, 5u);
}
