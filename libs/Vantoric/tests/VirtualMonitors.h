// Virtual monitors for the SDK's tests: a world installed in this process
// (DISMORA_BACKEND=sim) with monitors of the maker, of another maker, behind
// the USB adapter and with a USB virtual serial port, reached through the
// device-access library and the engine as the agent reaches real ones.
#pragma once

#include "testsupport/EdidBlock.h"

#include "platform/display/DisplayServices.h"
#include "platform/display/SimDisplayServices.h"
#include "sim/World.h"
#include "sim/WorldAccess.h"
#include "util/Clock.h"

#include <Corbisel/Corbisel.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vantoric::test {

// The ids must differ from each other and from 0x7777, which the tests use for a display that does
// not exist.
constexpr std::uint32_t kMakerId = 0x1001;
constexpr std::uint32_t kOtherMakerId = 0x2002;
constexpr std::uint32_t kAdapterId = 0x3003;
constexpr std::uint32_t kSerialId = 0x4004;

// Every code the parameter interfaces touch, with current and maximum.
inline std::vector<std::pair<std::uint8_t, dmrsim::VcpValue>> fullVcpTable()
{
    using V = dmrsim::VcpValue;
    const V writeOnly{0, 1, dmrsim::VcpAccess::WriteOnly};
    return {
        {0x04, writeOnly}, {0x05, writeOnly}, {0x06, writeOnly}, {0x08, writeOnly}, {0x0C, V{65, 100}},
        {0x0E, V{100, 200}}, {0x10, V{50, 100}}, {0x12, V{70, 100}}, {0x14, V{5, 0x0B}}, {0x16, V{40, 100}},
        {0x18, V{41, 100}}, {0x1A, V{42, 100}}, {0x1E, writeOnly}, {0x20, V{30, 100}}, {0x30, V{31, 100}},
        {0x3E, V{20, 63}}, {0x60, V{0x0F, 0x1F}}, {0x66, V{0, 1}}, {0x6C, V{43, 100}}, {0x6E, V{44, 100}},
        {0x70, V{45, 100}}, {0x87, V{10, 100}}, {0xAA, V{1, 4}}, {0xC0, V{1234, 0xFFFF}}, {0xCC, V{2, 0x24}},
        {0xF0, writeOnly}, {0xFD, V{1, 1}}, {0xFE, V{1, 2}},
    };
}

// The capability string as a monitor would send it. A code followed by parentheses lists the only
// values it takes, as in 14(01 05 06 08 0B). 0xF0 is in fullVcpTable but deliberately not named
// here, so the monitor accepts the heartbeat without declaring it. Adding a code to one of the two
// does not add it to the other.
inline const char* fullCapabilities()
{
    return "(prot(monitor)type(lcd)model(ZR27Q)cmds(01 02 03 0C E3 F3)"
           "vcp(04 05 06 08 0C 0E 10 12 14(01 05 06 08 0B) 16 18 1A 1E 20 30 3E 60(01 04 0F) 66 6C 6E 70 87 AA "
           "C0 CC(02 03 04) FD FE)mccs_ver(2.1))";
}

// Describes one monitor before add() turns it into a display and a model. The name is held here
// and again in the EDID descriptor, so a builder that renames a monitor has to change both.
struct MonitorSpec {
    std::uint32_t id = kMakerId;
    EdidBlock edid;
    std::string name = "ZR27Q";
    std::string capabilities = fullCapabilities();
    std::vector<std::pair<std::uint8_t, dmrsim::VcpValue>> vcp = fullVcpTable();
    bool behindAdapter = false;
    int deviceType = 0;
    // Takes precedence over the edid field, whose bytes add() then ignores.
    bool emptyEdid = false;
};

inline MonitorSpec makerMonitor()
{
    MonitorSpec spec;
    // In an EDID, bytes 16 and 17 hold the week and the year counted from 1990, so 12 and 30 mean
    // week 12 of 2020. The top bit of byte 20 marks a digital input.
    spec.edid.manufacturer("ZRT").product(0x1234).serial(123456).set(16, 12).set(17, 30).set(20, 0x80);
    // Bytes 21 and 22 give the size in centimetres, here 60 by 34, and 0xFC is the tag of the
    // descriptor that carries the monitor's name.
    spec.edid.set(21, 60).set(22, 34).descriptor(2, 0xFC, EdidBlock::padded("ZR27Q"));
    return spec;
}

