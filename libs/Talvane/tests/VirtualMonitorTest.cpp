// The engine against the virtual monitor of sim/, reached through
// libCorbisel's virtual backend exactly as on a real bus. Waits are counted,
// not slept.
#include "CEngineSystem.h"

#include <Corbisel/Corbisel.h>
#include <Talvane/ITalvane.h>

#include "sim/World.h"
#include "sim/WorldAccess.h"
#include "util/Clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

// The backend is chosen once per process, before the first manager exists.
const bool kSimBackend = ::setenv("DISMORA_BACKEND", "sim", 1) == 0;
constexpr std::uint32_t kDisplayId = 1;

// Each test opens a world file, drives a real engine through the display manager, and checks the
// outcome on the world object itself.
class VirtualMonitorTest : public ::testing::Test {
protected:
    void Open(const char* worldFile) {
        ASSERT_TRUE(kSimBackend);
        std::string error;
        world = dmrsim::World::fromFile(std::string(DMR_SOURCE_DIR) + "/sim/worlds/" + worldFile, &error);
        ASSERT_NE(world, nullptr) << error;
        // The world has to be installed before the manager is requested and initialised, since the
        // display it opens lives in that world.
        dmrsim::installInProcess(world);
        void* object = nullptr;
        ASSERT_EQ(QueryInterface(Corbisel::kDisplayManagerId, &object), 0);
        manager = static_cast<Corbisel::IDisplayManager*>(object);
        ASSERT_EQ(manager->Initialize(kDisplayId, false), 0);
    }
    void TearDown() override {
        // Still null when Open stopped before it obtained a manager. Otherwise the manager is
        // closed and released before the world behind it is taken away.
        if (manager != nullptr) {
            manager->UnInitialize();
            manager->Release();
        }
        dmrsim::installInProcess(nullptr);
    }
    // Asks the world directly instead of the engine, so a write is confirmed without relying on
    // the read path under test.
    std::uint16_t CurrentOnMonitor(std::uint8_t code) {
        dmrsim::VcpValue value;
        EXPECT_EQ(world->vcp(kDisplayId, code, &value), 0);
        return value.current;
    }
    // A positive count is used up by that many faulty exchanges; the tests pass -1 for a fault
    // that lasts until clearFaults.
    void AddFault(dmrsim::FaultKind kind, int count, int value = 0) {
        dmrsim::Fault fault;
        fault.kind = kind;
        fault.count = count;
        fault.value = value;
        ASSERT_EQ(world->addFault(kDisplayId, fault), 0);
    }

    std::shared_ptr<dmrsim::World> world;
    Corbisel::IDisplayManager* manager = nullptr;
    // Must stay above clockScope: members are initialised in declaration order, and the scope
    // takes this clock.
    std::shared_ptr<dmr::ManualClock> clock = std::make_shared<dmr::ManualClock>();
    dmr::ScopedClock clockScope{clock};
};

TEST_F(VirtualMonitorTest, FullStartUpReadsParsesAndProbesTheMonitor) {
    Open("default.json");
    CTalvane engine;
    ASSERT_EQ(engine.Initialize(), 0u);
    std::vector<SVCP> list;
    ASSERT_EQ(engine.GetStaticCapabilityVector(list), 0u);
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list.front().nOpcode, 0x02u);
    char type[8];
    EXPECT_EQ(engine.GetMonitorTechType(type, sizeof(type)), 0u);
    EXPECT_STREQ(type, "LCD");

    std::uint16_t current = 0;
    std::uint16_t maximum = 0;
    ASSERT_EQ(engine.GetProperty(0x10, &current, &maximum), 0u);
    EXPECT_EQ(current, 50);
    EXPECT_EQ(maximum, 100);
    // Start-up and the get have already added waits, so the set is measured as a difference.
    const dmr::Clock::Duration before = clock->slept();
    ASSERT_EQ(engine.SetProperty(0x10, 0x32), 0u);
    // Just the 100 ms after the write; the adapter path adds 50 ms in front of it.
    EXPECT_EQ(clock->slept() - before, std::chrono::milliseconds(100));
    EXPECT_EQ(CurrentOnMonitor(0x10), 0x32);
    // The monitor reported a maximum of 100, so 101 is refused with an MCCS code, and the monitor
    // keeps its 0x32.
    EXPECT_EQ(engine.SetProperty(0x10, 101), eMONERR_MCCS_UNSUPPORTED_VALUE);
    EXPECT_EQ(CurrentOnMonitor(0x10), 0x32);
    EXPECT_EQ(engine.SaveCurrentSettings(), 0u);
    EXPECT_EQ(engine.UnInitialize(), 0u);
}

// Code 0x12 is not in the list given to Initialize, yet the write is accepted and reaches the
// monitor.
TEST_F(VirtualMonitorTest, SingleDisplayStartUpWritesWithoutValidation) {
    Open("default.json");
    CTalvane engine;
    const std::uint32_t codes[] = {0x10};
    ASSERT_EQ(engine.Initialize(codes, 1, false), 0u);
    EXPECT_EQ(engine.SetProperty(0x12, 33), 0u);
    EXPECT_EQ(CurrentOnMonitor(0x12), 33);
    EXPECT_EQ(engine.UnInitialize(), 0u);
}

