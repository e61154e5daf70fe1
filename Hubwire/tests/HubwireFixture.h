// A virtual machine for Hubwire's tests: a world in this process whose USB
// bus holds a Realtek hub and a Realtek HID bridge, each with a Realtek scaler
// at I2C 0x4A and a monitor's DDC/CI responder at 0x37, and a manual clock
// that records every wait instead of spending it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Hubwire/Hubwire.h"
#include "sim/DdcResponder.h"
#include "sim/usb/VirtualRealtekHidBridge.h"
#include "sim/usb/VirtualRealtekHub.h"
#include "sim/usb/VirtualRealtekScaler.h"
#include "sim/World.h"
#include "util/Clock.h"

namespace hubwire::test {

// Every progress report of an update.
struct ProgressLog {
    std::vector<unsigned> percents;
    static void record(void* context, unsigned percent)
    {
        static_cast<ProgressLog*>(context)->percents.push_back(percent);
    }
};

constexpr std::uint32_t kHubLocation = 0x01100000;
constexpr std::uint32_t kHidLocation = 0x01200000;
constexpr std::uint8_t kBrightness = 0x10;

class HubwireFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Plugs a device into the bus (after those of SetUp).
    void plug(std::shared_ptr<dmrsim::VirtualUsbDevice> device) { world->usb().plug(std::move(device)); }
    // Init and open the hub (device type 2) or the HID bridge (type 1).
    void openHub();
    void openHid();

    std::shared_ptr<dmrsim::World> world;
    std::shared_ptr<dmrsim::VirtualRealtekHub> hub;
    std::shared_ptr<dmrsim::VirtualRealtekHidBridge> hid;
    std::shared_ptr<dmrsim::VirtualRealtekScaler> hubScaler;
    std::shared_ptr<dmrsim::VirtualRealtekScaler> hidScaler;
    std::shared_ptr<dmrsim::DdcResponder> monitor;
    std::shared_ptr<dmr::ManualClock> clock = std::make_shared<dmr::ManualClock>();
    // Every wait Hubwire took, in milliseconds, in order.
    std::vector<unsigned> waits;

private:
    std::unique_ptr<dmr::ScopedClock> m_clockScope;
};

// A DDC/CI port in front of a virtual monitor.
std::shared_ptr<dmrsim::I2cDevice> ddcPort(std::shared_ptr<dmrsim::DdcResponder> monitor);

// Deterministic image bytes; none of them forms a vendor-config signature
// at a 256-byte boundary from the end.
std::vector<std::uint8_t> patternImage(std::size_t size, std::uint32_t seed = 1);

// Adds a vendor-config block at `blockOffset` with the two guard bytes
// 0x55 0xAA sixteen bytes before it (when `signed_`).
void addVendorConfig(std::vector<std::uint8_t>& image, std::size_t blockOffset, bool signed_);

// Writes bytes to a file in the test's temporary folder; returns its path.
std::string writeTempFile(const std::string& name, const std::vector<std::uint8_t>& bytes);

}  // namespace hubwire::test
