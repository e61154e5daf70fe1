// Starts the real dmr-sim on a private socket and talks to it.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "sim/DaemonClient.h"
#include "sim/FrameIo.h"
#include "sim/WorldAccess.h"
#include "sim/tests/DaemonProcess.h"
#include "sim/tests/DdcTestSupport.h"

namespace dmrsim {
namespace {

using test::Bytes;
using test::readFile;
using test::spawnDaemon;
using test::waitExit;

const std::string kWorld = std::string(DMR_SOURCE_DIR) + "/sim/worlds/default.json";

// Gives each test its own folder, socket and daemon. DISMORA_SIM_SOCKET tells this process where
// to connect, since WorldAccess::connect takes no path; spawnDaemon drops the variable from the
// child's environment, and the child gets the path through --socket.
class Daemon : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "dmrsim-test.XXXXXX").string();
        ASSERT_TRUE(::mkdtemp(tmpl.data()));
        dir = tmpl;
        socket = dir + "/sim.sock";
        ::setenv("DISMORA_SIM_SOCKET", socket.c_str(), 1);
        installInProcess(nullptr);
        pid = start();
        ASSERT_GT(pid, 0);
    }

    void TearDown() override
    {
        // A pid of -1 means that there is no daemon left to stop. Without this guard kill(-1)
        // would signal every process the user may signal.
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            // Zero means that run returned and main ended normally. waitExit gives 143 (128 + 15)
            // when SIGTERM itself killed the daemon, and -1 when it had to be killed after about
            // 10 s.
            EXPECT_EQ(waitExit(pid), 0) << readFile(dir + "/daemon.log");
            struct stat st{};
            EXPECT_NE(::lstat(socket.c_str(), &st), 0) << "the socket is removed on the way out";
        }
        ::unsetenv("DISMORA_SIM_SOCKET");
        std::system(("rm -rf '" + dir + "'").c_str());
    }

    // Starts a daemon on the fixture's socket, with extra environment
    // entries, and waits until it answers.
    pid_t start(const std::vector<std::string>& extraEnv = {})
    {
        std::string why;
        // spawnDaemon opens the log with O_TRUNC, so after a restart daemon.log holds the words of
        // the newest daemon alone.
        const pid_t child = test::startDaemon(kWorld, socket, dir + "/daemon.log", &why, extraEnv);
        EXPECT_GT(child, 0) << why;
        return child;
    }

    std::shared_ptr<WorldAccess> client()
    {
        std::string error;
        auto access = WorldAccess::connect(&error);
        EXPECT_TRUE(access) << error;
        return access;
    }

    std::string dir;
    std::string socket;
    pid_t pid = -1;
};