// Differs from makerMonitor only in id, names and manufacturer code, so a different outcome can be
// traced to the identity and not to the controls.
inline MonitorSpec otherMakerMonitor()
{
    MonitorSpec spec = makerMonitor();
    spec.id = kOtherMakerId;
    spec.name = "Acme 24";
    spec.edid.manufacturer("ACM").descriptor(2, 0xFC, EdidBlock::padded("Acme 24"));
    return spec;
}

inline MonitorSpec adapterMonitor()
{
    MonitorSpec spec = makerMonitor();
    spec.id = kAdapterId;
    spec.behindAdapter = true;
    return spec;
}

// Each test gets its own world, clock and display services. They are installed process-wide, so
// tests of this fixture cannot run side by side in one process.
class VirtualMonitors : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::setenv("DISMORA_BACKEND", "sim", 1);
        m_clockScope = std::make_unique<dmr::ScopedClock>(clock);
        world = std::make_shared<dmrsim::World>();
        dmrsim::installInProcess(world);
        std::string error;
        // The world has to be installed before this point, because connect() looks for the one in
        // this process.
        dmr::DisplayServices::setInstance(
            std::make_shared<dmr::SimDisplayServices>(dmrsim::WorldAccess::connect(&error)));
    }

    // Undone in reverse order: the services that use the world go first, then the world, and the
    // clock last.
    void TearDown() override
    {
        dmr::DisplayServices::setInstance(nullptr);
        dmrsim::installInProcess(nullptr);
        m_clockScope.reset();
    }

    // A failing ASSERT leaves only this function and not the calling test. Being behind the
    // adapter is set in both the display and the model, which must agree.
    void add(const MonitorSpec& spec)
    {
        const std::vector<std::uint8_t> edid =
            spec.emptyEdid ? std::vector<std::uint8_t>{} : std::vector<std::uint8_t>(spec.edid.bytes.begin(),
                                                                                      spec.edid.bytes.end());
        dmrsim::DisplaySnapshot display;
        display.displayId = spec.id;
        display.connected = true;
        display.bounds = {0, 0, 1920, 1080};
        display.edid = edid;
        display.name = spec.name;
        display.deviceType = spec.deviceType;
        display.adapterId = spec.behindAdapter ? Corbisel::kUsbAdapterId : 0;
        dmrsim::MonitorModel model;
        model.edid = edid;
        model.capabilities = spec.capabilities;
        model.vcp = spec.vcp;
        model.usbAdapter = spec.behindAdapter;
        ASSERT_EQ(world->addDisplay(display, model), dmrsim::kOk);
    }

    // The DDC/CI requests the monitor received (the frames written to 0x37).
    std::vector<std::vector<std::uint8_t>> requests(std::uint32_t id) const
    {
        std::vector<std::vector<std::uint8_t>> out;
        // The id must belong to a monitor that was added, since the responder is used without a
        // check.
        for (const dmrsim::FrameRecord& frame : world->responder(id)->log()) {
            if (frame.write && frame.address == Corbisel::kDdcCiAddress)
                out.push_back(frame.bytes);
        }
        return out;
    }

    // The VCP codes of the Set VCP Feature requests, with their values, oldest first.
    std::vector<std::pair<int, int>> sets(std::uint32_t id) const
    {
        std::vector<std::pair<int, int>> out;
        for (const std::vector<std::uint8_t>& r : requests(id)) {
            // Byte 2 is the command, 0x03 for Set VCP Feature, byte 3 the code, and bytes 4 and 5
            // the value with the high byte first: 0x01 and 0x10 give 0x110. The size check keeps
            // shorter requests from being read past their end.
            if (r.size() >= 6 && r[2] == 0x03)
                out.emplace_back(r[3], r[4] << 8 | r[5]);
        }
        return out;
    }

    // Asks the virtual monitor and not the SDK, so a test sees what really arrived there.
    std::uint16_t current(std::uint32_t id, std::uint8_t code) const
    {
        dmrsim::VcpValue value;
        EXPECT_EQ(world->vcp(id, code, &value), dmrsim::kOk);
        return value.current;
    }

    std::shared_ptr<dmrsim::World> world;
    // The engine's prescribed waits pass in virtual time.
    std::shared_ptr<dmr::ManualClock> clock = std::make_shared<dmr::ManualClock>();

private:
    std::unique_ptr<dmr::ScopedClock> m_clockScope;
};

}  // namespace vantoric::test
