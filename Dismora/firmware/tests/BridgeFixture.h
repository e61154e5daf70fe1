// A monitor behind a virtual NXP bridge, for the engine's tests: the bridge
// in an in-process virtual world reached through the platform's USB host
// (with every report the engine writes recorded), the chips behind it, a manual clock, a
// private package folder, and the engine's log lines.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Dismora/firmware/FirmwareLog.h"
#include "Dismora/firmware/PackageImage.h"
#include "Dismora/firmware/FirmwareModelTables.h"
#include "Dismora/firmware/IHidHost.h"
#include "Dismora/firmware/NxpI2cTransport.h"
#include "Dismora/firmware/UsbHidHost.h"
#include "platform/usb/UsbHost.h"
#include "sim/World.h"
#include "sim/WorldAccess.h"
#include "sim/usb/VirtualDdcScaler.h"
#include "sim/usb/VirtualNxpBridge.h"
#include "sim/usb/VirtualNxpDfuDevice.h"
#include "sim/usb/VirtualRts545x.h"
#include "sim/usb/VirtualTitanRidge.h"
#include "sim/usb/VirtualTps6598x.h"
#include "util/Clock.h"

namespace dmr::fw::test {

// Wraps the sim host and keeps every output report and how many devices
// are open.
class RecordingHost final : public IHidHost {
public:
    explicit RecordingHost(std::shared_ptr<IHidHost> inner) : m_inner(std::move(inner)) {}

    std::vector<HidDeviceInfo> enumerate(std::uint16_t v, std::uint16_t p) override { return m_inner->enumerate(v, p); }
    std::unique_ptr<IHidDevice> openPath(const std::string& path) override
    {
        auto device = m_inner->openPath(path);
        if (!device)
            return nullptr;
        // The wrapper keeps a plain pointer to this host for its count and its records, so the
        // host has to outlive each device it opened.
        return std::make_unique<Device>(std::move(device), this);
    }
    // Only counted, not passed on to the inner host, so a test can check that the engine made the
    // call.
    void exit() override { ++exits; }
    std::wstring errorText() const override { return m_inner->errorText(); }

    // Hands out a copy taken under the lock, so a test can go through it while the engine goes on
    // writing.
    std::vector<std::vector<std::uint8_t>> reports() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_reports;
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_reports.clear();
    }

    // Raised by a device's constructor and lowered by its destructor: back at 0, each opened
    // device has been released.
    int open = 0;
    int exits = 0;

private:
    class Device final : public IHidDevice {
    public:
        Device(std::unique_ptr<IHidDevice> inner, RecordingHost* host) : m_inner(std::move(inner)), m_host(host)
        {
            ++m_host->open;
        }
        ~Device() override { --m_host->open; }
        int write(const std::uint8_t* report, std::size_t length) override
        {
            {
                // Recorded before the inner write, so a report the device refuses is kept too,
                // with its leading report number. The inner block ends the lock first, so a slow
                // write does not hold up reports() or clear().
                std::lock_guard<std::mutex> lock(m_host->m_mutex);
                m_host->m_reports.emplace_back(report, report + length);
            }
            return m_inner->write(report, length);
        }
        int read(std::uint8_t* buffer, std::size_t length, int timeoutMs) override
        {
            return m_inner->read(buffer, length, timeoutMs);
        }
        std::wstring errorText() const override { return m_inner->errorText(); }

    private:
        std::unique_ptr<IHidDevice> m_inner;
        RecordingHost* m_host;
    };

    std::shared_ptr<IHidHost> m_inner;
    mutable std::mutex m_mutex;
    std::vector<std::vector<std::uint8_t>> m_reports;
};

class BridgeFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fresh folder of its own: a parameterised case's name holds a "/".
        std::string home = (std::filesystem::temp_directory_path() / "dmr-fw-XXXXXX").string();
        // mkdtemp replaces the X's in the string itself, so the path is taken from it only
        // afterwards. A failed assertion leaves SetUp at once, with none of the members below set.
        ASSERT_TRUE(::mkdtemp(home.data()));
        m_home = home;
        std::filesystem::create_directories(m_home / "Documents" / "DMR");
        // These variables apply to the whole process and are set before any engine code runs, so
        // that folders looked up through them lie inside the private one.
        setenv("HOME", m_home.c_str(), 1);
        setenv("XDG_DOCUMENTS_DIR", (m_home / "Documents").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (m_home / ".config").c_str(), 1);

        world = std::make_shared<dmrsim::World>();
        bridge = dmrsim::makeNxpBridge({});
        scaler = std::make_shared<dmrsim::VirtualDdcScaler>();
        tps = std::make_shared<dmrsim::VirtualTps6598x>(dmrsim::VirtualTps6598x::Config{});
        rts = std::make_shared<dmrsim::VirtualRts545x>(dmrsim::VirtualRts545x::Config{});
        tbt = std::make_shared<dmrsim::VirtualTitanRidge>(0x20);
        // The four chips share the bridge's one I2C bus and are told apart by address, so each
        // needs an address of its own.
        bridge->i2c().attach(0x37, scaler);
        bridge->i2c().attach(0x38, tps);
        bridge->i2c().attach(0x56, rts);
        bridge->i2c().attach(0x51, tbt);
        world->usb().plug(bridge);
        // The world is installed before UsbHost::create() below, so that the host created there
        // reaches this world's devices.
        dmrsim::installInProcess(world);
        host = std::make_shared<RecordingHost>(std::make_shared<UsbHidHost>(dmr::UsbHost::create()));
        // The host replaced here is kept, and TearDown puts it back for the tests that follow.
        m_previousHost = setHidHost(host);
        // Starts from empty model tables; a test that needs a listed model installs its own.
        FirmwareModelTables::install({});
        // The listener captures this fixture, so TearDown has to remove it before the fixture is
        // destroyed. The lock lets lines arrive from other threads, such as a copy thread, while a
        // test searches the log.
        FirmwareLog::setListener([this](const std::string& line) {
            std::lock_guard<std::mutex> lock(m_logMutex);
            m_log.push_back(line);
        });
    }

    void TearDown() override
    {
        // Closes a port the test left open while the recording host and the virtual world are
        // still installed, as closing may still need the device behind it.
        if (g_hI2CPort)
            I2C_Close(g_hI2CPort);
        g_hI2CPort = nullptr;
        FirmwareLog::setListener(nullptr);
        FirmwareModelTables::install({});
        setHidHost(m_previousHost);
        // Taken out only after the previous HID host is back, so the engine's current host is no
        // longer the one built on this world.
        dmrsim::installInProcess(nullptr);
        std::filesystem::remove_all(m_home);
    }

    bool logged(const std::string& text) const
    {
        std::lock_guard<std::mutex> lock(m_logMutex);
        for (const std::string& line : m_log) {
            if (line.find(text) != std::string::npos)
                return true;
        }
        return false;
    }

    // Position of the first log line holding text (past the end when none).
    std::size_t logIndex(const std::string& text) const
    {
        // Two results can be compared to check the order of events. A text that is missing from
        // five lines gives 5, which is greater than the index of any line found, so a test of
        // order should also check that the text was logged.
        std::lock_guard<std::mutex> lock(m_logMutex);
        for (std::size_t i = 0; i < m_log.size(); ++i) {
            if (m_log[i].find(text) != std::string::npos)
                return i;
        }
        return m_log.size();
    }

    std::string packageDir() const { return (m_home / "Documents" / "DMR").string(); }

    // The files a test names, opened as the descriptor opens a part's:
    // "image:signature" is a pair (the test's paths hold no other ":").
    static PartImage opened(const std::string& value)
    {
        // Split at the first colon: "a.bin:a.sig" opens a.bin as the image and a.sig as its
        // signature, while "a.bin" alone is opened without one.
        const std::size_t colon = value.find(':');
        if (colon == std::string::npos)
            return PartImage::fromFile(value);
        return PartImage::fromFiles(value.substr(0, colon), value.substr(colon + 1));
    }

    static void writeFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes)
    {
        // Makes missing parent folders, so a test can name a nested path directly. An existing
        // file is replaced by the new bytes.
        std::filesystem::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    static void writeText(const std::filesystem::path& path, const std::string& text)
    {
        writeFile(path, std::vector<std::uint8_t>(text.begin(), text.end()));
    }
    // Repeatable test bytes: the same seed gives the same sequence, and a shorter pattern is the
    // start of a longer one. The unsigned arithmetic wraps at 32 bits by definition. With seed 1
    // the first step gives 1103527590; shifted right by 16 that is 16838, whose low byte, 0xC6,
    // becomes the first element.
    static std::vector<std::uint8_t> pattern(std::size_t n, std::uint32_t seed = 1)
    {
        std::vector<std::uint8_t> v(n);
        for (std::size_t i = 0; i < n; ++i) {
            seed = seed * 1103515245u + 12345u;
            v[i] = static_cast<std::uint8_t>(seed >> 16);
        }
        return v;
    }

    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    // Declared after clock because its initializer uses it, and members are built in order of
    // declaration. Both exist before SetUp runs and, destroyed in reverse, the scope ends before
    // the fixture lets go of the clock.
    ScopedClock scopedClock{clock};
    std::shared_ptr<dmrsim::World> world;
    std::shared_ptr<dmrsim::VirtualNxpBridge> bridge;
    std::shared_ptr<dmrsim::VirtualDdcScaler> scaler;
    std::shared_ptr<dmrsim::VirtualTps6598x> tps;
    std::shared_ptr<dmrsim::VirtualRts545x> rts;
    std::shared_ptr<dmrsim::VirtualTitanRidge> tbt;
    std::shared_ptr<RecordingHost> host;

private:
    std::filesystem::path m_home;
    std::shared_ptr<IHidHost> m_previousHost;
    // Mutable so that the const searches can lock it.
    mutable std::mutex m_logMutex;
    std::vector<std::string> m_log;
};

}  // namespace dmr::fw::test
