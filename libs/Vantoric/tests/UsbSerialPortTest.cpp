// The monitor's USB virtual serial port: the ports found on Linux (a fake
// sysfs tree) and in the virtual world, the qualifying test, the USB start-up
// and the later checks of the chosen port.
#include "VirtualMonitors.h"

#include "platform/serial/LinuxSerialPorts.h"
#include "UsbPortTable.h"

#include <Vantoric/CVantoric.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace vantoric::test;

namespace {

const wchar_t* const kApp = L"vantoric_tests";

// A temporary folder that goes away with the test.
class TempDir {
public:
    TempDir()
    {
        // mkdtemp overwrites the six X characters in place, so it needs a writable buffer that it
        // can fill, not a literal.
        std::string pattern = (std::filesystem::temp_directory_path() / "vantoric-usb-XXXXXX").string();
        m_path = ::mkdtemp(pattern.data());
    }
    ~TempDir()
    {
        // The overload with an error code does not throw on a failed removal, which matters
        // because an exception leaving a destructor would end the process.
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    const std::string& path() const { return m_path; }

    // Creates missing parent folders too, and returns the full path.
    std::string dir(const std::string& relative) const
    {
        const std::string full = m_path + "/" + relative;
        std::filesystem::create_directories(full);
        return full;
    }
    // Creates no folders: a stream opened in a missing folder fails silently and the path is
    // returned all the same, so dir() has to come first.
    std::string file(const std::string& relative, const std::string& text = "") const
    {
        const std::string full = m_path + "/" + relative;
        std::ofstream(full) << text;
        return full;
    }

private:
    std::string m_path;
};

// An empty devicePath is enough for tests that only look at names; tests of the link itself pass
// the path of a file that can be opened.
dmrsim::SerialPort port(const std::string& tty, std::uint32_t displayId, const std::string& devicePath = "")
{
    dmrsim::SerialPort p;
    p.ttyDevice = tty;
    p.calloutDevice = "/dev/cu." + tty;
    p.devicePath = devicePath;
    p.displayId = displayId;
    return p;
}

// A monitor reached over USB serial. A name of up to 11 characters is padded with the marker; a
// longer one gets a newline instead, and the marker is not used. The default name has 12
// characters, which with the newline fill the 13 text bytes of an EDID descriptor.
MonitorSpec serialMonitor(char marker = '\x01', const std::string& name = "ZR UltraLink")
{
    MonitorSpec spec = makerMonitor();
    spec.id = kSerialId;
    spec.name = name;
    spec.behindAdapter = true;
    spec.edid.descriptor(2, 0xFC, name.size() <= 11 ? EdidBlock::padded(name, marker) : name + "\n");
    return spec;
}

}  // namespace

// Builds a small sysfs tree in which class/tty entries point to their hardware through "device"
// links, then scans it. USB ports are named by product and serial, other ports keep their node
// name, and entries without a device are left out.
TEST(UsbSerialPortsOnLinux, TtysOnDevicesNamedByTheirUsbProductAndSerial)
{
    TempDir tree;
    const std::string usb = tree.dir("devices/usb1/1-2");
    tree.file("devices/usb1/1-2/idVendor", "0451\n");
    tree.file("devices/usb1/1-2/idProduct", "3410\n");
    tree.file("devices/usb1/1-2/product", "TIVCP3410\n");
    tree.file("devices/usb1/1-2/serial", "00000005\n");
    tree.dir("devices/usb1/1-2/1-2:1.0/ttyUSB0");
    tree.dir("devices/platform/serial8250/tty/ttyS0");
    const std::string classDir = tree.dir("class/tty");
    tree.dir("class/tty/ttyUSB0");
    tree.dir("class/tty/ttyS0");
    tree.dir("class/tty/tty1");  // a virtual terminal: no device
    // The link leads to the interface folder 1-2:1.0, while the product and serial files are in
    // its parent 1-2, so the scan has to climb from the link's target to find them.
    ASSERT_EQ(::symlink((usb + "/1-2:1.0").c_str(), (classDir + "/ttyUSB0/device").c_str()), 0);
    ASSERT_EQ(::symlink((tree.path() + "/devices/platform/serial8250").c_str(), (classDir + "/ttyS0/device").c_str()),
              0);

    std::vector<dmr::SerialDevice> devices;
    ASSERT_TRUE(dmr::LinuxSerialPorts::scanSysfs(classDir, "/dev", devices));
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].ttyDevice, "ttyS0");
    // The product TIVCP3410 and the serial 00000005 are joined without their trailing newlines.
    // The paths below still use the node name ttyUSB0, because that is what can be opened.
    EXPECT_EQ(devices[1].ttyDevice, "TIVCP341000000005");
    EXPECT_EQ(devices[1].calloutPath, "/dev/ttyUSB0");
    EXPECT_EQ(devices[1].openPath, "/dev/ttyUSB0");
    EXPECT_EQ(vantoric::UsbPortTable::portNumberOf(devices[1].ttyDevice), 5u);

    // A missing class folder is reported as a failure, not as an empty list.
    EXPECT_FALSE(dmr::LinuxSerialPorts::scanSysfs(tree.path() + "/missing", "/dev", devices));
}

