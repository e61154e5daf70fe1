// The contract as the engine and the SDK use it, against a virtual world in
// this process.
#include "Corbisel/Corbisel.h"

#include "ExclusiveUse.h"
#include "VirtualWorld.h"
#include "platform/core/tests/TempTree.h"
#include "sim/SimServer.h"
#include "sim/tests/NoWorld.h"
#include "util/Clock.h"

#include <gtest/gtest.h>

#include <thread>

using namespace Corbisel;
using vworld::Bytes;

namespace {

// The backend is chosen once per process, before the first manager exists.
const bool kSimBackend = ::setenv("DISMORA_BACKEND", "sim", 1) == 0;

// Asks the library for an interface and returns what it stored, with the result code in rc if
// wanted. T must be the interface that belongs to the id, because the cast from void* checks
// nothing.
template <typename T>
T* query(int id, int* rc = nullptr)
{
    // Starts as a non-null marker, so a null result proves that QueryInterface cleared the pointer
    // on failure and did not just leave it alone.
    void* out = reinterpret_cast<void*>(0x1);
    const int result = QueryInterface(id, &out);
    if (rc)
        *rc = result;
    return static_cast<T*>(out);
}

// Gives each test a virtual world of its own, reached without a socket. The display manager,
// however, is shared by the whole process, so a test must release it down to 0 or the next one
// would start with a manager already initialised.
class SimContract : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(kSimBackend);
        // Must come before the manager is initialised, which is when the backend looks for a
        // world.
        dmrsim::installInProcess(world);
    }
    void TearDown() override { dmrsim::installInProcess(nullptr); }

    // A manager initialised for `id`, and that display as id 1 gives it.
    void open(unsigned id, bool usbMode = false)
    {
        manager = query<IDisplayManager>(kDisplayManagerId);
        ASSERT_NE(manager, nullptr);
        ASSERT_EQ(manager->Initialize(id, usbMode), kResultOk);
        int rc = -1;
        display = query<IDisplay>(kActiveDisplayId, &rc);
        ASSERT_EQ(rc, kResultOk);
        ASSERT_NE(display, nullptr);
    }
    // Undoes open(). The expected count of 0 also catches a reference leaked by the test itself,
    // since the manager is not fresh again until its last one is gone.
    void close()
    {
        // Each pointer is checked because open() may have stopped before setting it.
        if (display)
            display->Release();
        if (manager) {
            manager->UnInitialize();
            EXPECT_EQ(manager->Release(), 0u);
        }
        display = nullptr;
        manager = nullptr;
    }

    // One DDC/CI exchange as the engine does it: lock, write, read, unlock.
    int exchange(const Bytes& frame, Bytes* reply, byte length = 11, byte* received = nullptr)
    {
        // Cleared first, so no byte of an earlier reply can pass for part of this one. The default
        // length of 11 is a full feature reply: two header bytes, eight data bytes and the
        // checksum.
        reply->assign(length, 0);
        byte got = 0;
        display->Lock();
        int rc = display->Write(kDdcCiAddress, frame.data(), static_cast<byte>(frame.size()), 0);
        if (rc == kResultOk)
            rc = display->Read(kDdcCiAddress, reply->data(), length, 0, &got);
        // Reached after a failed write as well, so a NAK does not leave the bus locked for the
        // next exchange.
        display->Unlock();
        if (received)
            *received = got;
        // The write's error if it failed, otherwise the read's result. After a failed write
        // nothing is read and received gets 0.
        return rc;
    }

    std::shared_ptr<dmrsim::World> world = vworld::makeWorld();
    IDisplayManager* manager = nullptr;
    IDisplay* display = nullptr;
};

