/*
 * Maps a part bit to a function that builds its chip updater. The map is filled with the built-in
 * updaters on first use, is shared by the whole process and is guarded by one mutex.
 * registerUpdater swaps an entry, and initWithI2CdeClassType looks one up and calls it, so a swap
 * affects updaters built afterwards, not those already handed out.
 */
#include "Dismora/firmware/I2cDeviceFactory.h"

#include <map>
#include <mutex>

#include "Dismora/firmware/DFUFirmware.h"
#include "Dismora/firmware/PowerDeliveryFirmware.h"
#include "Dismora/firmware/RealtekPowerDeliveryFirmware.h"
#include "Dismora/firmware/ScalarFirmware.h"
#include "Dismora/firmware/ScalarMstar.h"
#include "Dismora/firmware/TBTFirmware.h"
#include "Dismora/firmware/UsbStorageUpdaters.h"

namespace dmr::fw {

// Compares the whole value, so a mask combining several parts is refused. The cases match the
// registry's keys; a new updater needs an entry in both.
bool FirmwarePart::isChipBit(int bit)
{
    switch (bit) {
    case kRealtekScaler:
    case kTiPd:
    case kDfu:
    case kMstarScaler:
    case kThunderbolt:
    case kLed:
    case kRealtekPd:
    case kDsc:
    case kMic:
    case kVisionBoard:
    case kUsbScaler:
        return true;
    default:
        return false;
    }
}

namespace {

std::mutex& registryMutex()
{
    static std::mutex m;
    return m;
}

// Call this with registryMutex held, since it returns the live map.
std::map<int, I2cDeviceFactory::Creator>& registry()
{
    static std::map<int, I2cDeviceFactory::Creator> r = {
        {FirmwarePart::kTiPd, [] { return std::make_unique<PowerDeliveryFirmware>(); }},
        {FirmwarePart::kDfu, [] { return std::make_unique<DFUFirmware>(); }},
        {FirmwarePart::kThunderbolt, [] { return std::make_unique<TBTFirmware>(); }},
        {FirmwarePart::kRealtekPd, [] { return std::make_unique<RealtekPowerDeliveryFirmware>(); }},
        {FirmwarePart::kRealtekScaler, [] { return std::make_unique<ScalarFirmware>(); }},
        {FirmwarePart::kMstarScaler, [] { return std::make_unique<ScalarMstar>(); }},
        {FirmwarePart::kLed, [] { return std::make_unique<ScalarMstar>(); }},
        {FirmwarePart::kDsc, [] { return std::make_unique<ScalarMstar>(); }},
        {FirmwarePart::kMic, [] { return std::make_unique<ScalarMstar>(); }},
        {FirmwarePart::kVisionBoard, [] { return std::make_unique<VisionBoard>(); }},
        {FirmwarePart::kUsbScaler, [] { return std::make_unique<UsbScaler>(); }},
    };
    return r;
}

}  // namespace

std::unique_ptr<I2CDeviceProtocol> I2cDeviceFactory::initWithI2CdeClassType(int partBit)
{
    Creator creator;
    {
        std::lock_guard<std::mutex> lock(registryMutex());
        // find leaves the map unchanged for an unknown bit; operator[] would add an empty creator,
        // and calling that throws.
        const auto it = registry().find(partBit);
        if (it == registry().end())
            return nullptr;
        creator = it->second;
    }
    // Runs on a copy after the lock is released, so a creator may itself use the factory without
    // blocking on the mutex.
    return creator();
}

bool I2cDeviceFactory::registerUpdater(int partBit, Creator creator)
{
    if (!FirmwarePart::isChipBit(partBit) || !creator)
        return false;
    std::lock_guard<std::mutex> lock(registryMutex());
    registry()[partBit] = std::move(creator);
    return true;
}

}  // namespace dmr::fw