TEST(UsbSerialPortNumbers, LastEightCharactersOrTheWholeShortName)
{
    // The number is read from the last eight characters and stops at the first one that is not a
    // digit. TIVCP3410 leaves IVCP3410, which starts with a letter and gives 0; x00001234y leaves
    // 0001234y and gives 1234.
    const std::pair<const char*, std::uint64_t> cases[] = {
        {"TIVCP341000000005", 5}, {"TIVCP3410", 0}, {"1234", 1234}, {"12ab", 12}, {"", 0}, {"x00001234y", 1234}};
    for (auto [name, number] : cases)
        EXPECT_EQ(vantoric::UsbPortTable::portNumberOf(name), number) << name;
}

// The table drops ports without the TIVCP name and names containing ".." or a slash, since a name
// later becomes part of a device path. The others keep the order in which they were listed.
TEST_F(VirtualMonitors, PortTableTakesTivcpPortsOnlyAndRefusesNamesThatLeaveTheDeviceFolder)
{
    std::vector<dmrsim::SerialPort> ports = {port("modem0", 0), port("TIVCP341000000002", 0),
                                             port("TIVCP3410/../../etc/passwd", 0), port("TIVCP3410..", 0),
                                             port(std::string(200, 'A') + "TIVCP341000000009", 0)};
    // Adds twelve more ports, numbered 100 to 109 and then 100 and 101 again, so that more are
    // offered than the table holds and it has to stop at kCapacity.
    for (int i = 0; i < 12; ++i)
        ports.push_back(port("TIVCP34100000010" + std::to_string(i % 10), 0));
    world->setSerialPorts(ports);

    vantoric::UsbPortTable table;
    ASSERT_TRUE(table.enumerate());
    ASSERT_EQ(table.count, vantoric::UsbPortTable::kCapacity);
    EXPECT_STREQ(table.records[0].name, "cu.TIVCP341000000002");
    EXPECT_EQ(table.records[0].portNumber, 2u);
    // A long name is cut to the record's 60 bytes; its port number comes from the full name.
    EXPECT_EQ(std::string(table.records[1].name).size(), 59u);
    // The last eight characters of the full name are 00000009, hence 9. The cut name holds only
    // the start of the long run of letters and could not give that number.
    EXPECT_EQ(table.records[1].portNumber, 9u);
    EXPECT_STREQ(table.records[2].name, "cu.TIVCP341000000100");
    EXPECT_STREQ(table.records[9].name, "cu.TIVCP341000000107");
}

// Plain files stand in for the serial nodes, since only opening them is tested. The second port is
// a link to the first one's file, and the third has a path that was never created.
TEST_F(VirtualMonitors, AliveMeansThePortOpensWithoutFollowingALink)
{
    TempDir dir;
    const std::string node = dir.file("ttyVCP0");
    const std::string link = dir.path() + "/ttyVCP1";
    ASSERT_EQ(::symlink(node.c_str(), link.c_str()), 0);
    world->setSerialPorts({port("TIVCP341000000001", 0, node), port("TIVCP341000000002", 0, link),
                           port("TIVCP341000000003", 0, dir.path() + "/gone")});
    vantoric::UsbPortTable table;
    ASSERT_TRUE(table.enumerate());
    // The ports were listed with display id 0, so the test assigns 10, 11 and 12 by hand; isAlive
    // looks a port up by display id and not by its index.
    for (unsigned i = 0; i < 3; ++i)
        table.records[i].displayId = 10 + i;

    EXPECT_TRUE(table.isAlive(10));
    EXPECT_FALSE(table.isAlive(11));  // a link in place of the port is not opened
    EXPECT_FALSE(table.isAlive(12));
    EXPECT_FALSE(table.isAlive(99));  // no port for the display: not alive
}

