// The engine's log lines are part of what it promises: one Get, one Set and
// one capability read write the same lines on both roads, but for the retry
// texts and "Calling Unlock" of the direct road; the full start-up writes the
// enumeration's entry line.
#include "FakeDisplay.h"

#include <Talvane/CDDCCI_Engine.h>
#include <Talvane/CTalvane.h>
#include <Talvane/CUSBDDCCI_Engine.h>
#include <Talvane/CUSBTalvane.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <type_traits>
#include <vector>

using namespace talvane_test;
using Strings = std::vector<std::string>;

namespace {

// The texts of the engine's lines, in order: the sink writes the tag, the
// text and two line feeds.
Strings Lines(const std::string& output) {
    // Whatever stands before the first tag is ignored, and a text runs up to the next tag or the
    // end of the output. "TL:: a", two line feeds, "TL:: b", two line feeds gives the texts a and
    // b.
    const std::string tag = "TL:: ";
    Strings lines;
    std::size_t at = output.find(tag);
    while (at != std::string::npos) {
        const std::size_t next = output.find(tag, at + tag.size());
        const std::size_t start = at + tag.size();
        std::string text = output.substr(start, next == std::string::npos ? std::string::npos : next - start);
        // Only an exact pair of line feeds at the end is removed. A line that ends in another way
        // keeps its ending and fails the comparison.
        if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\n\n") == 0) {
            text.erase(text.size() - 2);
        }
        lines.push_back(text);
        at = next;
    }
    return lines;
}

// The lines expected from one road, kept apart by operation.
struct Road {
    Strings get;
    Strings set;
    Strings capabilities;
};

// Captures each operation separately, so a line written by the wrong operation is noticed as well.
// The ASSERT macros need a function returning void, and a fatal failure leaves this helper but not
// the test that called it.
template <class TEngine>
void CheckRoad(const Road& road, TEngine& engine, EngineHarness& harness) {
    std::uint16_t current = 0;
    std::uint16_t maximum = 0;
    testing::internal::CaptureStdout();
    ASSERT_EQ(engine.GetProperty(0x10, &current, &maximum), 0u);
    EXPECT_EQ(Lines(testing::internal::GetCapturedStdout()), road.get);

    testing::internal::CaptureStdout();
    ASSERT_EQ(engine.SetProperty(0x10, 0x32), 0u);
    EXPECT_EQ(Lines(testing::internal::GetCapturedStdout()), road.set);

    std::string text;
    testing::internal::CaptureStdout();
    ASSERT_EQ(engine.GetCapabilityString(text), 0u);
    EXPECT_EQ(Lines(testing::internal::GetCapturedStdout()), road.capabilities);
    harness.Clear();
}

// The code is logged in decimal: 0x10 appears as [16].
const Strings kGet = {"~GetProperty() - Enter", "GetProperty:: Opcode [16]"};
const Strings kCapabilitiesDirect = {"CDDCCI_Engine::GetCapabilityString",
                                     "GetCapabilityString() - End of Capability String",
                                     "~GetCapabilityString: Calling Unlock", "Capability string received!"};
// The adapter's engine is expected to log the direct engine's class name here as well. It lacks
// the unlock line, and that is the one difference from the list above.
const Strings kCapabilitiesAdapter = {"CDDCCI_Engine::GetCapabilityString",
                                      "GetCapabilityString() - End of Capability String",
                                      "Capability string received!"};

// Both roads get the same small monitor, so a difference in the log comes from the road and not
// from the display.
void Prepare(EngineHarness& harness, bool adapter) {
    harness.display.monitor.capabilities = "(prot(monitor)vcp(10)mccs_ver(2.1))";
    harness.display.monitor.vcp = {{0x10, {100, 40}}};
    harness.display.monitor.usbAdapter = adapter;
}

TEST(EngineLogTest, GetSetAndCapabilityReadWriteTheSameLinesOnBothRoads) {
    {
        EngineHarness harness;
        Prepare(harness, false);
        CDDCCI_Engine engine;
        ASSERT_EQ(engine.Initialize(false), 0u);
        // The empty middle list is an expectation in itself: a Set that succeeds writes no line.
        CheckRoad(Road{kGet, {}, kCapabilitiesDirect}, engine, harness);
        engine.UnInitialize();
    }
    {
        // The second road gets a harness of its own, created after the first one is gone, so
        // nothing recorded for the direct road carries over.
        EngineHarness harness;
        Prepare(harness, true);
        CUSBDDCCI_Engine engine;
        ASSERT_EQ(engine.Initialize(), 0u);
        CheckRoad(Road{kGet, {}, kCapabilitiesAdapter}, engine, harness);
        engine.UnInitialize();
    }
}

// Starts one facade and returns what it logged meanwhile. Shutting down comes after the capture
// has ended, so its lines are not in the result.
template <class TFacade>
Strings StartUpLines() {
    EngineHarness harness;
    Prepare(harness, std::is_same<TFacade, CUSBTalvane>::value);
    TFacade facade;
    testing::internal::CaptureStdout();
    // A function that returns a value cannot use ASSERT, so a failed start-up is recorded and the
    // lines are still returned.
    EXPECT_EQ(facade.Initialize(), 0u);
    const Strings lines = Lines(testing::internal::GetCapturedStdout());
    facade.UnInitialize();
    return lines;
}

TEST(EngineLogTest, FullStartUpWritesTheEnumerationEntryLine) {
    const std::string entry = "EnumerateCapabilities() - Enter EnumerateCapabilities";
    // Elements of a braced list are evaluated from left to right, so the first start-up has ended,
    // harness included, before the second begins.
    for (const Strings& lines : {StartUpLines<CTalvane>(), StartUpLines<CUSBTalvane>()}) {
        EXPECT_EQ(std::count(lines.begin(), lines.end(), entry), 1);
        const auto enumerated = std::find(lines.begin(), lines.end(), "Monitor capabilities enumerated...");
        // Vector iterators compare by position, so this demands that the entry line comes before
        // the line that reports the end of the enumeration.
        EXPECT_LT(std::find(lines.begin(), lines.end(), entry), enumerated);
    }
}

}  // namespace
