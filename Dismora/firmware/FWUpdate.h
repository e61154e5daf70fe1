// The Realtek scaler and hub updates of the oldest models, whose scaler sits
// behind the monitor's Realtek USB hub: finds and opens the hub through
// Hubwire and runs Hubwire's scaler or hub update, with its progress handed
// to the update host's main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Dismora/firmware/IFirmwareUpdateHost.h"
#include "Dismora/firmware/PackageImage.h"
#include "Hubwire/Hubwire.h"

namespace dmr::fw {

class FWUpdate {
public:
    explicit FWUpdate(std::shared_ptr<IFirmwareUpdateHost> host);

    // Opens the first usable device from `index` on: a billboard device when
    // onlyBillboard, else a high-speed hub (type 2). The lists hold
    // HUBWIRE_MAX_LISTED_DEVICES entries.
    static bool OpenRealtekDevice(bool onlyBillboard, int index, const std::uint32_t* types,
                                  const std::uint32_t* locations);
    static bool OpenRealtekDevice(bool onlyBillboard, int index);

    // ISP area 1 or 2; Hubwire is released again whatever the outcome. The
    // image's bytes are what is flashed: the package file is not opened again.
    bool updateScalarWithImage(const PackageImage& image, int ispArea);
    bool updateHubWithFilePath(const std::string& path);

private:
    static void progress(void* context, unsigned int percent);

    std::shared_ptr<IFirmwareUpdateHost> m_host;
};

}  // namespace dmr::fw