TEST_F(VirtualMonitorTest, ReplyFaultsAreRetriedOrReportedWithTheirCodes) {
    Open("default.json");
    CTalvane engine;
    const std::uint32_t codes[] = {0x10};
    ASSERT_EQ(engine.Initialize(codes, 1, false), 0u);
    struct Case {
        const char* name;
        dmrsim::FaultKind kind;
        int count;
        int value;
        std::uint32_t result;
    };
    // Counts of 1 and 2 stay within the retries, so the call succeeds. The lasting faults show two
    // different ends: a reply carrying the wrong opcode gives a mismatch, while bad lengths,
    // silence and refused writes run into the retry limit.
    const Case cases[] = {
        {"one bad checksum", dmrsim::FaultKind::BadChecksum, 1, 0, 0},
        {"one null message", dmrsim::FaultKind::NullMessage, 1, 0, 0},
        {"two wrong opcodes", dmrsim::FaultKind::WrongOpcode, 2, 0xE3, 0},
        {"wrong opcodes", dmrsim::FaultKind::WrongOpcode, -1, 0xE3, eMONERR_DDC_GET_REPLY_MISMATCH},
        {"oversized length byte", dmrsim::FaultKind::BadLength, -1, 0xFF, eMONERR_DDC_MAX_RETRY_ERROR},
        {"silent monitor", dmrsim::FaultKind::NoAnswer, -1, 0, eMONERR_DDC_MAX_RETRY_ERROR},
        {"refused writes", dmrsim::FaultKind::WriteNak, -1, 0, eMONERR_DDC_MAX_RETRY_ERROR},
    };
    for (const Case& c : cases) {
        // Lasting faults would otherwise carry over into the next case and decide its result.
        world->clearFaults(kDisplayId);
        AddFault(c.kind, c.count, c.value);
        std::uint16_t current = 0;
        std::uint16_t maximum = 0;
        EXPECT_EQ(engine.GetProperty(0x10, &current, &maximum), c.result) << c.name;
        if (c.result == 0) {
            EXPECT_EQ(current, 50) << c.name;
        }
    }
    world->clearFaults(kDisplayId);
    EXPECT_EQ(engine.UnInitialize(), 0u);
}

TEST_F(VirtualMonitorTest, EndlessCapabilityStringEndsTheStartUp) {
    Open("default.json");
    // Added before Initialize, because the capability string is read during start-up.
    AddFault(dmrsim::FaultKind::EndlessCapabilities, -1);
    CTalvane engine;
    EXPECT_EQ(engine.Initialize(), eMONERR_DDC_CAPABILITY_EXTRACTION_FAILED);
    world->clearFaults(kDisplayId);
    // The same engine object is used again, so the failed start must not leave it half
    // initialised.
    EXPECT_EQ(engine.Initialize(), 0u) << "a later start-up works";
    EXPECT_EQ(engine.UnInitialize(), 0u);
}

TEST_F(VirtualMonitorTest, AdapterPathResendsRefusedRequests) {
    Open("usb-adapter.json");
    int adapter = 0;
    // Makes sure that the world really presents the adapter; otherwise the NACK cases below would
    // test nothing.
    ASSERT_EQ(manager->GetAdapterID(&adapter), 0);
    ASSERT_EQ(adapter, Corbisel::kUsbAdapterId);
    CUSBTalvane engine;
    const std::uint32_t codes[] = {0x10};
    ASSERT_EQ(engine.Initialize(codes, 1, false), 0u);
    std::uint16_t current = 0;
    std::uint16_t maximum = 0;
    // Only 0x10 was listed at start-up, so reading 0x12 is refused by an MCCS code.
    EXPECT_EQ(engine.GetProperty(0x12, &current, &maximum), eMONERR_MCCS_UNSUPPORTED_OPCODE);

    // Three refusals are absorbed and the fourth write sets 60. Four refusals reach the limit, and
    // by then they are used up, so the single one added for the get stands alone and is covered by
    // one resend.
    AddFault(dmrsim::FaultKind::AdapterNak, 3);
    EXPECT_EQ(engine.SetProperty(0x10, 60), 0u);
    EXPECT_EQ(CurrentOnMonitor(0x10), 60);
    AddFault(dmrsim::FaultKind::AdapterNak, 4);
    EXPECT_EQ(engine.SetProperty(0x10, 61), eMONERR_USB_NACK_LIMIT);
    AddFault(dmrsim::FaultKind::AdapterNak, 1);
    EXPECT_EQ(engine.GetProperty(0x10, &current, &maximum), 0u);
    EXPECT_EQ(maximum, 100);
    EXPECT_EQ(engine.UnInitialize(), 0u);
}

}  // namespace
