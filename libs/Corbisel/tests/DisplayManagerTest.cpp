/*
 * Tests DisplayManager against a backend whose displays, result and exceptions the test controls
 * through a shared Scene. The fixture passes the manager a factory that makes such a backend, and
 * a test changes the scene and enumerates again to play a monitor being swapped or unplugged. The
 * checks cover the order of calls, the lifetime and reference counts of the objects handed out,
 * outputs that are too small, and failures passed on from the backend.
 */
#include "libs/Corbisel/src/DisplayManager.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace Corbisel;

namespace {

// A bus that accepts every write and counts them.
class CountingChannel final : public BusChannel {
public:
    // The comma operator counts the write first and then yields kResultOk as the return value.
    int write(std::uint8_t, const std::uint8_t*, std::size_t) override { return ++writes, kResultOk; }
    int read(std::uint8_t, std::uint8_t*, std::size_t, std::size_t* received) override
    {
        *received = 0;
        return kErrNoReply;
    }
    int lock() override { return kResultOk; }
    int unlock() override { return kResultOk; }
    void awaitReply(int) override {}
    int writes = 0;
};

// Displays as a test arranges them; enumerate() shows the current list.
struct Scene {
    std::vector<DisplayRecord> displays;
    std::vector<DisplayRecord> usbDisplays;
    // Returned by enumerate() after it has filled the list, so a failure can come together with
    // displays.
    int result = kResultOk;
    bool throws = false;
};

// Holds the same Scene as the fixture, so a change made by a test shows at the next enumerate()
// without a new backend.
class SceneBackend final : public DeviceBackend {
public:
    explicit SceneBackend(std::shared_ptr<Scene> scene)
        : m_scene(std::move(scene))
    {
    }
    const char* name() const override { return "scene"; }
    int enumerate(bool usbMode, std::vector<DisplayRecord>* out) override
    {
        if (m_scene->throws)
            throw std::runtime_error("backend failure");
        *out = usbMode ? m_scene->usbDisplays : m_scene->displays;
        return m_scene->result;
    }

private:
    std::shared_ptr<Scene> m_scene;
};

DisplayRecord record(unsigned id, const std::string& name, int adapter = kNativeAdapterId)
{
    DisplayRecord r;
    r.id = id;
    r.name = name;
    r.adapterId = adapter;
    // The EDID is the ID repeated 128 times, so record(2, ...) made twice describes the same
    // monitor while different small IDs give different EDIDs. The channel is new on each call.
    r.edid = std::vector<byte>(128, static_cast<byte>(id));
    r.channel = std::make_shared<CountingChannel>();
    return r;
}

class DisplayManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        scene->displays = {record(1, "first"), record(2, "second"), record(3, "third")};
        scene->usbDisplays = {record(17, "behind the adapter", kUsbAdapterId)};
        // The factory captures the fixture and counts its runs, which lets a test see when the
        // manager asks for a new backend.
        manager = DisplayManager::create([this](std::unique_ptr<DeviceBackend>* out) {
            ++backendsMade;
            *out = std::make_unique<SceneBackend>(scene);
            return kResultOk;
        });
    }
    void TearDown() override
    {
        // A test that gives up the last reference itself sets manager to null, so that it is not
        // released twice.
        if (manager)
            manager->Release();
    }

    std::shared_ptr<Scene> scene = std::make_shared<Scene>();
    DisplayManager* manager = nullptr;
    int backendsMade = 0;
};

