// The contract between the update run and the parts it flashes: the part
// bits of a firmware package, the part object the run drives, the chip
// updater a part object forwards to, and the progress callback.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "Dismora/firmware/PackageImage.h"

namespace dmr::fw {

// The bits of FirmwarePartMask.
namespace FirmwarePart {
constexpr int kAudio = 0x1;
constexpr int kHub = 0x4;
constexpr int kBridgeFamily = 0x8;
constexpr int kRealtekScaler = 0x10000;
constexpr int kTiPd = 0x20000;
constexpr int kDfu = 0x40000;
constexpr int kMstarScaler = 0x80000;
constexpr int kThunderbolt = 0x100000;
constexpr int kLed = 0x200000;
constexpr int kRealtekPd = 0x400000;
constexpr int kDsc = 0x1000000;
constexpr int kMic = 0x2000000;
constexpr int kVisionBoard = 0x4000000;
constexpr int kUsbScaler = 0x8000000;

// True for the eleven chip bits a part object can flash.
bool isChipBit(int bit);
}  // namespace FirmwarePart

// A part's own progress, 0-100, and whether it is being copied to the
// monitor's USB storage. May be called on any thread; it only hands on.
using FirmwareProgressBlock = std::function<void(int percent, bool isFileCopy)>;

class FirmwareProtocol {
public:
    virtual ~FirmwareProtocol() = default;
    // image: what the package's descriptor opened for the part; every read
    // of the part goes to its bytes, never to the path again.
    virtual void initialize(int partBit, const PartImage& image, int requestMask, const std::string& monitorID,
                            const std::string& areaValue, const std::string& resVer) = 0;
    // Flashes the part, blocking until done.
    virtual bool startFirmwareUpdate(const FirmwareProgressBlock& progress) = 0;
    virtual void uninitialize() = 0;
};

class I2CDeviceProtocol {
public:
    virtual ~I2CDeviceProtocol() = default;
    // Remembers the arguments; failures show in the start operation.
    virtual void initializeI2CDevice(int partBit, const PartImage& image, const std::string& monitorID,
                                     const std::string& areaValue, const std::string& resourceVer) = 0;
    virtual bool startI2CDeviceFirmwareUpdate(const FirmwareProgressBlock& progress) = 0;
    virtual void uninitializeI2CDevice() = 0;
};

}  // namespace dmr::fw