TEST_F(SimContract, AgentStartUpSequenceAndOneExchange)
{
    // The SDK's single-display start-up, in the order it calls.
    IDisplayManager* dm = query<IDisplayManager>(kDisplayManagerId);
    ASSERT_NE(dm, nullptr);
    ASSERT_EQ(dm->Initialize(vworld::kMonitorId, false), kResultOk);
    int rc = -1;
    // Asked for before SetActiveDisplay: the id given to Initialize already makes that display the
    // active one.
    IDisplayInfo* activeInfo = query<IDisplayInfo>(kActiveDisplayInfoId, &rc);
    ASSERT_EQ(rc, kResultOk);
    unsigned count = 0;
    ASSERT_EQ(dm->EnumerateDisplayDevices(&count), kResultOk);
    EXPECT_EQ(count, 2u);
    IDisplay* d = dm->GetDisplay(vworld::kMonitorId);
    ASSERT_NE(d, nullptr);
    IDisplayInfo* info = d->GetDisplayInfo();
    ASSERT_NE(info, nullptr);
    unsigned id = 0;
    ASSERT_EQ(info->GetDisplayID(&id), kResultOk);
    EXPECT_EQ(id, vworld::kMonitorId);
    ASSERT_EQ(dm->SetActiveDisplay(id), kResultOk);
    byte edid[128] = {};
    ASSERT_EQ(info->GetEDID(edid), kResultOk);
    const std::vector<std::uint8_t> expected = edidNamed("DELL U2413");
    EXPECT_TRUE(std::equal(edid, edid + 128, expected.begin()));
    int type = -1;
    ASSERT_EQ(activeInfo->GetDeviceType(&type), kResultOk);
    EXPECT_EQ(type, kDeviceTypeExternal);
    byte edid2[128] = {};
    ASSERT_EQ(activeInfo->GetEDID(edid2), kResultOk);
    // Two ways to the same display, by id through the manager and as the active display's info,
    // must give the same bytes.
    EXPECT_TRUE(std::equal(edid, edid + 128, edid2));
    IDisplayManager* again = query<IDisplayManager>(kDisplayManagerId);
    EXPECT_EQ(again, dm) << "id 0 asked twice reaches the same manager";
    int adapter = -1;
    ASSERT_EQ(again->GetAdapterID(&adapter), kResultOk);
    EXPECT_EQ(adapter, kNativeAdapterId);
    // Gives back only the reference taken by the second query, so dm stays usable.
    EXPECT_EQ(again->Release(), 1u);

    // The engine's display, then one Get VCP Feature exchange under the lock.
    display = query<IDisplay>(kActiveDisplayId, &rc);
    ASSERT_EQ(rc, kResultOk);
    // The query for the active display gives the very object GetDisplay returned, so both callers
    // share its lock and state.
    EXPECT_EQ(display, d);
    Bytes reply;
    ASSERT_EQ(exchange(vworld::request({0x01, 0x10}), &reply), kResultOk);
    EXPECT_TRUE(vworld::validReply(reply));
    // 0x02 marks a feature reply, and byte 4 repeats the feature code asked for, which ties the
    // answer to the request.
    EXPECT_EQ(reply[2], 0x02);
    EXPECT_EQ(reply[4], 0x10);

    // Shut-down, in the SDK's order.
    EXPECT_EQ(display->Release(), 1u);
    display = nullptr;
    // Only pointers obtained from query are released in this test; d and info, which came from
    // other objects, are not.
    EXPECT_EQ(activeInfo->Release(), 1u);
    EXPECT_EQ(dm->UnInitialize(), kResultOk);
    EXPECT_EQ(dm->Release(), 0u);
    EXPECT_EQ(query<IDisplay>(kActiveDisplayId, &rc), nullptr);
    // With the manager gone, the active display can no longer be asked for; the query does not
    // create a manager of its own.
    EXPECT_EQ(rc, kErrNotInitialized);
}