// The marker is the byte that follows the name in the EDID. 0x01 qualifies the monitor and zero
// rules it out, whatever the model table says; a space counts as no marker and leaves the decision
// to the table.
struct QualifyCase {
    const char* label;
    std::string name;
    char marker;
    bool qualifies;
};

class UsbQualification : public VirtualMonitors, public ::testing::WithParamInterface<QualifyCase> {};

TEST_P(UsbQualification, EdidMarkerFirstThenTheModelTable)
{
    const QualifyCase& c = GetParam();
    add(serialMonitor(c.marker, c.name));
    CVantoric sdk;
    ASSERT_EQ(sdk.InitializeDDCCIStack(kApp, kSerialId), 0u);
    void* object = nullptr;
    // The display manager comes with a reference that the test gives back by Release, after the
    // last use of the display obtained from it.
    ASSERT_EQ(QueryInterface(Corbisel::kDisplayManagerId, &object), 0);
    auto* manager = static_cast<Corbisel::IDisplayManager*>(object);
    EXPECT_EQ(sdk.IsSupportedUSBCommunication(manager->GetDisplay(kSerialId)), c.qualifies);
    EXPECT_FALSE(sdk.IsSupportedUSBCommunication(nullptr));
    manager->Release();
    sdk.UnInitializeSDK(kApp, kSerialId);
}

// Each model name appears with two markers and two different outcomes, which shows when the marker
// overrides the table. The names are short enough for serialMonitor to write the marker.
INSTANTIATE_TEST_SUITE_P(Cases, UsbQualification,
                         ::testing::Values(QualifyCase{"marker_one", "ZR27Q", '\x01', true},
                                           QualifyCase{"marker_zero_in_table", "ZR27U1", '\0', false},
                                           QualifyCase{"no_marker_in_table", "ZR27U1", ' ', true},
                                           QualifyCase{"no_marker_not_in_table", "ZR27Q", ' ', false}),
                         [](const auto& info) { return std::string(info.param.label); });

// Two monitors, of which only the serial one has a port. The node is a real file in the temporary
// folder, so that opening the port succeeds for as long as the fixture lives.
class UsbStartUp : public VirtualMonitors {
protected:
    void SetUp() override
    {
        // The base class has to run first: add() and setSerialPorts() need the world that it
        // creates.
        VirtualMonitors::SetUp();
        add(makerMonitor());
        add(serialMonitor());
        node = dir.file("ttyVCP5");
        world->setSerialPorts({port("TIVCP341000000005", kSerialId, node)});
    }
    TempDir dir;
    std::string node;
    CVantoric sdk;
};

// Starts over USB, proves that a validated write reaches the monitor, and then follows the link
// while the port is there and after it has gone.
TEST_F(UsbStartUp, ChoosesThePortOfTheMonitorAndWatchesIt)
{
    ASSERT_EQ(sdk.InitializeSDK(kApp, kSerialId, true), 0u);
    EXPECT_TRUE(sdk.m_bUSBSupported);
    EXPECT_EQ(g_enAdapterID, Corbisel::kUsbAdapterId);
    EXPECT_TRUE(sdk.IsQVMonitor());
    EXPECT_TRUE(sdk.IsSupported(static_cast<T_E_OPCODE>(0x10)));
    EXPECT_EQ(sdk.SetProperty(static_cast<T_E_OPCODE>(0x10), 77, true), 0u);
    EXPECT_EQ(current(kSerialId, 0x10), 77);

    EXPECT_TRUE(sdk.IsUSBDisplayLinkAlive(kSerialId));
    // In a USB session a display without a port of its own counts as not alive; in a DDC/CI
    // session the same question is answered with true.
    EXPECT_FALSE(sdk.IsUSBDisplayLinkAlive(kMakerId));
    EXPECT_FALSE(sdk.IsConfigurationsChanged());
    EXPECT_TRUE(sdk.IsUSBDisplayLinkAlive(kSerialId));  // the refresh kept the port's display

    // The file behind the port still exists. The link is lost because the port is no longer
    // listed, and the refresh inside IsConfigurationsChanged is what notices it.
    world->setSerialPorts({});
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(sdk.IsConfigurationsChanged());
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Monitors Configurations are changed"), std::string::npos);
    EXPECT_FALSE(sdk.IsUSBDisplayLinkAlive(kSerialId));
    sdk.UnInitializeSDK(kApp, kSerialId);
}

