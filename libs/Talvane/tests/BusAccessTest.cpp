// What both message layers do when the bus cannot be had: a lock that is
// refused, a device that may not be opened, a bus that is gone. The display is
// never written without the lock, and the user is told once which bus failed.
#include "FakeDisplay.h"

#include <Talvane/CDDCCI_Engine.h>
#include <Talvane/CUSBDDCCI_Engine.h>
#include <Talvane/TalvaneResult.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <type_traits>
#include <string>
#include <vector>

using namespace talvane_test;

namespace {

// One exchange of each kind, on either layer.
template <class TEngine>
std::vector<std::pair<const char*, std::function<std::uint32_t(TEngine&)>>> Exchanges() {
    // The engine is a parameter and not captured, so one list serves both layers. The text beside
    // each call only labels failures.
    return {
        {"get",
         [](TEngine& e) {
             std::uint16_t current = 0;
             std::uint16_t maximum = 0;
             return e.GetProperty(0x10, &current, &maximum);
         }},
        {"set", [](TEngine& e) { return e.SetProperty(0x10, 0x32); }},
        {"save", [](TEngine& e) { return e.SaveCurrentSettings(); }},
        {"capabilities",
         [](TEngine& e) {
             std::string text;
             return e.GetCapabilityString(text);
         }},
        {"identification",
         [](TEngine& e) {
             unsigned char id[32];
             return e.GetIdentificationString(id);
         }},
        {"table",
         [](TEngine& e) {
             const Corbisel::byte table[] = {1, 2, 3, 4};
             return e.SendLUTTable(table, sizeof(table));
         }},
    };
}

// This overload and the next hide that the two Initialize methods take different arguments, which
// lets the typed fixture start either engine with the same call.
std::uint32_t Open(CDDCCI_Engine& engine) {
    return engine.Initialize(false);
}

std::uint32_t Open(CUSBDDCCI_Engine& engine) {
    return engine.Initialize();
}

// Runs each test once per message layer, on an engine that is already started and with the
// start-up traffic wiped from the record.
template <class TEngine>
class BusAccessTest : public ::testing::Test {
protected:
    void SetUp() override {
        harness.display.monitor.capabilities = "(prot(monitor)vcp(10)mccs_ver(2.1))";
        harness.display.monitor.vcp = {{0x10, {100, 40}}};
        // The fake monitor has to play the adapter when the adapter's engine is under test, since
        // the two roads are not served alike.
        harness.display.monitor.usbAdapter = std::is_same<TEngine, CUSBDDCCI_Engine>::value;
        // A failed start-up is fatal here, so the test body does not run on an engine that was not
        // initialised.
        ASSERT_EQ(Open(engine), 0u);
        harness.Clear();
    }
    void TearDown() override {
        engine.UnInitialize();
        EXPECT_EQ(harness.display.lockDepth, 0) << "every exchange gives the bus back";
    }

    // Must stay ahead of the engine: members are destroyed in reverse order, so the fake display
    // outlives the engine that uses it.
    EngineHarness harness;
    TEngine engine;
};

using Layers = ::testing::Types<CDDCCI_Engine, CUSBDDCCI_Engine>;
TYPED_TEST_SUITE(BusAccessTest, Layers);

// The refusal is set after SetUp, so the start-up itself still gets its lock and only the
// exchanges below meet the error.
TYPED_TEST(BusAccessTest, ARefusedLockFailsTheExchangeWithoutTouchingTheDisplay) {
    this->harness.display.lockResult = Corbisel::kErrBusIo;
    for (const auto& exchange : Exchanges<TypeParam>()) {
        this->harness.Clear();
        // The engine's log goes to standard output, so capturing that is how the test reads the
        // line for the user.
        testing::internal::CaptureStdout();
        EXPECT_EQ(exchange.second(this->engine), eMONERR_DDC_MAX_RETRY_ERROR) << exchange.first;
        const std::string log = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(this->harness.display.written.empty()) << exchange.first;
        EXPECT_EQ(this->harness.Only("read"), std::vector<std::string>()) << exchange.first;
        EXPECT_EQ(this->harness.Only("unlock"), std::vector<std::string>()) << "no unlock of a bus never held";
        EXPECT_NE(log.find("the bus at address 0x37 cannot be used (device-access code 0x0C00000A)"),
                  std::string::npos)
            << exchange.first << ": " << log;
    }
}

// A denied device or a vanished bus will not recover by trying again, so the exchange must stop
// after the first failing write or read.
TYPED_TEST(BusAccessTest, NoAccessOrNoBusStopsTheRetriesAtOnceWithOneLine) {
    struct Case {
        const char* name;
        int code;
        bool onRead;
    };
    const Case cases[] = {
        {"no access on write", Corbisel::kErrPermissionDenied, false},
        {"no bus on write", Corbisel::kErrNoBus, false},
        {"no access on read", Corbisel::kErrPermissionDenied, true},
        {"no bus on read", Corbisel::kErrNoBus, true},
    };
    for (const Case& c : cases) {
        this->harness.Clear();
        if (c.onRead) {
            // Twelve failures are queued although one should be used. If the engine did retry, it
            // would meet the same error again and show up in the counts below.
            for (int i = 0; i < 12; ++i) {
                this->harness.display.reads.push_back(FakeDisplay::ReadStep{c.code, {}, 0});
            }
        } else {
            this->harness.display.writeResults.assign(12, c.code);
        }
        testing::internal::CaptureStdout();
        std::uint16_t current = 0;
        std::uint16_t maximum = 0;
        EXPECT_EQ(this->engine.GetProperty(0x10, &current, &maximum), eMONERR_DDC_MAX_RETRY_ERROR) << c.name;
        const std::string log = testing::internal::GetCapturedStdout();
        EXPECT_EQ(this->harness.display.written.size(), 1u) << c.name << ": no retry";
        EXPECT_EQ(this->harness.Only("read").size(), c.onRead ? 1u : 0u) << c.name;
        // Only the waits before the first read, none of the retry delays.
        const unsigned long adapterWait = std::is_same<TypeParam, CUSBDDCCI_Engine>::value ? 50000 : 0;
        // A failing read on the adapter sleeps 50000 + 40000 = 90000 microseconds, and on the
        // direct road 40000. A failing write sleeps 50000 or nothing.
        EXPECT_EQ(this->harness.SleptMicroseconds(), adapterWait + (c.onRead ? 40000 : 0)) << c.name;
        char code[16];
        std::snprintf(code, sizeof(code), "0x%08X", static_cast<unsigned>(c.code));
        // The closing parenthesis is left out, because a match up to the end of the code is enough
        // to identify the line.
        const std::string line = "the bus at address 0x37 cannot be used (device-access code " + std::string(code);
        const std::size_t first = log.find(line);
        EXPECT_NE(first, std::string::npos) << c.name << ": " << log;
        // The second search starts one character behind the first hit, so it can succeed only on a
        // repeated line.
        EXPECT_EQ(log.find(line, first + 1), std::string::npos) << c.name << ": one line only";
        EXPECT_EQ(log.find("Bus Error"), std::string::npos) << c.name;
        // Removes the failures that were not used up, which would otherwise leak into the next
        // case.
        this->harness.display.writeResults.clear();
        this->harness.display.reads.clear();
    }
}

}  // namespace
