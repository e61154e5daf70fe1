// The daemon's server in this process: USB devices of the world over the
// wire, idle connections on the suite's clock, and the socket's folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include "sim/DaemonClient.h"
#include "sim/FrameIo.h"
#include "sim/SimServer.h"
#include "sim/World.h"
#include "sim/usb/VirtualRealtekHub.h"
#include "util/Clock.h"

namespace dmrsim {
namespace {

namespace fs = std::filesystem;

// Sixteen hex digits of header and 240 zeros make 256 digits, so 128 bytes: the shortest length
// the loader takes. The tests here need displays that load, not a particular monitor.
const std::string kEdid = "00ffffffffffff00" + std::string(240, '0');

// A test calls serve() itself, after any setup the server must find in place, such as a manual
// clock. The server then runs on its own thread while the test body acts as the client, and both
// hold the same World, so a change made over the wire can be checked directly in the world and the
// other way round.
class ServedWorld : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process ID keeps test processes that run at the same time apart. Tests of one
        // process share the name one after another, which works because TearDown removes the
        // folder.
        dir = fs::path(::testing::TempDir()) / ("simserver-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        socket = (dir / "sim.sock").string();
    }

    // Returns void because the ASSERT macros leave the enclosing function with a plain return.
    // They end serve() and not the test that called it.
    void serve(const std::string& worldText)
    {
        std::string error;
        world = World::fromJson(worldText, &error);
        ASSERT_TRUE(world) << error;
        server = std::make_unique<SimServer>(world, socket);
        // Started on the test's thread, before run() gets its own, so that a failure is reported
        // here with its text. The tests connect right after serve() and do not wait for the thread
        // to reach run().
        ASSERT_EQ(server->start(&error), kOk) << error;
        serving = std::thread([this] { server->run(); });
    }

    void TearDown() override
    {
        // A test that never called serve() has no server and no thread to join. Otherwise the
        // order matters: stop() lets run() return, join() waits for that, and the object goes last
        // because the thread is still executing inside it until then.
        if (server) {
            server->stop();
            serving.join();
            server.reset();
        }
        fs::remove_all(dir);
    }

    fs::path dir;
    std::string socket;
    // Shared with the server, so it is still there for direct checks whatever the connections do.
    std::shared_ptr<World> world;
    std::unique_ptr<SimServer> server;
    std::thread serving;
};

// The calls give two results. The return value tells whether the exchange with the daemon worked,
// and status carries what the USB device said. A healthy connection to a missing device therefore
// gives kOk together with an error status.
TEST_F(ServedWorld, UsbDevicesAnswerOverTheWireAsInProcess)
{
    // The raw string is closed and opened again around kEdid to splice it in. The order of the
    // devices matters: the hub becomes devices[0] and the HID bridge devices[1] below.
    serve(R"({"displays": [{"displayId": 1, "edid": ")" + kEdid + R"("}],
        "usb": {"devices": [{"kind": "realtek-hub", "location": "0x01100000", "romCode": true, "scaler": {}},
                            {"kind": "realtek-hid-bridge", "location": "0x01200000"}]}})");
    std::string error;
    auto client = DaemonClient::open(socket, &error);
    ASSERT_TRUE(client) << error;

    std::vector<UsbDeviceRecord> devices;
    ASSERT_EQ(client->usbDevices(&devices), kOk);
    ASSERT_EQ(devices.size(), 2u);
    // The world file writes the location as hexadecimal text; the record carries it as a number.
    EXPECT_EQ(devices[0].identity.locationId, 0x01100000u);
    EXPECT_FALSE(devices[0].hid);
    EXPECT_TRUE(devices[1].hid);