// Calls that return a code answer kErrNotInitialized, while the getters that return a pointer
// answer null and IsUSBMode() answers false.
TEST_F(DisplayManagerTest, EveryOperationBeforeInitializeSaysNotInitialized)
{
    unsigned count = 0;
    int adapter = 0;
    unsigned ids[4];
    char name[8];
    EXPECT_EQ(manager->EnumerateDisplayDevices(&count), kErrNotInitialized);
    EXPECT_EQ(manager->GetAdapterID(&adapter), kErrNotInitialized);
    EXPECT_EQ(manager->GetDisplayIDs(ids, 4, &count), kErrNotInitialized);
    EXPECT_EQ(manager->GetBackendName(name, sizeof name), kErrNotInitialized);
    EXPECT_EQ(manager->SetActiveDisplay(1), kErrNotInitialized);
    EXPECT_EQ(manager->UnInitialize(), kErrNotInitialized);
    EXPECT_EQ(manager->GetDisplay(1), nullptr);
    EXPECT_EQ(manager->GetDisplayByIndex(0), nullptr);
    EXPECT_EQ(manager->GetActiveDisplay(), nullptr);
    EXPECT_FALSE(manager->IsUSBMode());
}

TEST_F(DisplayManagerTest, InitializeMakesTheRequestedDisplayActive)
{
    ASSERT_EQ(manager->Initialize(2, false), kResultOk);
    IDisplay* active = manager->GetActiveDisplay();
    ASSERT_NE(active, nullptr);
    EXPECT_EQ(active, manager->GetDisplay(2));
    EXPECT_EQ(active, manager->GetDisplayByIndex(1));
    // GetActiveDisplay() adds a reference that the caller must release. GetDisplay() and
    // GetDisplayByIndex() add none, so their pointers are not released here.
    EXPECT_EQ(active->Release(), 1u) << "the manager keeps its own reference";
    int adapter = -1;
    EXPECT_EQ(manager->GetAdapterID(&adapter), kResultOk);
    EXPECT_EQ(adapter, kNativeAdapterId);

    ASSERT_EQ(manager->SetActiveDisplay(3), kResultOk);
    unsigned id = 0;
    active = manager->GetActiveDisplay();
    ASSERT_NE(active, nullptr);
    active->GetDisplayInfo()->GetDisplayID(&id);
    EXPECT_EQ(id, 3u);
    active->Release();
    // The ID 99 is not in the scene. Index 3 fails below because three displays have the indexes 0
    // to 2.
    EXPECT_EQ(manager->SetActiveDisplay(99), kErrNoDisplay);
    EXPECT_EQ(manager->GetDisplay(99), nullptr);
    EXPECT_EQ(manager->GetDisplayByIndex(3), nullptr);
}

TEST_F(DisplayManagerTest, AnAbsentDisplayLeavesNoActiveDisplay)
{
    // Initialize() succeeds although display 42 does not exist: the list is usable, and only what
    // depends on an active display has nothing to answer with.
    ASSERT_EQ(manager->Initialize(42, false), kResultOk);
    unsigned count = 0;
    EXPECT_EQ(manager->EnumerateDisplayDevices(&count), kResultOk);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(manager->GetActiveDisplay(), nullptr);
    int adapter = 0;
    EXPECT_EQ(manager->GetAdapterID(&adapter), kErrNoDisplay);
}

