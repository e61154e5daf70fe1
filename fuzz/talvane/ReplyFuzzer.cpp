// Fuzzes reply handling: the input is cut into replies (and bus results)
// that a scripted display hands to both message layers during every
// exchange; whatever a display sends, the engine must stay in its buffers.
#include "FakeDisplay.h"

#include <Talvane/CDDCCI_Engine.h>
#include <Talvane/CUSBDDCCI_Engine.h>

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <string>

// Turns one input into a display script, then runs one of two message engines against it. All
// replies are queued before the engine is created, so they are in place when Initialize runs. The
// high bit of the first value drawn picks the engine, and both go through the same template of
// calls, which run only if Initialize returned 0.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    return std::freopen("/dev/null", "w", stdout) == nullptr ? 1 : 0;
}

namespace {

// Runs until the input is used up, so everything else must be drawn before this call. Each round
// takes at least the kind byte, which bounds the loop; a length drawn from exhausted input is 0
// and gives an empty reply.
void ScriptReplies(FuzzedDataProvider& input, talvane_test::FakeDisplay& display) {
    while (input.remaining_bytes() > 0) {
        talvane_test::FakeDisplay::ReadStep step;
        const std::uint8_t kind = input.ConsumeIntegral<std::uint8_t>();
        step.result = (kind & 0x0F) == 0 ? 1 : 0;
        // Sometimes a received count that disagrees with the bytes, such as the adapter's 5.
        step.received = (kind & 0xF0) == 0x50 ? 5 : -1;
        const std::size_t length = input.ConsumeIntegralInRange<std::size_t>(0, 48);
        step.bytes = input.ConsumeBytes<std::uint8_t>(length);
        display.reads.push_back(step);
        // Both bits are needed: kind 0x30 adds a write result, while 0x50 does not.
        if ((kind & 0x30) == 0x30) {
            display.writeResults.push_back(input.ConsumeIntegralInRange<int>(0, 1));
        }
    }
}

template <class TEngine>
void Exchange(TEngine& engine, std::uint8_t which) {
    std::uint16_t current = 0;
    std::uint16_t maximum = 0;
    std::string text;
    unsigned char id[32];
    const std::uint8_t table[] = {1, 2, 3, 4};
    switch (which % 6) {
        case 0: engine.GetProperty(0x10, &current, &maximum); break;
        case 1: engine.SetProperty(0x12, 0x34); break;
        case 2: engine.GetCapabilityString(text); break;
        case 3: engine.GetIdentificationString(id); break;
        case 4: engine.SaveCurrentSettings(); break;
        default: engine.SendLUTTable(table, sizeof(table)); break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const std::uint8_t order = input.ConsumeIntegral<std::uint8_t>();
    talvane_test::EngineHarness harness;
    harness.display.monitor.capabilities = "(prot(monitor)vcp(10 12)mccs_ver(2.1))";
    harness.display.monitor.vcp = {{0x10, {100, 50}}, {0x12, {100, 50}}};
    harness.display.writeReadReply = input.ConsumeBytes<std::uint8_t>(input.ConsumeIntegralInRange<int>(0, 40));
    ScriptReplies(input, harness.display);

    if (order & 0x80) {
        harness.display.monitor.usbAdapter = true;
        CUSBDDCCI_Engine engine;
        if (engine.Initialize() == 0) {
            // The cast wraps at 256: order 0xFF runs cases 3, 0, 1, 2, 3, 4 and so skips the byte
            // table.
            for (int i = 0; i < 6; ++i) {
                Exchange(engine, static_cast<std::uint8_t>(order + i));
            }
            const std::uint16_t words[] = {0x0102, 0x0304};
            engine.SendLUTTable(words, 2);
            engine.UnInitialize();
        }
    } else {
        CDDCCI_Engine engine;
        if (engine.Initialize((order & 0x40) != 0) == 0) {
            // Order is below 0x80 here, so six steps in a row reach all six cases: 0x41 (65)
            // starts with the default case, then runs 0 to 4.
            for (int i = 0; i < 6; ++i) {
                Exchange(engine, static_cast<std::uint8_t>(order + i));
            }
            engine.UnInitialize();
        }
    }
    return 0;
}