    UsbHandleRef hub;
    // Starts at a value that is not a success, so a call that leaves status unfilled does not pass
    // as kUsbOk.
    int status = -99;
    ASSERT_EQ(client->usbOpen(devices[0].key, &hub, &status), kOk);
    ASSERT_EQ(status, kUsbOk);
    std::vector<std::uint8_t> data;
    // The eight bytes are a USB setup packet: request type, request, then value, index and length,
    // each with the low byte first. 0xC0 is a vendor request towards the host, and the length 16,
    // 0 asks for the 16 bytes counted below.
    ASSERT_EQ(client->usbControl(hub, {0xC0, 0x09, 0, 0, 0, 0, 16, 0}, &data, &status), kOk);
    EXPECT_EQ(status, kUsbOk);
    ASSERT_EQ(data.size(), 16u);
    EXPECT_EQ(data[0], 0x0B);
    // A flash write to the hub's ROM loader, seen in its memory.
    ASSERT_EQ(client->usbControl(hub, {0x40, 0x02, 1, 0, 0xDA, 0x0B, 0, 0}, &data, &status), kOk);
    // For a request towards the device (0x40) the same vector carries the outgoing bytes. Its size
    // matches the packet's length field 4, 0, and the value field 0x10, 0 is the offset at which
    // the flash is read back.
    data = {1, 2, 3, 4};
    ASSERT_EQ(client->usbControl(hub, {0x40, 0xC8, 0x10, 0, 0, 0, 4, 0}, &data, &status), kOk);
    EXPECT_EQ(status, kUsbOk);
    std::vector<std::uint8_t> flash;
    // Memory is read by the device's key and not through the open handle, so the check does not
    // depend on the control requests it verifies.
    ASSERT_EQ(client->usbMemory(devices[0].key, "flash", 0x10, 4, &flash), kOk);
    EXPECT_EQ(flash, (std::vector<std::uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(client->usbMemory(devices[0].key, "scaler", 0, 16, &flash), kOk);
    EXPECT_EQ(client->usbMemory(devices[0].key, "eeprom", 0, 1, &flash), kErrBadArgument);
    EXPECT_EQ(client->usbMemory(devices[1].key, "scaler", 0, 1, &flash), kErrBadArgument) << "no scaler behind it";

    UsbHandleRef bridge;
    ASSERT_EQ(client->usbOpen(devices[1].key, &bridge, &status), kOk);
    // The setup packet travels in the first eight bytes of a 192-byte report and the rest stays
    // zero. The answer is fetched with a separate get-report call and begins with the same 0x0B
    // that the hub gave directly.
    std::vector<std::uint8_t> report(192, 0);
    const std::uint8_t statusRequest[8] = {0xC0, 0x09, 0, 0, 0, 0, 0x0C, 0};
    std::copy(std::begin(statusRequest), std::end(statusRequest), report.begin());
    ASSERT_EQ(client->hidSetReport(bridge, report, &status), kOk);
    EXPECT_EQ(status, kUsbOk);
    ASSERT_EQ(client->hidGetReport(bridge, 192, &report, &status), kOk);
    EXPECT_EQ(report[0], 0x0B);
    ASSERT_EQ(client->hidRead(bridge, 64, &report, &status), kOk);
    EXPECT_TRUE(report.empty()) << "the bridge sends nothing unasked";

    // A device that leaves the bus fails its handles, also once it is back.
    ASSERT_EQ(client->setUsbPlugged(devices[0].key, false), kOk);
    ASSERT_EQ(client->usbDevices(&devices), kOk);
    EXPECT_EQ(devices.size(), 1u);
    ASSERT_EQ(client->setUsbPlugged(0, true), kOk);
    ASSERT_EQ(client->usbControl(hub, {0xC0, 0x09, 0, 0, 0, 0, 16, 0}, &data, &status), kOk);
    EXPECT_EQ(status, kUsbErrorNoDevice);
    EXPECT_EQ(client->setUsbPlugged(7, true), kErrNoDevice);
}

// Each step is done through the remote window server and checked on the local one, or the reverse,
// so a value lost or changed on the wire shows up as a difference between the two.
TEST_F(ServedWorld, TheWindowServerAnswersOverTheWireAsInProcess)
{
    // The displays stand side by side: the first covers x from 0 to 1920, the second starts at
    // 1920 and is 1280 wide.
    serve(R"({"displays": [{"displayId": 1, "main": true, "edid": ")" + kEdid +
          R"(", "bounds": {"x": 0, "y": 0, "width": 1920, "height": 1080}},
                           {"displayId": 2, "edid": ")" + kEdid +
          R"(", "bounds": {"x": 1920, "y": 0, "width": 1280, "height": 1024}}]})");
    std::string error;
    auto client = DaemonClient::open(socket, &error);
    ASSERT_TRUE(client) << error;
    std::shared_ptr<WindowServerAccess> remote = client->windowServer();
    client.reset();  // the window server keeps its connection
    WindowServer& local = *world->windowServer();

    // The subscription callback adds to the list on another thread, so the list is touched only
    // while this mutex is held. The callback refers to these locals, which is why the test
    // unsubscribes before it ends.
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<SimWindowEvent> events;
    const int token = remote->subscribe([&](const SimWindowEvent& e) {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back(e);
        arrived.notify_all();
    });
    ASSERT_GE(token, 0);
    // Events come on the client's reader thread; a real thread, so a
    // generous deadline rather than a fixed wait.
    const auto waitFor = [&](SimWindowEvent::Kind kind, std::uint32_t window) {
        std::unique_lock<std::mutex> lock(mutex);
        // The condition is tested before the first wait and the list is never emptied, so an event
        // that arrived earlier still counts. Kind and window must both match.
        return arrived.wait_for(lock, std::chrono::seconds(30), [&] {
            return std::any_of(events.begin(), events.end(),
                               [&](const SimWindowEvent& e) { return e.kind == kind && e.window == window; });
        });
    };

    const std::vector<SimScreen> screens = remote->screens();
    ASSERT_EQ(screens.size(), 2u);
    // The panel takes its height from the top of the second screen as well: y moves from 0 to
    // kPanelHeight and the height shrinks by the same amount.
    EXPECT_EQ(screens[1].visibleFrame, (SimRect{1920, World::kPanelHeight, 1280, 1024 - World::kPanelHeight}));

    // Process ID 0 asks the world to choose one; the chosen ID comes back and is positive.
    const int editor = remote->addApplication({0, "org.example.Editor", "regular"});
    const int panel = remote->addApplication({0, "org.example.Panel", "accessory"});
    ASSERT_GT(editor, 0);
    EXPECT_EQ(local.applicationIdentifier(panel), "org.example.Panel");
    EXPECT_EQ(remote->applications().size(), 2u);
    SimWindow opened;
    opened.pid = editor;
    opened.title = "notes";
    opened.frame = {100.5, 200, 640, 480};
    // Wider than the 640 asked for in the frame, so the window opens 700 wide. The fractional x of
    // 100.5 also shows that coordinates are not rounded on the way.
    opened.minWidth = 700;
    const std::uint32_t number = remote->openWindow(opened);
    ASSERT_NE(number, 0u);
    opened.pid = 99999;
    EXPECT_EQ(remote->openWindow(opened), 0u) << "no such application";
    EXPECT_TRUE(waitFor(SimWindowEvent::Kind::Created, number));

    SimWindow seen;
    ASSERT_TRUE(remote->window(number, &seen));
    EXPECT_EQ(seen.frame, (SimRect{100.5, 200, 700, 480})) << "the minimum width holds";
    EXPECT_EQ(seen.title, "notes");
    EXPECT_EQ(remote->applicationIdentifier(seen.pid), "org.example.Editor");
    // Just one window has been opened so far, since the refused request returned 0, so the next
    // number belongs to none.
    EXPECT_FALSE(remote->window(number + 1, nullptr));
    ASSERT_EQ(remote->windows().size(), 1u);

    EXPECT_TRUE(remote->requestFrame(number, {1920, 25, 800, 600}));
    EXPECT_FALSE(remote->requestFrame(number + 1, {0, 0, 10, 10}));
    ASSERT_TRUE(local.window(number, &seen));
    EXPECT_EQ(seen.frame, (SimRect{1920, 25, 800, 600}));
    EXPECT_EQ(remote->frameRequests(), local.frameRequests());
    EXPECT_TRUE(waitFor(SimWindowEvent::Kind::Moved, number));

    // The scripted pointer drags the window by its title bar.
    remote->movePointer(1930, 40);
    // The press must come after the pointer is over the title bar and the release after the second
    // move, as the window follows only while the button is down.
    remote->pressPointer();
    remote->movePointer(1980, 140);
    remote->releasePointer();
    double x = 0, y = 0;
    remote->pointer(&x, &y);
    EXPECT_EQ(x, 1980);
    EXPECT_EQ(y, 140);
    ASSERT_TRUE(local.window(number, &seen));
    // The pointer went from (1930, 40) to (1980, 140), which is 50 right and 100 down. The corner
    // moves by the same amount, from (1920, 25) to (1970, 125), and the size stays.
    EXPECT_EQ(seen.frame, (SimRect{1970, 125, 800, 600}));
    EXPECT_TRUE(waitFor(SimWindowEvent::Kind::PointerUp, number));

    EXPECT_TRUE(remote->setFullScreen(number, true));
    EXPECT_TRUE(remote->raise(number));
    EXPECT_TRUE(remote->setVisibleFrame(2, {1920, 0, 1280, 1000}));
    EXPECT_FALSE(remote->setVisibleFrame(7, {0, 0, 1, 1}));
    EXPECT_EQ(local.screens()[1].visibleFrame, (SimRect{1920, 0, 1280, 1000}));
    // Launching a running application returns its existing process ID and an unknown one gives 0.
    // The log checked next holds both, so it records what was asked and not what succeeded.
    EXPECT_EQ(remote->launch("org.example.Editor"), editor);
    EXPECT_EQ(remote->launch("org.example.Missing"), 0);
    EXPECT_EQ(local.launches(), (std::vector<std::string>{"org.example.Editor", "org.example.Missing"}));
    EXPECT_EQ(remote->launches(), local.launches());

    // Unplugging a display reaches the client's screens.
    ASSERT_EQ(world->setConnected(2, false), kOk);
    // The unplugged display keeps its entry, so index 1 is still valid; only its visible frame has
    // become empty.
    EXPECT_EQ(remote->screens()[1].visibleFrame, SimRect{});

    EXPECT_TRUE(remote->closeWindow(number));
    EXPECT_FALSE(remote->closeWindow(number));
    EXPECT_TRUE(waitFor(SimWindowEvent::Kind::Destroyed, number));
    remote->unsubscribe(token);
    EXPECT_TRUE(local.windows().empty());
}

