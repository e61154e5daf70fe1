/*
 * Sets up a simulated machine for each test and supplies the images and files the tests feed to
 * it. SetUp redirects the trace log, builds the devices and their I2C buses, installs the world in
 * this process and finally swaps in the recording clock. TearDown closes Hubwire first and then
 * takes the clock and the world away again. The image helpers work together: patternImage yields
 * bytes free of signatures, so that a block exists only where addVendorConfig puts one.
 */
#include "Hubwire/tests/HubwireFixture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "sim/WorldAccess.h"

namespace hubwire::test {

// Both callbacks hold the monitor by shared pointer, so it lives as long as the port. They reduce
// the responder's status to success or failure, and the number of bytes received is dropped, so a
// short read is not reported as such.
std::shared_ptr<dmrsim::I2cDevice> ddcPort(std::shared_ptr<dmrsim::DdcResponder> monitor)
{
    return std::make_shared<dmrsim::RelayI2cDevice>(
        [monitor](const std::uint8_t* data, std::size_t length) {
            return monitor->write(dmrsim::kDdcAddress, data, length) == dmrsim::kOk;
        },
        [monitor](std::uint8_t* out, std::size_t length) {
            std::size_t received = 0;
            return monitor->read(dmrsim::kDdcAddress, out, length, &received) == dmrsim::kOk;
        });
}

void HubwireFixture::SetUp()
{
    // The trace log goes to the test's own state folder, never the user's.
    const auto state = std::filesystem::path(writeTempFile("state-marker", {})).parent_path() / "state";
    ::setenv("XDG_STATE_HOME", state.c_str(), 1);

    world = std::make_shared<dmrsim::World>();
    dmrsim::VirtualRealtekHub::Config hubConfig;
    hubConfig.locationId = kHubLocation;
    hub = dmrsim::makeRealtekHub(hubConfig);
    dmrsim::VirtualRealtekHidBridge::Config hidConfig;
    hidConfig.locationId = kHidLocation;
    hid = dmrsim::makeRealtekHidBridge(hidConfig);

    dmrsim::MonitorModel model;
    // Both numbers need two bytes, so a lost or swapped high byte shows in the tests.
    model.vcp = {{kBrightness, dmrsim::VcpValue{0x0123, 0x0200, dmrsim::VcpAccess::ReadWrite}}};
    monitor = std::make_shared<dmrsim::DdcResponder>(model);

    hubScaler = dmrsim::makeRealtekScaler({});
    hidScaler = dmrsim::makeRealtekScaler({});
    hub->i2c().attach(dmrsim::VirtualRealtekScaler::kAddress, hubScaler);
    hub->i2c().attach(dmrsim::kDdcAddress, ddcPort(monitor));
    hid->i2c().attach(dmrsim::VirtualRealtekScaler::kAddress, hidScaler);
    // Both bridges lead to the same monitor but have a scaler each: a value set through one is
    // seen through the other.
    hid->i2c().attach(dmrsim::kDdcAddress, ddcPort(monitor));
    // The order matters: tests that list devices expect the HID bridge first and the hub second.
    world->usb().plug(hid);
    world->usb().plug(hub);
    dmrsim::installInProcess(world);

    clock->onSleep([this](dmr::Clock::Duration d) {
        waits.push_back(static_cast<unsigned>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count()));
    });
    m_clockScope = std::make_unique<dmr::ScopedClock>(clock);
}

void HubwireFixture::TearDown()
{
    // Comes first, while the devices and the manual clock are still in place for whatever closing
    // needs.
    Deinit();
    m_clockScope.reset();
    dmrsim::installInProcess(nullptr);
}

void HubwireFixture::openHub()
{
    ASSERT_EQ(Init(), 1);
    ASSERT_EQ(OpenDevice(2, kHubLocation), 1);
}

void HubwireFixture::openHid()
{
    ASSERT_EQ(Init(), 1);
    ASSERT_EQ(OpenDevice(HUBWIRE_DEVICE_TYPE_HID, kHidLocation), 1);
}

// A linear congruential generator: the same size and seed give the same bytes on every run, and
// unsigned arithmetic wraps by definition.
std::vector<std::uint8_t> patternImage(std::size_t size, std::uint32_t seed)
{
    std::vector<std::uint8_t> image(size);
    std::uint32_t x = seed * 2654435761u + 12345u;
    for (auto& b : image) {
        x = x * 1103515245u + 12345u;
        // Takes bits 16 to 23, because the lowest bits of such a generator repeat after very short
        // periods.
        b = static_cast<std::uint8_t>(x >> 16);
        // Keep 0x55, 0xAA and 0x3C out so that no signature appears by chance.
        if (b == 0x55 || b == 0xAA || b == 0x3C)
            b = 0x00;
    }
    return image;
}

// Guard bytes are left out without notice when the block starts below 16, as they would fall
// before the image. The image must reach at least two bytes past blockOffset.
void addVendorConfig(std::vector<std::uint8_t>& image, std::size_t blockOffset, bool signed_)
{
    image[blockOffset] = 0x55;
    image[blockOffset + 1] = 0xAA;
    if (signed_ && blockOffset >= 16) {
        image[blockOffset - 16] = 0x55;
        image[blockOffset - 15] = 0xAA;
    }
}

std::string writeTempFile(const std::string& name, const std::vector<std::uint8_t>& bytes)
{
    // One folder for the test program's files, removed when the program ends.
    static const struct Folder {
        // The process ID keeps test programs running at the same time out of each other's folders.
        std::filesystem::path path = std::filesystem::temp_directory_path()
                                     / ("hubwire-test-" + std::to_string(::getpid()));
        ~Folder()
        {
            std::error_code ignored;
            // The overload with an error code reports failure without throwing, since an exception
            // leaving a destructor would end the program.
            std::filesystem::remove_all(path, ignored);
        }
    } folder;
    std::filesystem::create_directories(folder.path);
    const std::string path = (folder.path / name).string();
    // A name used before is overwritten, so tests in one process may share names but must not
    // count on older contents.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

}  // namespace hubwire::test