// The demonstration: raw DDC/CI frames to the virtual monitor through the
// library, the request written exactly as 51 82 01 10 AC to 0x37.
TEST_F(SimContract, GetVcpFeatureOfBrightnessGetsAValidReply)
{
    open(vworld::kMonitorId);
    const Bytes getBrightness = {0x51, 0x82, 0x01, 0x10, 0xAC};
    // Ties the hand-written frame to the helper the other tests use. The helper adds the source
    // byte 0x51, the length 0x80 | 2 and the checksum: 6E^51^82^01^10 = AC.
    ASSERT_EQ(getBrightness, vworld::request({0x01, 0x10}));
    Bytes reply;
    byte received = 0;
    ASSERT_EQ(exchange(getBrightness, &reply, 11, &received), kResultOk);
    EXPECT_EQ(received, 11);
    EXPECT_TRUE(vworld::validReply(reply));
    // 6E 88 02 00 10 type max(2) current(2) chk
    EXPECT_EQ(reply[0], 0x6E);
    // 0x80 plus the number of data bytes, here 8. With two header bytes and the checksum that
    // makes the 11 received.
    EXPECT_EQ(reply[1], 0x88);
    EXPECT_EQ(reply[3], 0x00);
    // Values come high byte first: 00 64 is 100 and, in the next line, 00 32 is 50.
    EXPECT_EQ(reply[6] << 8 | reply[7], 100);
    EXPECT_EQ(reply[8] << 8 | reply[9], 50);

    // Looks at the exchange from the monitor's side: the first frame recorded there must be the
    // one written, unchanged.
    const std::vector<dmrsim::FrameRecord> log = world->responder(vworld::kMonitorId)->log();
    ASSERT_FALSE(log.empty());
    EXPECT_TRUE(log.front().write);
    EXPECT_EQ(log.front().address, kDdcCiAddress);
    EXPECT_EQ(log.front().bytes, getBrightness);

    // Set VCP Feature reaches the monitor's table.
    ASSERT_EQ(display->Write(kDdcCiAddress, vworld::request({0x03, 0x10, 0x00, 0x2A}).data(), 7, 0), kResultOk);
    // Checked in the world directly rather than by another exchange, so the write is proved
    // without relying on the read path.
    dmrsim::VcpValue value;
    ASSERT_EQ(world->vcp(vworld::kMonitorId, 0x10, &value), dmrsim::kOk);
    EXPECT_EQ(value.current, 0x2A);
    close();
}

// Shows which faults surface as a result code and which do not. Only a missing answer and a NAK
// fail the call; a damaged or unexpected reply comes back with kResultOk, so the caller must check
// the bytes.
TEST_F(SimContract, EveryInjectedFaultShowsThroughTheContract)
{
    struct Case {
        const char* name;
        dmrsim::Fault fault;
        int rc;                                   // of the exchange
        // Left empty for the two cases that fail the call, where there is no reply to look at.
        std::function<void(const Bytes&)> check;  // of the reply bytes
    };
    // Lets the delay case run without really waiting, and lets it measure the delay.
    auto clock = std::make_shared<dmr::ManualClock>();
    dmr::ScopedClock scoped(clock);
    // The delay case compares the clock's total since the start of the test, so any case placed
    // before it must not sleep. The wrong opcode keeps a valid checksum, so only a look at byte 2
    // reveals it. The garbage length 0xBF claims 63 data bytes (0xBF & 0x7F) in a read of 11.
    const Case cases[] = {
        {"read error", {dmrsim::FaultKind::NoAnswer, 1, 0}, kErrNoReply, nullptr},
        {"NAK", {dmrsim::FaultKind::WriteNak, 1, 0}, kErrNoAcknowledge, nullptr},
        {"bad checksum", {dmrsim::FaultKind::BadChecksum, 1, 0}, kResultOk,
         [](const Bytes& r) { EXPECT_FALSE(vworld::validReply(r)); EXPECT_EQ(r[1], 0x88); }},
        {"null message", {dmrsim::FaultKind::NullMessage, 1, 0}, kResultOk,
         [](const Bytes& r) { EXPECT_EQ(Bytes(r.begin(), r.begin() + 3), (Bytes{0x6E, 0x80, 0xBE})); }},
        {"garbage length", {dmrsim::FaultKind::BadLength, 1, 0xBF}, kResultOk,
         [](const Bytes& r) { EXPECT_EQ(r[1], 0xBF); EXPECT_FALSE(vworld::validReply(r)); }},
        {"wrong opcode", {dmrsim::FaultKind::WrongOpcode, 1, 0xE3}, kResultOk,
         [](const Bytes& r) { EXPECT_EQ(r[2], 0xE3); EXPECT_TRUE(vworld::validReply(r)); }},
        {"delay", {dmrsim::FaultKind::Delay, 1, 250}, kResultOk,
         [&](const Bytes& r) { EXPECT_TRUE(vworld::validReply(r)); EXPECT_EQ(clock->slept(), std::chrono::milliseconds(250)); }},
    };
    open(vworld::kMonitorId);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = world->addFault(vworld::kMonitorId, c.fault);
        EXPECT_EQ(result, dmrsim::kOk);
        // Skips the case, since without its fault the checks below would only test an ordinary
        // exchange.
        if (result != dmrsim::kOk)
            continue;
        Bytes reply;
        EXPECT_EQ(exchange(vworld::request({0x01, 0x10}), &reply), c.rc);
        if (c.check)
            c.check(reply);
        // Removes the fault even if the exchange did not use it up, so that one failing case
        // cannot spill into the next.
        world->clearFaults(vworld::kMonitorId);
        // The fault is spent: the next exchange is clean again.
        const auto exchanged = exchange(vworld::request({0x01, 0x10}), &reply);
        EXPECT_EQ(exchanged, kResultOk);
        if (exchanged != kResultOk)
            continue;
        EXPECT_TRUE(vworld::validReply(reply));
    }
    close();
}