TEST_F(DisplayManagerTest, ReEnumerationKeepsObjectsOfTheSameMonitor)
{
    ASSERT_EQ(manager->Initialize(1, false), kResultOk);
    // These two pointers are borrowed and serve for comparison only; after the next enumeration
    // first may be used only because held keeps that object alive.
    IDisplay* first = manager->GetDisplay(1);
    IDisplay* second = manager->GetDisplay(2);
    IDisplay* held = manager->GetActiveDisplay();  // a caller's own reference on display 1

    // Display 1 now shows another monitor, display 2 is unchanged, 3 is gone.
    scene->displays = {record(1, "replacement"), record(2, "second")};
    // Changes the first EDID byte from 0x01 to 0x77, so that ID 1 stands for a different monitor
    // in both name and EDID.
    scene->displays[0].edid[0] = 0x77;
    unsigned count = 0;
    ASSERT_EQ(manager->EnumerateDisplayDevices(&count), kResultOk);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(manager->GetDisplay(2), second);
    // The comparison is meaningful because held keeps the old object alive, so the new one cannot
    // have been given the same address.
    EXPECT_NE(manager->GetDisplay(1), first);
    EXPECT_EQ(manager->GetDisplay(3), nullptr);

    // The caller's old object still works on its own channel.
    const byte frame[] = {0x51, 0x80, 0xBE};
    EXPECT_EQ(held->Write(kDdcCiAddress, frame, sizeof frame, 0), kResultOk);
    char name[32] = {};
    EXPECT_EQ(held->GetDisplayInfo()->GetDisplayName(name, sizeof name), kResultOk);
    EXPECT_STREQ(name, "first");
    // The manager has already let go of the replaced display, so the caller's reference is the
    // last one and the count falls from 1 to 0.
    EXPECT_EQ(held->Release(), 0u);

    // The active display went away with the monitor it was.
    scene->displays = {record(2, "second")};
    ASSERT_EQ(manager->EnumerateDisplayDevices(&count), kResultOk);
    EXPECT_EQ(manager->GetActiveDisplay(), nullptr);
}

