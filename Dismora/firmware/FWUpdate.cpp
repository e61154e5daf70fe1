/*
 * Runs Hubwire's scaler and hub updates from start to release. Both update methods wait a second,
 * initialize Hubwire, list the devices into the shared arrays, open a high-speed hub, load the
 * image into an FwContext and flash it, then undo these steps in reverse. Hubwire calls progress
 * back with the FWUpdate object as context, and progress passes the percentage to the host. The
 * arrays are process-wide, so two updates must not run at once.
 */
#include "Dismora/firmware/FWUpdate.h"

#include <cstring>
#include <vector>

#include "Dismora/firmware/FirmwareLog.h"
#include "Hubwire/src/FwImage.h"
#include "util/Clock.h"

namespace dmr::fw {
namespace {

std::uint32_t g_types[HUBWIRE_MAX_LISTED_DEVICES];
std::uint32_t g_locations[HUBWIRE_MAX_LISTED_DEVICES];

constexpr std::uint32_t kHighSpeedHub = 2;

}  // namespace

FWUpdate::FWUpdate(std::shared_ptr<IFirmwareUpdateHost> host) : m_host(std::move(host)) {}

bool FWUpdate::OpenRealtekDevice(bool onlyBillboard, int index, const std::uint32_t* types,
                                 const std::uint32_t* locations)
{
    // Each candidate has to be opened before it can be asked whether it is a billboard, so the
    // previous one is closed first. On success the matching device stays open and the caller must
    // close it; after a failed search none is left open by this loop.
    for (int i = index; i >= 0 && i < HUBWIRE_MAX_LISTED_DEVICES; ++i) {
        if (i > index)
            CloseDevice();
        if (OpenDevice(types[i], locations[i]) != 1) {
            FirmwareLog::line("Cannot open Hub for Hub firmware download");
            return false;
        }
        if (onlyBillboard && IsBillboard() == 1) {
            FirmwareLog::line("Current device is a billboard device");
            return true;
        }
        if (!onlyBillboard && types[i] == kHighSpeedHub)
            return true;
    }
    CloseDevice();
    FirmwareLog::line("Cannot open Hub for Hub firmware download");
    return false;
}

// Searches the lists last filled by ListAvailableDevices, which must therefore have run before.
bool FWUpdate::OpenRealtekDevice(bool onlyBillboard, int index)
{
    return OpenRealtekDevice(onlyBillboard, index, g_types, g_locations);
}

void FWUpdate::progress(void* context, unsigned int percent)
{
    FirmwareLog::line("FirmWare Update progress %d \n", percent);
    auto* self = static_cast<FWUpdate*>(context);
    if (!self->m_host)
        return;
    // The posted task holds its own reference to the host, so it can run even after this object is
    // gone.
    std::shared_ptr<IFirmwareUpdateHost> host = self->m_host;
    host->runOnMainThread([host, percent] { host->updateProgressbar(static_cast<int>(percent)); }, false);
}

bool FWUpdate::updateScalarWithImage(const PackageImage& image, int ispArea)
{
    dmr::clock().sleepMs(1000);
    Init();
    if (ListAvailableDevices(g_types, g_locations) == 0) {
        Deinit();
        return false;
    }
    // The search is tried a second time before the update gives up.
    if (!OpenRealtekDevice(false, 0) && !OpenRealtekDevice(false, 0)) {
        Deinit();
        FirmwareLog::line("Still failed to find any Realtek Hub exist \n");
        return false;
    }
    FwContext context;
    // Zeroed before use because FwReset below also runs when the image has no bytes and Fill was
    // never called.
    std::memset(&context, 0, sizeof context);
    const std::vector<std::uint8_t>* bytes = image.bytes();
    if (!bytes || bytes->empty() || hubwire::FwImage::Fill(&context, bytes->data(), bytes->size(), false) != 1) {
        FwReset(&context);
        FirmwareLog::line("Cannot find scalar.bin for Scalar Update");
        CloseDevice();
        Deinit();
        return false;
    }
    // Starts as a failure, so an area other than 1 or 2 flashes nothing and returns false.
    std::uint32_t result = static_cast<std::uint32_t>(-1);
    if (ispArea == 1 || ispArea == 2) {
        // Area 1 starts at bank 2 and area 2 at bank 31 (0x1F); the other arguments are the same
        // for both.
        const std::int16_t firstBank = ispArea == 1 ? 2 : 0x1F;
        result = UpdateScalarFw(context.m_pImage, static_cast<std::uint32_t>(context.m_nImageSize), 0xFE28, 0x1038, 1,
                                firstBank, 0x1D, static_cast<std::int16_t>(ispArea), &FWUpdate::progress, this);
    }
    FwReset(&context);
    CloseDevice();
    // Hubwire is left as it was found, so that a hub update can follow.
    Deinit();
    return result == 0;
}

bool FWUpdate::updateHubWithFilePath(const std::string& path)
{
    dmr::clock().sleepMs(1000);
    if (Init() == 0) {
        FirmwareLog::line("Unable to initialize realtek device");
        return false;
    }
    const int count = ListAvailableDevices(g_types, g_locations);
    if (count < 1) {
        FirmwareLog::line("Demo result, init %d, devices=%d", 1, count);
        Deinit();
        return false;
    }
    if (!OpenRealtekDevice(false, 0)) {
        FirmwareLog::line("OpenRealtekDevice failed, onlySearchBillboard=%d,devIndex=%d \n", 0, 0);
        Deinit();
        return false;
    }
    FwContext context;
    std::memset(&context, 0, sizeof context);
    bool ok = false;
    if (FwInit(&context, 1, path.c_str()) == 1) {
        // Hubwire answers 0 for a successful update. The image belongs to the context, so FwReset
        // may come only after the flash has returned.
        ok = UpdateHubFw(context.m_pImage, static_cast<std::uint32_t>(context.m_nImageSize), &FWUpdate::progress,
                         this) == 0;
        FwReset(&context);
    } else {
        FirmwareLog::line("Cannot find 5411.bin for Hub Update");
    }
    CloseDevice();
    Deinit();
    return ok;
}

}  // namespace dmr::fw