// Behind the USB adapter a write is answered by a short acknowledge packet, which the library
// hands over as it is. The caller has to read it and look at its status byte.
TEST_F(SimContract, UsbAdapterAcknowledgePacketsPassThrough)
{
    open(vworld::kUsbMonitorId);
    int adapter = -1;
    ASSERT_EQ(manager->GetAdapterID(&adapter), kResultOk);
    EXPECT_EQ(adapter, kUsbAdapterId);

    Bytes reply;
    byte received = 0;
    const Bytes setBrightness = vworld::request({0x03, 0x10, 0x00, 0x20});
    // Reads 5 bytes after a set command: the monitor sends no reply to it, so what arrives is the
    // adapter's packet.
    ASSERT_EQ(exchange(setBrightness, &reply, 5, &received), kResultOk);
    EXPECT_EQ(received, kAdapterAckLength);
    EXPECT_EQ(reply[2], 0x00) << "acknowledged";

    world->addFault(vworld::kUsbMonitorId, {dmrsim::FaultKind::AdapterNak, 1, 0});
    // The refusal is told only inside the packet. The exchange still returns kResultOk and the
    // packet has its usual length, so the result code alone does not show it.
    ASSERT_EQ(exchange(setBrightness, &reply, 5, &received), kResultOk);
    EXPECT_EQ(received, kAdapterAckLength);
    EXPECT_NE(reply[2], 0x00) << "refused";

    // A full reply from behind the adapter carries its own length.
    ASSERT_EQ(exchange(vworld::request({0x01, 0x10}), &reply, 11, &received), kResultOk);
    EXPECT_EQ(received, 11);
    EXPECT_TRUE(vworld::validReply(reply));
    close();
}

TEST_F(SimContract, UsbModeKnowsMonitorsByTheirSerialPortNumber)
{
    // In USB mode the id is a port number, not the display id used for the same kind of monitor in
    // the test above.
    open(vworld::kUsbPort, true);
    EXPECT_TRUE(manager->IsUSBMode());
    unsigned count = 0;
    ASSERT_EQ(manager->EnumerateDisplayDevices(&count), kResultOk);
    // One, where the native start-up above counts two: only the monitor on the serial port is
    // listed.
    EXPECT_EQ(count, 1u);
    unsigned id = 0;
    int adapter = -1;
    display->GetDisplayInfo()->GetDisplayID(&id);
    display->GetDisplayInfo()->GetAdapterID(&adapter);
    EXPECT_EQ(id, vworld::kUsbPort);
    EXPECT_EQ(adapter, kUsbAdapterId);
    Bytes reply;
    ASSERT_EQ(exchange(vworld::request({0x01, 0x12}), &reply), kResultOk);
    EXPECT_TRUE(vworld::validReply(reply));
    // The low byte of the current value, which for feature 0x12 differs from the brightness of 50
    // read elsewhere, so a mixed-up feature would show.
    EXPECT_EQ(reply[9], 70);
    close();
}