// The requests go straight to handle() with no socket between, so the test can pass JSON that is
// malformed in ways the client's typed calls could not express.
TEST_F(ServedWorld, BadWindowRequestsAreRefused)
{
    serve(R"({"displays": [{"displayId": 1, "edid": ")" + kEdid + R"("}]})");
    const int pid = world->windowServer()->addApplication({0, "org.example.Editor", "regular"});
    SimWindow window;
    window.pid = pid;
    window.frame = {0, 30, 100, 100};
    const std::uint32_t number = world->windowServer()->openWindow(window);
    // A complete frame, so that the first request can fail only for its missing window number.
    const nlohmann::json frame = {{"x", 1}, {"y", 2}, {"width", 3}, {"height", 4}};
    // Each entry breaks one thing: a field is absent, null, negative, far too large or of the
    // wrong type, or the operation is unknown. The window number and process ID are real ones, so
    // a refusal cannot come from a window or application that does not exist.
    const nlohmann::json refused[] = {
        {{"op", "winRequestFrame"}, {"frame", frame}},
        {{"op", "winRequestFrame"}, {"number", number}},
        {{"op", "winRequestFrame"}, {"number", number}, {"frame", {{"x", nullptr}, {"y", 2}, {"width", 3}, {"height", 4}}}},
        {{"op", "winRequestFrame"}, {"number", number}, {"frame", {{"x", 1}, {"y", 2}, {"width", -3}, {"height", 4}}}},
        {{"op", "winRequestFrame"}, {"number", number}, {"frame", {{"x", 1e300}, {"y", 2}, {"width", 3}, {"height", 4}}}},
        {{"op", "winAddApplication"}, {"application", {{"pid", 0}, {"identifier", "a"}, {"activationPolicy", "boss"}}}},
        {{"op", "winOpen"}, {"window", {{"pid", pid}}}},
        {{"op", "winMovePointer"}, {"x", "left"}, {"y", 0}},
        {{"op", "winSetScreens"}, {"screens", {{{"displayId", 1}}}}},
        {{"op", "winLaunch"}},
        {{"op", "winFullScreen"}, {"number", number}},
        {{"op", "winShuffle"}},
    };
    for (const nlohmann::json& request : refused) {
        SCOPED_TRACE(request.dump());
        const nlohmann::json reply = server->handle(request);
        EXPECT_EQ(reply.value("rc", -1), kErrBadArgument);
        EXPECT_TRUE(reply.contains("error"));
    }
    SimWindow unchanged;
    // A refused request must change nothing, not even in part: the window keeps its frame, and the
    // application with the unknown policy was not added.
    ASSERT_TRUE(world->windowServer()->window(number, &unchanged));
    EXPECT_EQ(unchanged.frame, window.frame);
    EXPECT_EQ(world->windowServer()->applications().size(), 1u);
}