TEST_F(UsbStartUp, UsbNotAllowedStaysOnDdcCi)
{
    ::testing::internal::CaptureStdout();
    // The result is kept and asserted only after the capture has ended, because a failing ASSERT
    // leaves the test at once and would leave standard output redirected.
    const std::uint32_t result = sdk.InitializeSDK(kApp, kMakerId, false);
    const std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(result, 0u);
    EXPECT_FALSE(sdk.m_bUSBSupported);
    EXPECT_NE(out.find("IsSupportedUSBCommunication - Failes"), std::string::npos);
    // The monitor was still qualified: its name without a USB marker went through the model table.
    EXPECT_NE(out.find("IsSupportedUSBCommunication: Comparing Monitors USB Monitor = "), std::string::npos);
    EXPECT_TRUE(sdk.IsUSBDisplayLinkAlive(kMakerId));  // without the USB path there is nothing to lose
    EXPECT_FALSE(sdk.IsConfigurationsChanged());
    sdk.UnInitializeSDK(kApp, kMakerId);
}

// The same cause, a qualified monitor with no port to be found, gives a different error from each
// overload of InitializeSDK. The shut-down between the two attempts clears the object for the
// second one.
TEST_F(UsbStartUp, FailureOfTheUsbPathIs31WithoutAndIs35WithAList)
{
    world->setSerialPorts({});
    EXPECT_EQ(sdk.InitializeSDK(kApp, kSerialId, true), eMONERR_SDK_NOT_INITIALIZED);
    EXPECT_FALSE(sdk.IsDDCCIMonitor());
    sdk.UnInitializeSDK(kApp, kSerialId);
    const std::uint32_t list[] = {0x10};
    EXPECT_EQ(sdk.InitializeSDK(kApp, kSerialId, list, 1, true), eMONERR_USB_INIT_FAILED);
    sdk.UnInitializeSDK(kApp, kSerialId);
}

// Unlike UsbPortTable, this listing does not filter by name, so modem0 is included. The caller's
// head node stays as it was, and the new nodes follow it.
TEST_F(VirtualMonitors, EnumerateAllVcomDevicesAppendsEverySerialDeviceInOrder)
{
    world->setSerialPorts({port("TIVCP341000000001", 0), port("modem0", 0), port("TIVCP341000000002", 0)});
    CVantoric sdk;
    VCOMList head;
    std::strcpy(head.info.VCOMDeviceName, "head");
    sdk.EnumerateAllVCOMDevices(&head);
    EXPECT_STREQ(head.info.VCOMDeviceName, "head");
    std::vector<std::string> names, callouts;
    for (VCOMList* node = head.pNext; node;) {
        names.push_back(node->info.VCOMDeviceName);
        callouts.push_back(node->info.VCOMCalloutPath);
        EXPECT_EQ(node->info.VCOMVendorID, 0);
        // Read before the node is deleted. The nodes after the head belong to the caller, who
        // frees them with delete.
        VCOMList* next = node->pNext;
        delete node;
        node = next;
    }
    EXPECT_EQ(names, (std::vector<std::string>{"TIVCP341000000001", "modem0", "TIVCP341000000002"}));
    EXPECT_EQ(callouts.front(), "/dev/cu.TIVCP341000000001");
    // A null head has to be tolerated; reaching the end of the test is the check.
    sdk.EnumerateAllVCOMDevices(nullptr);
}