TEST_F(SimContract, DisplayManagerIsSharedAndCounted)
{
    int rc = -1;
    IDisplayManager* a = query<IDisplayManager>(kDisplayManagerId);
    IDisplayManager* b = query<IDisplayManager>(kDisplayManagerId);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    // Two queries and one AddRef make 3. The releases below take it to 2, to 1 and finally to 0.
    EXPECT_EQ(a->AddRef(), 3u);
    EXPECT_EQ(a->Release(), 2u);
    ASSERT_EQ(a->Initialize(vworld::kMonitorId, false), kResultOk);
    EXPECT_EQ(b->Release(), 1u);
    IDisplay* d = query<IDisplay>(kActiveDisplayId, &rc);
    ASSERT_EQ(rc, kResultOk);
    // Reaches 0 although d is still held: a display keeps no counted reference to its manager.
    EXPECT_EQ(a->Release(), 0u);

    // The display handed out survives the manager and still reaches the monitor.
    Bytes reply(11);
    const Bytes frame = vworld::request({0x01, 0x10});
    EXPECT_EQ(d->Write(kDdcCiAddress, frame.data(), 5, 0), kResultOk);
    // The received count is optional; a null pointer for it is accepted.
    EXPECT_EQ(d->Read(kDdcCiAddress, reply.data(), 11, 0, nullptr), kResultOk);
    EXPECT_TRUE(vworld::validReply(reply));
    // The manager's own hold ended with the manager, so the reference from the query was the last.
    EXPECT_EQ(d->Release(), 0u);

    // A new request after the last release makes a fresh, uninitialised manager.
    IDisplayManager* fresh = query<IDisplayManager>(kDisplayManagerId);
    unsigned count = 0;
    EXPECT_EQ(fresh->EnumerateDisplayDevices(&count), kErrNotInitialized);
    EXPECT_EQ(fresh->Release(), 0u);
}

TEST_F(SimContract, QueryInterfaceRefusesWhatItCannotGive)
{
    int rc = -1;
    // Called directly because the query helper always passes a valid output pointer.
    EXPECT_EQ(QueryInterface(kDisplayManagerId, nullptr), kErrInvalidArgument);
    EXPECT_EQ(query<void>(3, &rc), nullptr);
    EXPECT_EQ(rc, kErrNoInterface);
    // No manager exists at this point; the next step repeats the request with one that exists but
    // is not initialised. Both give the same error.
    EXPECT_EQ(query<IDisplay>(kActiveDisplayId, &rc), nullptr);
    EXPECT_EQ(rc, kErrNotInitialized);

    IDisplayManager* dm = query<IDisplayManager>(kDisplayManagerId);
    EXPECT_EQ(query<IDisplayInfo>(kActiveDisplayInfoId, &rc), nullptr);
    EXPECT_EQ(rc, kErrNotInitialized) << "a manager that is not initialised";
    // Initialising with an id that matches no display succeeds. The mistake shows only when the
    // active display is asked for, and then as kErrNoDisplay, not kErrNotInitialized.
    ASSERT_EQ(dm->Initialize(424242, false), kResultOk);
    EXPECT_EQ(query<IDisplay>(kActiveDisplayId, &rc), nullptr);
    EXPECT_EQ(rc, kErrNoDisplay);
    EXPECT_EQ(query<IDisplayInfo>(kActiveDisplayInfoId, &rc), nullptr);
    EXPECT_EQ(rc, kErrNoDisplay);
    EXPECT_EQ(dm->Release(), 0u);
}

TEST_F(SimContract, AnUnpluggedDisplayLeavesTheListAndItsBus)
{
    open(vworld::kMonitorId);
    // Happens after open(), and the manager is not initialised again, so the calls below must
    // notice the change by themselves.
    ASSERT_EQ(world->setConnected(vworld::kMonitorId, false), dmrsim::kOk);
    unsigned count = 0;
    ASSERT_EQ(manager->EnumerateDisplayDevices(&count), kResultOk);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(manager->GetDisplay(vworld::kMonitorId), nullptr);
    EXPECT_EQ(manager->GetActiveDisplay(), nullptr);
    const Bytes frame = vworld::request({0x01, 0x10});
    // The pointer held since before stays valid to call, but its transfers report that the display
    // is gone. It still has to be released, which close() does.
    EXPECT_EQ(display->Write(kDdcCiAddress, frame.data(), 5, 0), kErrNoDisplay);
    close();
}

