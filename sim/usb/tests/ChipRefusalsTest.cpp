// What the virtual chips refuse, as the devices they stand for would: the
// Realtek scaler's flash before the whole ISP entry, the MStar scaler's ISP
// mode while a DSC chip still drives the flash's bus, and the NXP bridge's
// reads whose option byte neither starts nor continues a transfer, and
// requests whose packet length its firmware does not take.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/usb/I2cBus.h"
#include "sim/usb/VirtualMStarScaler.h"
#include "sim/usb/VirtualNxpBridge.h"
#include "sim/usb/VirtualRealtekScaler.h"
#include "sim/usb/VirtualTps6598x.h"

namespace dmrsim {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct Step {
    const char* what;
    std::vector<Bytes> writes;
};

// The Realtek scaler's ISP entry, step by step, then what needs it: lifting
// the flash's protection, erasing bank 2 and programming one byte there.
std::vector<Step> realtekEntry()
{
    return {
        {"ISP mode", {{0x6F, 0x80}}},
        {"processor held", {{0xF4, 0x9F}, {0xF5, 0x06}, {0xF4, 0xA0}, {0xF5, 0x74}}},
        {"write-enable opcode", {{0x62, 0x06}}},
        {"status write-enable opcode", {{0x63, 0x50}}},
        {"chip control", {{0xED, 0x88}}},
        {"chip ISP state", {{0xEE, 0x04}}},
    };
}

const std::vector<Bytes> kRealtekFlashWork = {
    {0x60, 0x68}, {0x61, 0x01}, {0x64, 0x00}, {0x60, 0x69},                              // status 0
    {0x64, 0x02}, {0x65, 0x00}, {0x66, 0x00}, {0x60, 0xB8}, {0x61, 0xD8}, {0x60, 0xB9},  // erase bank 2
    {0x6D, 0x02}, {0x71, 0x00}, {0x64, 0x02}, {0x65, 0x00}, {0x66, 0x10}, {0x70, 0x5A},
    {0x6F, 0xA0}};  // program 0x5A at 0x020010

TEST(ChipRefusals, TheRealtekScalersFlashNeedsTheWholeIspEntry)
{
    const std::vector<Step> entry = realtekEntry();
    // The empty name: nothing left out.
    std::vector<std::string> leftOut{""};
    for (const Step& s : entry)
        leftOut.emplace_back(s.what);
    for (const std::string& skipped : leftOut) {
        VirtualRealtekScaler chip({});
        // What the bank held before: erasing it is work the chip refuses too.
        const std::uint8_t before = 0x00;
        const bool flashed = chip.flash().program(0x020010, &before, 1);
        EXPECT_TRUE(flashed) << skipped;
        if (!flashed)
            continue;
        for (const Step& s : entry) {
            if (skipped == s.what)
                continue;
            for (const Bytes& w : s.writes)
                EXPECT_TRUE(chip.write(w.data(), w.size())) << skipped;
        }
        for (const Bytes& w : kRealtekFlashWork)
            EXPECT_TRUE(chip.write(w.data(), w.size())) << skipped;
        const std::uint8_t written = chip.flash().bytes()[0x020010];
        EXPECT_EQ(written, skipped.empty() ? 0x5A : before) << "left out: " << skipped;
    }
}

// Register writes on an MStar serial-debug port with long addresses.
Bytes longWrite(std::uint32_t address, std::uint8_t value)
{
    return {0x10,
            static_cast<std::uint8_t>(address >> 24),
            static_cast<std::uint8_t>(address >> 16),
            static_cast<std::uint8_t>(address >> 8),
            static_cast<std::uint8_t>(address),
            value};
}

TEST(ChipRefusals, TheMStarScalerTakesIspModeOnlyOnceTheDscChipIsBypassed)
{
    const std::vector<Step> recipe = {
        {"DSC's own SPI control", {longWrite(0x101E29, 0x40)}},
        {"0x033F", {longWrite(0x033F, 0x11)}},
        {"0x04BA", {longWrite(0x04BA, 0x0F)}},
        {"0x0412", {longWrite(0x0412, 0x00)}},
        {"0x04B8", {longWrite(0x04B8, 0x20)}},
        {"0x04B9", {longWrite(0x04B9, 0x20)}},
        {"0x04B4", {longWrite(0x04B4, 0x01)}},
        {"0x04B5", {longWrite(0x04B5, 0xFE)}},
        {"0x04B6", {longWrite(0x04B6, 0x00)}},
        {"0x04B7", {longWrite(0x04B7, 0xE0)}},
    };
    std::vector<std::string> leftOut{""};
    for (const Step& s : recipe)
        leftOut.emplace_back(s.what);
    const Bytes serialDebug{'S', 'E', 'R', 'D', 'B'};
    const Bytes isp{'M', 'S', 'T', 'A', 'R'};
    for (const std::string& skipped : leftOut) {
        VirtualMStarScaler::Config c;
        c.dscChip = true;
        auto chip = makeMStarScaler(c);
        I2cBus bus;
        chip->attach(bus);
        const bool written = bus.write(VirtualMStarScaler::kDscAddress, serialDebug.data(), serialDebug.size());
        EXPECT_TRUE(written);
        if (!written)
            continue;
        for (const Step& s : recipe) {
            if (skipped == s.what)
                continue;
            for (const Bytes& w : s.writes)
                EXPECT_TRUE(bus.write(VirtualMStarScaler::kDscAddress, w.data(), w.size())) << skipped;
        }
        EXPECT_EQ(bus.write(VirtualMStarScaler::kIspAddress, isp.data(), isp.size()), skipped.empty())
            << "left out: " << skipped;
        EXPECT_EQ(chip->inIspMode(), skipped.empty()) << "left out: " << skipped;
    }
    // A monitor without a DSC chip has nothing to bypass.
    auto plain = makeMStarScaler({});
    I2cBus bus;
    plain->attach(bus);
    EXPECT_TRUE(bus.write(VirtualMStarScaler::kIspAddress, isp.data(), isp.size()));
}

// A request as the bridge receives it: its packet length byte as given.
Bytes bridgeRequest(std::uint8_t length, std::uint8_t seq, std::uint8_t code, const Bytes& payload)
{
    Bytes r(64, 0);
    r[0] = length;
    r[1] = seq;
    r[2] = 0x5C;
    r[3] = code;
    std::copy(payload.begin(), payload.end(), r.begin() + 4);
    return r;
}

std::uint8_t status(VirtualNxpBridge& bridge, const Bytes& request)
{
    EXPECT_EQ(bridge.setOutputReport(request.data(), request.size()), kUsbOk);
    Bytes r(64, 0);
    std::size_t n = 0;
    bridge.readInputReport(r.data(), r.size(), &n);
    EXPECT_GE(n, 4u);
    return r[3];
}

TEST(ChipRefusals, TheNxpBridgeRefusesReadOptionsAndLengthsItsFirmwareDoesNotTake)
{
    using B = VirtualNxpBridge;
    struct Case {
        const char* what;
        std::vector<Bytes> before;  // requests whose replies are not looked at
        Bytes request;
        std::uint8_t status;
    };
    const Bytes openWrite = bridgeRequest(8, 1, 3, {1, 0, 0x01, 0x38, 0x06});
    const Bytes openRead = bridgeRequest(8, 1, 4, {1, 0, 0x01, 0x38});
    const Bytes completeRead = bridgeRequest(8, 1, 4, {1, 0, 0x0B, 0x38});
    const std::vector<Case> cases = {
        {"a complete read", {}, bridgeRequest(8, 2, 4, {2, 0, 0x0B, 0x38}), B::kOk},
        {"the rest of an open write", {openWrite}, bridgeRequest(8, 2, 4, {2, 0, 0x4A, 0x38}), B::kOk},
        {"the rest of an open read", {openRead}, bridgeRequest(8, 2, 4, {2, 0, 0x40, 0x38}), B::kOk},
        {"a write-then-read", {}, bridgeRequest(9, 2, 5, {1, 2, 0x00, 0x38, 0x06}), B::kOk},
        {"a read that neither starts nor continues", {}, bridgeRequest(8, 2, 4, {2, 0, 0x0A, 0x38}),
         B::kBadParameters},
        {"a read that both starts and continues", {}, bridgeRequest(8, 2, 4, {2, 0, 0x41, 0x38}), B::kBadParameters},
        {"the rest of a transfer never opened", {}, bridgeRequest(8, 2, 4, {2, 0, 0x4A, 0x38}), B::kBusError},
        {"the rest of a read that stopped", {completeRead}, bridgeRequest(8, 2, 4, {2, 0, 0x4A, 0x38}),
         B::kBusError},
        {"the rest of a transfer open to another chip", {openWrite}, bridgeRequest(8, 2, 4, {2, 0, 0x4A, 0x21}),
         B::kBusError},
        {"a read that counts its header wrong", {}, bridgeRequest(9, 2, 4, {2, 0, 0x0B, 0x38}), B::kBadRequest},
        {"a write that counts its data", {}, bridgeRequest(9, 2, 3, {1, 0, 0x03, 0x38, 0x06}), B::kBadRequest},
        {"a write-then-read that leaves out its write bytes", {}, bridgeRequest(8, 2, 5, {1, 2, 0x00, 0x38, 0x06}),
         B::kBadRequest},
    };
    for (const Case& c : cases) {
        auto bridge = makeNxpBridge({});
        bridge->i2c().attach(0x38, std::make_shared<VirtualTps6598x>(VirtualTps6598x::Config{}));
        const auto result = status(*bridge, bridgeRequest(12, 0, 1, {0xA0, 0x86, 0x01, 0, 0, 0, 0, 0}));
        EXPECT_EQ(result, B::kOk) << c.what;
        if (result != B::kOk)
            continue;
        for (const Bytes& r : c.before)
            bridge->setOutputReport(r.data(), r.size());
        // Replies to the requests before, then the one looked at.
        Bytes reply(64, 0);
        std::size_t n = 0;
        for (std::size_t i = 0; i < c.before.size(); ++i)
            bridge->readInputReport(reply.data(), reply.size(), &n);
        EXPECT_EQ(status(*bridge, c.request), c.status) << c.what;
    }
}

}  // namespace
}  // namespace dmrsim