TEST_F(DisplayManagerTest, OutputsThatDoNotFitAreCutAndReported)
{
    ASSERT_EQ(manager->Initialize(1, false), kResultOk);
    unsigned ids[2] = {};
    unsigned count = 0;
    // Three IDs meet room for two: the first two are written, and count still tells the full
    // number, 3, so the caller can size a second try.
    EXPECT_EQ(manager->GetDisplayIDs(ids, 2, &count), kErrBufferTooSmall);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(ids[0], 1u);
    EXPECT_EQ(ids[1], 2u);
    // Null with a capacity of 0 asks for the size and still sets count; null with a capacity above
    // 0 is an invalid argument.
    EXPECT_EQ(manager->GetDisplayIDs(nullptr, 0, &count), kErrBufferTooSmall);
    EXPECT_EQ(manager->GetDisplayIDs(nullptr, 2, &count), kErrInvalidArgument);
    EXPECT_EQ(manager->GetDisplayIDs(ids, 2, nullptr), kErrInvalidArgument);

    char name[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(manager->GetBackendName(name, sizeof name), kErrBufferTooSmall);
    // Of "scene", three characters and the terminating zero fit into 4 bytes. A capacity of 0 has
    // no room even for the zero and is refused as an argument.
    EXPECT_STREQ(name, "sce");
    EXPECT_EQ(manager->GetBackendName(name, 0), kErrInvalidArgument);

    IDisplayInfo* info = manager->GetDisplay(2)->GetDisplayInfo();
    char display[4] = {};
    EXPECT_EQ(info->GetDisplayName(display, sizeof display), kErrBufferTooSmall);
    EXPECT_STREQ(display, "sec");
    EXPECT_EQ(info->GetDisplayName(nullptr, 128), kErrInvalidArgument);
    EXPECT_EQ(info->GetEDID(nullptr), kErrInvalidArgument);
    EXPECT_EQ(info->GetDeviceType(nullptr), kErrInvalidArgument);
    EXPECT_EQ(info->GetDisplayID(nullptr), kErrInvalidArgument);
    EXPECT_EQ(info->GetAdapterID(nullptr), kErrInvalidArgument);
    EXPECT_EQ(manager->EnumerateDisplayDevices(nullptr), kErrInvalidArgument);
}

TEST_F(DisplayManagerTest, UsbModeListsTheMonitorsBehindTheAdapter)
{
    ASSERT_EQ(manager->Initialize(17, true), kResultOk);
    EXPECT_TRUE(manager->IsUSBMode());
    unsigned count = 0;
    // Enumerating again stays in the mode that Initialize() chose, so the list holds the one USB
    // display and not the three native ones.
    ASSERT_EQ(manager->EnumerateDisplayDevices(&count), kResultOk);
    EXPECT_EQ(count, 1u);
    int adapter = 0;
    EXPECT_EQ(manager->GetAdapterID(&adapter), kResultOk);
    EXPECT_EQ(adapter, kUsbAdapterId);

    ASSERT_EQ(manager->Initialize(1, false), kResultOk) << "initialising again switches the mode";
    EXPECT_FALSE(manager->IsUSBMode());
    EXPECT_EQ(manager->GetDisplay(17), nullptr);
    EXPECT_NE(manager->GetDisplay(1), nullptr);
}

TEST_F(DisplayManagerTest, UnInitializeDropsTheDisplaysAndAllowsAFreshStart)
{
    ASSERT_EQ(manager->Initialize(1, false), kResultOk);
    IDisplayInfo* info = manager->GetDisplay(1)->GetDisplayInfo();
    // GetDisplayInfo() gives a borrowed pointer; without this extra reference the object would go
    // away with its display in UnInitialize().
    info->AddRef();
    ASSERT_EQ(manager->UnInitialize(), kResultOk);
    EXPECT_EQ(manager->GetDisplay(1), nullptr);
    EXPECT_EQ(manager->UnInitialize(), kErrNotInitialized);
    unsigned id = 0;
    EXPECT_EQ(info->GetDisplayID(&id), kResultOk) << "a held information object outlives its display";
    EXPECT_EQ(id, 1u);
    EXPECT_EQ(info->Release(), 0u);

    ASSERT_EQ(manager->Initialize(1, false), kResultOk);
    EXPECT_NE(manager->GetDisplay(1), nullptr);
    // UnInitialize() gave up the first backend, so the second start had to run the factory again.
    EXPECT_EQ(backendsMade, 2);
}

TEST_F(DisplayManagerTest, BackendFailuresReachTheCaller)
{
    scene->result = kErrBusIo;
    // A first Initialize() that fails leaves the manager uninitialized, as the next enumeration
    // shows, and it can be tried again once the backend works.
    EXPECT_EQ(manager->Initialize(1, false), kErrBusIo);
    unsigned count = 0;
    EXPECT_EQ(manager->EnumerateDisplayDevices(&count), kErrNotInitialized);

    scene->result = kResultOk;
    ASSERT_EQ(manager->Initialize(1, false), kResultOk);
    scene->throws = true;
    // The exception from the backend does not reach the caller; it arrives as a result code.
    EXPECT_EQ(manager->EnumerateDisplayDevices(&count), kErrBackendUnavailable);

    DisplayManager* unreachable = DisplayManager::create([](std::unique_ptr<DeviceBackend>*) {
        return static_cast<int>(kErrBackendUnavailable);
    });
    EXPECT_EQ(unreachable->Initialize(1, false), kErrBackendUnavailable);
    // create() returns the manager with one reference owned by the caller, even if it is never
    // initialized, so one Release() brings the count to 0.
    EXPECT_EQ(unreachable->Release(), 0u);
}

TEST_F(DisplayManagerTest, ReferencesAreCounted)
{
    EXPECT_EQ(manager->AddRef(), 2u);
    EXPECT_EQ(manager->Release(), 1u);
    ASSERT_EQ(manager->Initialize(1, false), kResultOk);
    IDisplay* display = manager->GetDisplay(1);
    // The display's one reference belongs to the manager, so AddRef() gives 2 and Release()
    // returns to 1. The information object below counts separately, in the same way.
    EXPECT_EQ(display->AddRef(), 2u);
    EXPECT_EQ(display->Release(), 1u);
    IDisplayInfo* info = display->GetDisplayInfo();
    EXPECT_EQ(info->AddRef(), 2u);
    EXPECT_EQ(info->Release(), 1u);
    // The last reference ends the manager, so display and info, which are only borrowed, must not
    // be used after this.
    EXPECT_EQ(manager->Release(), 0u);
    manager = nullptr;
}

}  // namespace