TEST_F(SimContract, LockKeepsOtherThreadsOffTheBus)
{
    open(vworld::kMonitorId);
    IDisplay* d = display;
    auto lock = [d] { return d->Lock(); };
    auto unlock = [d] { return d->Unlock(); };
    // Three threads use the same display object and must never be inside the lock together.
    EXPECT_FALSE(threadsOverlap({lock, lock, lock}, {unlock, unlock, unlock}));

    // The threads left the lock balanced, so nobody holds it now and a further unlock is refused.
    EXPECT_EQ(d->Unlock(), kErrNotLocked);
    ASSERT_EQ(d->Lock(), kResultOk);
    ASSERT_EQ(d->Lock(), kResultOk) << "re-entrant on the holder";
    // Starts as kResultOk so that the expected error can come only from the other thread's call.
    // Joining at once makes the value ready to read.
    int foreign = kResultOk;
    std::thread([&] { foreign = d->Unlock(); }).join();
    EXPECT_EQ(foreign, kErrNotLocked);
    // Two locks need two unlocks. Both succeed, so the refused attempt from the other thread did
    // not lower the depth.
    EXPECT_EQ(d->Unlock(), kResultOk);
    EXPECT_EQ(d->Unlock(), kResultOk);
    close();
}

// Uses no fixture, so no world is installed in the process and the backend has to try the socket,
// whose path does not exist.
TEST(SimContractNoWorld, InitializeFailsSayingHowToStartAWorld)
{
    ASSERT_TRUE(kSimBackend);
    TempTree tree;
    tree.setEnv("DISMORA_SIM_SOCKET", tree.path("absent.sock").c_str());
    IDisplayManager* dm = query<IDisplayManager>(kDisplayManagerId);
    ::testing::internal::CaptureStderr();
    // Standard error is captured only around this call, because that is where the advice on
    // starting a world must appear.
    EXPECT_EQ(dm->Initialize(1, false), kErrBackendUnavailable);
    dmrsim::test::expectHowToStartAWorld(::testing::internal::GetCapturedStderr(), "display access",
                                         tree.path("absent.sock"));
    char name[8];
    EXPECT_EQ(dm->GetBackendName(name, sizeof name), kErrNotInitialized);
    // Needed even though initialising failed: the manager exists and would otherwise be handed to
    // the next test.
    EXPECT_EQ(dm->Release(), 0u);
}

// Two processes on one world served by the daemon: each takes the bus 20
// times and writes a bracket pair into a shared journal while it holds it.
TEST(SimContractDaemon, LockKeepsOtherProcessesOffTheBus)
{
    ASSERT_TRUE(kSimBackend);
    TempTree tree;
    const std::string socket = tree.path("run/sim.sock");
    tree.setEnv("DISMORA_SIM_SOCKET", socket.c_str());
    dmrsim::SimServer server(vworld::makeWorld(), socket);
    std::string error;
    // The server must have started before the processes are launched, or their Initialize could
    // find no world.
    ASSERT_EQ(server.start(&error), dmrsim::kOk) << error;
    std::thread serving([&] { server.run(); });

    const std::string journal = tree.path("journal");
    // Each process asks for its own manager, so an in-process lock could not keep them apart; the
    // order has to come from the world behind the socket.
    const bool tookTurns = processesTakeTurns(journal, [&](char open, char close) {
        IDisplayManager* dm = query<IDisplayManager>(kDisplayManagerId);
        bool ok = dm->Initialize(vworld::kMonitorId, false) == kResultOk;
        IDisplay* d = dm->GetDisplay(vworld::kMonitorId);
        for (int i = 0; ok && d && i < 20; ++i) {
            ok = d->Lock() == kResultOk;
            // Written between lock and unlock, so a pair from the other process inside this one
            // would mean that both held the bus.
            markTurn(journal, open, close);
            // Unlocks even if the lock failed, and keeps that earlier failure: a successful unlock
            // cannot turn ok back to true.
            ok = d->Unlock() == kResultOk && ok;
        }
        dm->UnInitialize();
        dm->Release();
        return ok && d;
    });
    // Stopping makes run() return so the thread can be joined. The verdict is checked only
    // afterwards, when no thread is left running.
    server.stop();
    serving.join();
    EXPECT_TRUE(tookTurns);
}

}  // namespace