TEST_F(ServedWorld, SilentConnectionsAreClosedAfterAMinuteOnTheClock)
{
    // Installed before serve(), so the server's thread reads this clock from its first moment.
    auto clock = std::make_shared<dmr::ManualClock>();
    dmr::ScopedClock scoped(clock);
    serve(R"({"displays": [{"displayId": 1, "edid": ")" + kEdid + R"("}]})");

    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socket.c_str());
    // A plain socket, because DaemonClient connects again by itself and would hide the closing
    // that the test looks for.
    const int silent = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::connect(silent, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // One answered request: the server holds the connection from now.
    ASSERT_TRUE(FrameIo::send(silent, {{"id", 1}, {"op", "generation"}}));
    nlohmann::json answer;
    // Reading the answer also empties the socket, so a later recv() that returns 0 can only mean
    // that the other end has closed.
    ASSERT_TRUE(FrameIo::receive(silent, FrameIo::kMaxReply, &answer));
    std::string error;
    auto client = DaemonClient::open(socket, &error);
    ASSERT_TRUE(client) << error;

    // The server marks the connection idle from the moment it has sent its
    // answer, which on a loaded machine may come after the test's first
    // minute: the minute passes again until the server has closed it (or
    // about ten seconds of real time have gone).
    bool closed = false;
    for (int round = 0; round < 200; ++round) {
        clock->advance(std::chrono::seconds(61));
        pollfd ready{silent, POLLIN, 0};
        // Waits up to 50 ms of real time, and 200 rounds of that make the ten seconds. A closed
        // stream also counts as readable; recv() then tells it from data by returning 0.
        if (::poll(&ready, 1, 50) == 1) {
            char byte;
            closed = ::recv(silent, &byte, 1, 0) == 0;
            break;
        }
    }
    EXPECT_TRUE(closed) << "the server closed it";
    ::close(silent);
    // The suite's own client connects again when it next speaks.
    std::uint64_t generation = 99;
    // The clock has moved on for this client's connection too, so the call has to work even if the
    // server dropped it. 99 is overwritten by the new world's generation, 1.
    EXPECT_EQ(client->generation(&generation), kOk);
    EXPECT_EQ(generation, 1u);
}

// Does not use serve(), as start() has to fail here. The fixture's server stays null and TearDown
// only removes the folder.
TEST_F(ServedWorld, ASocketFolderThatIsALinkIsRefusedAndItsTargetLeftAlone)
{
    const fs::path target = dir / "elsewhere";
    // The mode is set outright afterwards because the one given at creation depends on the umask,
    // and the end of the test compares it exactly.
    fs::create_directories(target);
    ::chmod(target.c_str(), 0755);
    const fs::path link = dir / "dismora";
    fs::create_directory_symlink(target, link);

    std::string error;
    auto world = World::fromJson(R"({"displays": []})", &error);
    ASSERT_TRUE(world) << error;
    SimServer linked(world, (link / "sim.sock").string());
    EXPECT_NE(linked.start(&error), kOk);
    EXPECT_NE(error.find("is a symbolic link"), std::string::npos) << error;
    struct stat st{};
    // A server that followed the link while preparing its folder would leave a trace in the
    // target, either a changed mode or a socket file. Both are ruled out.
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    EXPECT_FALSE(fs::exists(target / "sim.sock"));
}

}  // namespace
}  // namespace dmrsim