// What one client changes the other must see, each time by another way: a rotation as a change
// notice and as new bounds, a VCP value in the monitor's raw DDC/CI reply, and a fault as a failed
// read.
TEST_F(Daemon, TwoClientsSeeOneWorld)
{
    auto first = client();
    auto second = client();
    ASSERT_TRUE(first && second);
    EXPECT_FALSE(first->inProcess());

    std::vector<DisplaySnapshot> displays;
    ASSERT_EQ(first->displays(&displays), kOk);
    ASSERT_EQ(displays.size(), 1u);
    EXPECT_EQ(displays[0].name, "ZRT 27Q900");
    EXPECT_EQ(displays[0].edid.size(), 128u);
    EXPECT_EQ(displays[0].registry["DisplayAttributes"]["ProductAttributes"]["ManufacturerID"], "ZRT");
    Road road;
    ASSERT_EQ(second->road(&road), kOk);
    EXPECT_EQ(road, Road::Sdk);

    std::mutex mutex;
    std::condition_variable cv;
    std::vector<Change> seen;
    ASSERT_GT(second->subscribe([&](const Change& c) {
        std::lock_guard<std::mutex> lock(mutex);
        seen.push_back(c);
        cv.notify_all();
    }),
              0);
    ASSERT_EQ(first->setRotation(1, 90), kOk);
    {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return !seen.empty(); }));
        EXPECT_EQ(seen[0].kind, ChangeKind::Rotated);
        EXPECT_EQ(seen[0].displayId, 1u);
        std::uint64_t generation = 0;
        ASSERT_EQ(second->generation(&generation), kOk);
        EXPECT_EQ(seen[0].generation, generation);
    }
    DisplaySnapshot d;
    ASSERT_EQ(second->display(1, &d), kOk);
    EXPECT_EQ(d.bounds, (Bounds{0, 0, 1440, 2560}));

    // A value set by one client is what the monitor reports to the other.
    ASSERT_EQ(first->setVcp(1, 0x10, 77), kOk);
    const Bytes req = test::request({0x01, 0x10});
    ASSERT_EQ(second->i2cWrite(1, 0x37, req.data(), req.size()), kOk);
    // A Get VCP reply has 11 bytes: source, length, eight of payload and a checksum. Byte 9 is the
    // low byte of the current value, so 77 shows up there unchanged.
    Bytes reply(11);
    std::size_t received = 0;
    ASSERT_EQ(second->i2cRead(1, 0x37, reply.data(), reply.size(), &received), kOk);
    EXPECT_TRUE(test::validReply(reply));
    EXPECT_EQ(reply[9], 77);

    // One NoAnswer with value 0, added by the first client, is spent on the second client's next
    // read.
    ASSERT_EQ(first->addFault(1, {FaultKind::NoAnswer, 1, 0}), kOk);
    EXPECT_EQ(second->i2cRead(1, 0x37, reply.data(), reply.size(), &received), kErrNoAnswer);
    EXPECT_EQ(first->display(42, &d), kErrNoDisplay);
}

// One thread plays both clients, so the second one uses tryLockBus: waiting for a lock that this
// same thread holds through the first would leave nobody to release it.
TEST_F(Daemon, BusLocksAreExclusiveAcrossClients)
{
    auto first = client();
    auto second = client();
    ASSERT_TRUE(first && second);
    ASSERT_EQ(first->lockBus(1), kOk);
    EXPECT_EQ(second->tryLockBus(1), kErrBusy);
    ASSERT_EQ(first->unlockBus(1), kOk);
    EXPECT_EQ(second->tryLockBus(1), kOk);
    EXPECT_EQ(first->tryLockBus(1), kErrBusy);
    EXPECT_EQ(second->unlockBus(1), kOk);
    // A display the world lacks stays refused, also when asked again.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(first->lockBus(42), kErrNoDisplay) << round;
        EXPECT_EQ(first->tryLockBus(42), kErrNoDisplay) << round;
    }
}

