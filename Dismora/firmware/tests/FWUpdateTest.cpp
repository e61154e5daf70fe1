// The scaler and hub updates of the oldest models through Hubwire, on a
// virtual Realtek hub with its scaler: the image lands in the area's banks,
// the progress reaches the host's main thread, and a hub update can follow a
// scaler update in the same process.
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "Dismora/firmware/FWUpdate.h"
#include "Hubwire/tests/HubwireFixture.h"

namespace hubwire::test {
namespace {

class ProgressHost : public dmr::fw::IFirmwareUpdateHost {
public:
    void runOnMainThread(std::function<void()> work, bool) override
    {
        ++handOffs;
        work();
    }
    void updateProgressbar(int percent) override { bar.push_back(percent); }
    int handOffs = 0;
    std::vector<int> bar;
};

class LegacyUpdate : public HubwireFixture {
protected:
    // The test writes each file right before it opens it.
    const dmr::fw::PackageImage& opened(const std::string& path)
    {
        std::string why;
        images.push_back(dmr::fw::PackageImage::openFile(path, &why));
        if (!images.back())
            throw std::runtime_error(path + " " + why);
        return *images.back();
    }
    std::vector<std::shared_ptr<const dmr::fw::PackageImage>> images;

    std::shared_ptr<ProgressHost> host = std::make_shared<ProgressHost>();
    dmr::fw::FWUpdate update{host};
};

TEST_F(LegacyUpdate, ScalerAreasThenTheHubInOneProcess)
{
    const std::vector<std::uint8_t> image = patternImage(0x10000 + 300, 5);
    const std::string path = writeTempFile("scalar.bin", image);
    for (int area : {1, 2}) {
        SCOPED_TRACE(area);
        const bool holds = update.updateScalarWithImage(opened(path), area);
        EXPECT_TRUE(holds);
        if (!holds)
            continue;
        const std::uint32_t at = (area == 1 ? 2u : 0x1Fu) * 0x10000u;
        const auto& flash = hubScaler->flash().bytes();
        EXPECT_EQ(std::vector<std::uint8_t>(flash.begin() + at, flash.begin() + at + image.size()), image);
        EXPECT_EQ(flash[0x01F000], area);
    }
    EXPECT_EQ(host->bar.back(), 100);
    EXPECT_EQ(host->handOffs, static_cast<int>(host->bar.size()));

    std::vector<std::uint8_t> hubImage = patternImage(2 * 4096 + 100, 6);
    addVendorConfig(hubImage, hubImage.size() - 256, true);
    const std::string hubPath = writeTempFile("5411.bin", hubImage);
    ASSERT_TRUE(update.updateHubWithFilePath(hubPath));
    const auto& hubFlash = hub->flash().bytes();
    EXPECT_EQ(std::vector<std::uint8_t>(hubFlash.begin(), hubFlash.begin() + hubImage.size()), hubImage);
}

TEST_F(LegacyUpdate, RefusedScalerUpdatesLeaveTheFlashAlone)
{
    const std::string path = writeTempFile("scalar.bin", patternImage(0x1000, 5));
    const std::vector<std::uint8_t> before = hubScaler->flash().bytes();
    EXPECT_FALSE(update.updateScalarWithImage(opened(path), 0));
    EXPECT_FALSE(update.updateScalarWithImage(opened(path), 3));
    EXPECT_FALSE(update.updateScalarWithImage(opened(writeTempFile("empty.bin", {})), 1));
    EXPECT_EQ(hubScaler->flash().bytes(), before);
    // Each refusal released Hubwire again.
    EXPECT_EQ(Init(), 1);
    Deinit();
}

TEST_F(LegacyUpdate, OpeningWalksPastBridgesToTheHub)
{
    ASSERT_EQ(Init(), 1);
    std::uint32_t types[HUBWIRE_MAX_LISTED_DEVICES] = {};
    std::uint32_t locations[HUBWIRE_MAX_LISTED_DEVICES] = {};
    ASSERT_EQ(ListAvailableDevices(types, locations), 2);
    EXPECT_TRUE(dmr::fw::FWUpdate::OpenRealtekDevice(false, 0, types, locations));
    std::uint32_t location = 0;
    ASSERT_EQ(GetLocationID(&location), 1);
    EXPECT_EQ(location, kHubLocation);
    // No billboard among them: the walk ends at the first empty entry.
    EXPECT_FALSE(dmr::fw::FWUpdate::OpenRealtekDevice(true, 0, types, locations));
}

}  // namespace
}  // namespace hubwire::test
