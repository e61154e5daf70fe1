// The Realtek scaler behind the NXP bridge, flashed page by page with CRC
// checks through the bridge: the same virtual scaler that Hubwire flashes,
// reached over the NXP bridge's I2C.
#include "Dismora/firmware/ScalarFirmware.h"
#include "Dismora/firmware/tests/BridgeFixture.h"
#include "sim/usb/VirtualRealtekScaler.h"

namespace dmr::fw::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

class RealtekScaler : public BridgeFixture {
protected:
    void SetUp() override
    {
        BridgeFixture::SetUp();
        chip = dmrsim::makeRealtekScaler({});
        bridge->i2c().attach(dmrsim::VirtualRealtekScaler::kAddress, chip);
        scaler->setVcp(0xFB, 2, 1);
    }

    bool flash(const std::string& path)
    {
        ScalarFirmware updater;
        updater.initializeI2CDevice(FirmwarePart::kRealtekScaler, opened(path), "M", "", "");
        return updater.startI2CDeviceFirmwareUpdate([this](int p, bool) { percents.push_back(p); });
    }

    Bytes flashAt(std::uint32_t at, std::size_t n) { return Bytes(chip->flash().bytes().begin() + at, chip->flash().bytes().begin() + at + n); }

    std::shared_ptr<dmrsim::VirtualRealtekScaler> chip;
    std::vector<int> percents;
};

TEST_F(RealtekScaler, EachAreaGetsTheImageAfterItsFirst128KAndItsAreaByte)
{
    for (int area : {1, 2}) {
        SCOPED_TRACE(area);
        scaler->setVcp(0xFB, 2, static_cast<std::uint16_t>(area));
        percents.clear();
        // Not a whole number of banks: the last bank ends inside the data.
        const Bytes image = pattern(0x20000 + 0x10000 + 0x300, static_cast<std::uint32_t>(area));
        const std::string path = packageDir() + "/scaler.bin";
        writeFile(path, image);
        const bool flashed = flash(path);
        EXPECT_TRUE(flashed);
        if (!flashed)
            continue;
        const std::uint32_t first = (area == 1 ? 2u : 31u) * 0x10000u;
        EXPECT_EQ(flashAt(first, image.size() - 0x20000), Bytes(image.begin() + 0x20000, image.end()));
        EXPECT_EQ(chip->flash().bytes()[0x01F000], area);
        EXPECT_EQ(percents.front(), 1);
        EXPECT_EQ(percents.back(), 100);
        EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    }
}

TEST_F(RealtekScaler, TheChipRestartsFromTheImageJustWritten)
{
    std::vector<std::string> restarts;
    chip->setRestartListener([&restarts](const std::string& version) { restarts.push_back(version); });
    for (int area : {1, 2}) {
        scaler->setVcp(0xFB, 2, static_cast<std::uint16_t>(area));
        Bytes image = pattern(0x20000 + 0x1000, static_cast<std::uint32_t>(area));
        const std::string named = "@(#)2.0" + std::to_string(area);
        std::copy(named.begin(), named.end(), image.begin() + 0x20000 + 0x10);
        image[0x20000 + 0x10 + named.size()] = 0;
        const std::string path = packageDir() + "/scaler.bin";
        writeFile(path, image);
        const bool flashed = flash(path);
        EXPECT_TRUE(flashed);
        if (!flashed)
            continue;
    }
    // The second area's restart names its own image, not the first area's.
    EXPECT_EQ(restarts, (std::vector<std::string>{"2.01", "2.02"}));
}

TEST_F(RealtekScaler, WhatCannotBeProgrammedEndsInFailure)
{
    const std::string path = packageDir() + "/scaler.bin";
    writeFile(path, pattern(0x20000 + 0x1000));
    const Bytes before = chip->flash().bytes();
    // No file at set-up: nothing is written.
    EXPECT_FALSE(flash(path + ".gone"));
    EXPECT_EQ(chip->flash().bytes(), before);

    writeFile(path, pattern(0x20000));  // nothing past the first 128 KB
    EXPECT_FALSE(flash(path));
    EXPECT_EQ(chip->flash().bytes(), before);

    writeFile(path, pattern(0x20000 + 0x1000));
    scaler->setVcp(0xFB, 2, 3);  // no usable area
    EXPECT_FALSE(flash(path));
    EXPECT_EQ(chip->flash().bytes(), before);

    scaler->setVcp(0xFB, 2, 1);
    chip->setStuckBusy(true);
    EXPECT_FALSE(flash(path));
    EXPECT_TRUE(logged("END Scaler FW UPDATE Failed (2)"));
    EXPECT_TRUE(std::find(percents.begin(), percents.end(), 100) == percents.end());
}

}  // namespace
}  // namespace dmr::fw::test