TEST_F(Daemon, AClientThatDiesLetsGoOfItsLock)
{
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        auto access = DaemonClient::open(socket, nullptr);
        const char ok = access && access->lockBus(1) == kOk ? 'y' : 'n';
        [[maybe_unused]] const ssize_t n = ::write(ready[1], &ok, 1);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    // The parent has closed its own write end, so a child that dies before writing makes read
    // return 0 and the test fails instead of hanging.
    char ok = 0;
    ASSERT_EQ(::read(ready[0], &ok, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(ok, 'y');

    auto access = client();
    EXPECT_EQ(access->tryLockBus(1), kErrBusy);
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    // SIGKILL leaves the client no chance to unlock, so the lock can be free only because the
    // daemon let go of it when the connection closed. The waitpid before this makes sure that the
    // child has gone.
    EXPECT_EQ(access->tryLockBus(1), kOk);
    access->unlockBus(1);
}

TEST_F(Daemon, ASecondDaemonIsRefusedAndAStaleSocketIsReplaced)
{
    const pid_t second = spawnDaemon({"--world", kWorld, "--socket", socket}, dir + "/second.log");
    ASSERT_GT(second, 0);
    EXPECT_EQ(waitExit(second), 1);
    EXPECT_NE(readFile(dir + "/second.log").find("another dmr-sim is serving"), std::string::npos)
        << readFile(dir + "/second.log");

    // A daemon killed outright leaves its socket behind; the next one
    // starts, and a client of the old one carries on with it.
    auto access = client();
    ASSERT_TRUE(access);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    struct stat st{};
    ASSERT_EQ(::lstat(socket.c_str(), &st), 0);
    std::uint64_t generation = 0;
    // With no daemon the call fails, but the same access object must work again at the end of the
    // test without a new connect.
    EXPECT_EQ(access->generation(&generation), kErrIo);
    pid = start();
    ASSERT_GT(pid, 0);
    EXPECT_NE(readFile(dir + "/daemon.log").find("removed a stale socket"), std::string::npos);
    EXPECT_EQ(access->generation(&generation), kOk);
}

// Faults of three depths get three treatments: a readable request with bad contents is refused
// under its own id, a frame whose text is no usable JSON is answered with the reason, and a frame
// length beyond the limit ends the connection.
TEST_F(Daemon, BadRequestsAreRefusedAndTheDaemonKeepsServing)
{
    auto rawConnect = [&] {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socket.c_str());
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        return fd;
    };
    const int fd = rawConnect();
    // Address 200 is beyond the 7-bit I2C range, "zz" is not hexadecimal, -1 does not fit an
    // unsigned value, and the displayId "1" is a string. The unknown op comes with and without a
    // displayId, and both must give the same error text.
    const nlohmann::json requests[] = {
        {{"id", 1}, {"op", "i2cRead"}, {"displayId", 1}, {"address", 200}, {"length", 5}},
        {{"id", 2}, {"op", "i2cRead"}, {"displayId", 1}, {"address", 0x37}, {"length", 4096}},
        {{"id", 3}, {"op", "i2cWrite"}, {"displayId", 1}, {"address", 0x37}, {"data", "zz"}},
        {{"id", 4}, {"op", "setVcp"}, {"displayId", 1}, {"code", 0x10}, {"current", -1}},
        {{"id", 5}, {"op", "display"}, {"displayId", "1"}},
        {{"id", 6}, {"op", "addFault"}, {"displayId", 1}, {"fault", {{"kind", "fire"}}}},
        {{"id", 7}, {"op", "launchMissiles"}},
        {{"id", 8}},
        {{"id", 10}, {"op", "launchMissiles"}, {"displayId", 1}},
        {{"id", 11}, {"op", "usbControl"}, {"handle", {{"key", 0}, {"session", 1}}}, {"setup", "4002"}},
        {{"id", 12}, {"op", "usbMemory"}, {"key", 0}, {"part", "flash"}, {"address", 0}, {"length", 1}},
    };
    for (const nlohmann::json& request : requests) {
        const bool sent = FrameIo::send(fd, request);
        EXPECT_TRUE(sent);
        if (!sent)
            continue;
        nlohmann::json reply;
        const bool received = FrameIo::receive(fd, FrameIo::kMaxReply, &reply);
        EXPECT_TRUE(received) << request.dump();
        if (!received)
            continue;
        EXPECT_EQ(reply["rc"], kErrBadArgument) << request.dump();
        EXPECT_EQ(reply["id"], request["id"]);
        EXPECT_TRUE(reply["error"].is_string());
        // value() covers the request with no op: operator[] on a const object must not be given a
        // missing key.
        if (request.value("op", "") == "launchMissiles") {
            EXPECT_EQ(reply["error"], "unknown op \"launchMissiles\"");
        }
    }
    // A frame that claims more than a request may hold ends the connection.
    const unsigned char huge[4] = {0x7F, 0xFF, 0xFF, 0xFF};
    // The length comes first, in four bytes with the highest first: this claims 2147483647 bytes
    // and sends none of them. The daemon has to decide on the length alone.
    ASSERT_EQ(::send(fd, huge, sizeof huge, MSG_NOSIGNAL), 4);
    char byte;
    EXPECT_EQ(::recv(fd, &byte, 1, 0), 0);
    ::close(fd);

    // A whole frame that cannot be read as a request is answered with why,
    // and the connection goes on: text that is not JSON, and JSON nested
    // deeper than anything recursive should be handed.
    const int garbage = rawConnect();
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    const std::pair<std::string, std::string> unreadable[] = {
        {"hello", "not valid JSON"},
        {"[1]", "not a JSON object"},
        {"{\"op\": " + deep + "}", "nested deeper than 256 levels"},
    };
    for (const auto& [text, why] : unreadable) {
        // FrameIo::send takes JSON, so these frames are built by hand. For "hello" the prefix is
        // 00 00 00 05; the nested text has 200008 bytes, which gives 00 03 0D 48.
        const auto n = static_cast<std::uint32_t>(text.size());
        std::string frame{static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                          static_cast<char>(n)};
        frame += text;
        const auto result = ::send(garbage, frame.data(), frame.size(), MSG_NOSIGNAL);
        EXPECT_EQ(result, static_cast<ssize_t>(frame.size()));
        if (result != static_cast<ssize_t>(frame.size()))
            continue;
        nlohmann::json reply;
        const bool received = FrameIo::receive(garbage, FrameIo::kMaxReply, &reply);
        EXPECT_TRUE(received) << why;
        if (!received)
            continue;
        EXPECT_EQ(reply["rc"], kErrBadArgument);
        EXPECT_EQ(reply["error"], why);
    }
    ASSERT_TRUE(FrameIo::send(garbage, {{"id", 9}, {"op", "generation"}}));
    nlohmann::json answer;
    ASSERT_TRUE(FrameIo::receive(garbage, FrameIo::kMaxReply, &answer));
    EXPECT_EQ(answer["rc"], kOk);
    ::close(garbage);

    auto access = client();
    ASSERT_TRUE(access);
    std::uint64_t generation = 0;
    EXPECT_EQ(access->generation(&generation), kOk);
}

// No --socket is given, so the daemon has to work the path out from XDG_RUNTIME_DIR. spawnDaemon
// drops the inherited value of that variable first, so the entry passed here is the one that
// counts.
TEST(DaemonStart, DefaultSocketFolderIsPrivate)
{
    std::string tmpl = (std::filesystem::temp_directory_path() / "dmrsim-run.XXXXXX").string();
    ASSERT_TRUE(::mkdtemp(tmpl.data()));
    const std::string runtime = tmpl;
    const pid_t pid = spawnDaemon({"--world", kWorld}, runtime + "/daemon.log", {"XDG_RUNTIME_DIR=" + runtime});
    ASSERT_GT(pid, 0);
    const std::string socket = runtime + "/dismora/sim.sock";
    bool up = false;
    for (int i = 0; i < 1000 && !up; ++i) {
        up = DaemonClient::open(socket, nullptr) != nullptr;
        if (!up)
            dmr::clock().sleepMs(10);
    }
    EXPECT_TRUE(up) << readFile(runtime + "/daemon.log");
    struct stat st{};
    ASSERT_EQ(::stat((runtime + "/dismora").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(socket.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0077, 0u) << "only the user may connect";
    ::kill(pid, SIGINT);
    EXPECT_EQ(waitExit(pid), 0);
    std::system(("rm -rf '" + runtime + "'").c_str());
}

TEST(DaemonStart, BadWorldFileEndsWithItsMessage)
{
    std::string tmpl = (std::filesystem::temp_directory_path() / "dmrsim-bad.XXXXXX").string();
    ASSERT_TRUE(::mkdtemp(tmpl.data()));
    const std::string dir = tmpl;
    {
        // The stream is a temporary, so the file is written and closed at the end of this
        // statement, before the daemon reads it.
        std::ofstream(dir + "/world.json") << R"({"road": "usb"})";
    }
    const pid_t pid =
        spawnDaemon({"--world", dir + "/world.json", "--socket", dir + "/sim.sock"}, dir + "/daemon.log");
    ASSERT_GT(pid, 0);
    EXPECT_EQ(waitExit(pid), 1);
    EXPECT_NE(readFile(dir + "/daemon.log").find("road: expected"), std::string::npos);
    std::system(("rm -rf '" + dir + "'").c_str());
}

// SOCK_CLOEXEC keeps the descriptor out of a daemon spawned later, which would otherwise hold the
// connection open after the test closes it.
int rawConnect(const std::string& path)
{
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    return fd;
}

TEST_F(Daemon, SilentClientsDoNotLockOtherClientsOut)
{
    std::vector<int> silent;
    for (int i = 0; i < 300; ++i)
        silent.push_back(rawConnect(socket));
    std::string error;
    auto access = DaemonClient::open(socket, &error);
    ASSERT_TRUE(access) << error;
    std::uint64_t generation = 0;
    EXPECT_EQ(access->generation(&generation), kOk);
    for (int fd : silent)
        ::close(fd);
}

TEST_F(Daemon, AWatcherThatStopsReadingIsDroppedAndChangesComplete)
{
    const int stalled = rawConnect(socket);
    ASSERT_TRUE(FrameIo::send(stalled, {{"id", 1}, {"op", "watch"}}));
    nlohmann::json answer;
    ASSERT_TRUE(FrameIo::receive(stalled, FrameIo::kMaxReply, &answer));
    ASSERT_EQ(answer["rc"], kOk);

    auto access = client();
    ASSERT_TRUE(access);
    // Going between 90 and 0 makes each call differ from the one before. Each must still return
    // kOk although the stalled watcher reads none of the notices.
    for (int i = 0; i < 3000; ++i)
        ASSERT_EQ(access->setRotation(1, i % 2 == 0 ? 90 : 0), kOk) << i;

    // What the watcher was sent before it fell behind is still there to
    // read, then its connection ends.
    char buffer[4096];
    ssize_t n;
    // The loop drains what was delivered. It ends with 0 when the daemon has closed the
    // connection; for a watcher that was still connected recv would block here.
    while ((n = ::recv(stalled, buffer, sizeof buffer, 0)) > 0) {
    }
    EXPECT_EQ(n, 0);
    ::close(stalled);
}

TEST_F(Daemon, SigtermEndsTheDaemonDuringALongDelay)
{
    // A daemon that logs each wait it takes: the default world's bus takes
    // no time, so its first wait is the monitor's delay under way.
    const std::string log = dir + "/daemon.log";
    ::kill(pid, SIGTERM);
    const int ended = waitExit(pid);
    // The pid is cleared before the check, so that a failure does not let TearDown signal a
    // process that has already been reaped.
    pid = -1;
    ASSERT_EQ(ended, 0) << readFile(log);
    pid = start({"DISMORA_LOG_WAITS=1"});
    ASSERT_GT(pid, 0);
    auto access = client();
    ASSERT_TRUE(access);
    // A count of -1 keeps the fault in force, and 60000 ms is far longer than the 10 s that
    // waitExit allows, so exit code 0 proves that the delay was cut short.
    ASSERT_EQ(access->addFault(1, Fault{FaultKind::Delay, -1, 60000}), kOk);
    // The search starts at the log's present end, so waits logged during start-up do not count.
    const std::size_t before = readFile(log).size();
    // A raw connection lets the test send the read and go on; a client's i2cRead would hold this
    // thread until the delay was over.
    const int reader = rawConnect(socket);
    ASSERT_TRUE(FrameIo::send(reader, {{"id", 1}, {"op", "i2cRead"}, {"displayId", 1}, {"address", 0x37},
                                       {"length", 11}}));
    const auto inDelay = [&] { return readFile(log).find("waits[", before) != std::string::npos; };
    for (int i = 0; i < 1000 && !inDelay(); ++i)
        dmr::clock().sleepMs(10);
    ASSERT_TRUE(inDelay()) << "the read never began its delay: " << readFile(log);
    ::kill(pid, SIGTERM);
    EXPECT_EQ(waitExit(pid), 0) << readFile(log);
    pid = -1;
    ::close(reader);
}

}  // namespace
}  // namespace dmrsim
