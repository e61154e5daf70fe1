/*
 * Prepares one chip update by reopening the bridge, choosing a delegate for the part bit and
 * forwarding start and cleanup to it.
 */
#include "Dismora/firmware/NXPFirmware.h"

#include "Dismora/firmware/FirmwareLog.h"
#include "Dismora/firmware/I2cDeviceFactory.h"
#include "Dismora/firmware/NXP_Slave_Devices.h"

namespace dmr::fw {

void NXPFirmware::initialize(int partBit, const PartImage& image, int requestMask, const std::string& monitorID,
                             const std::string& areaValue, const std::string& resVer)
{
    // Every part starts on a freshly opened bridge.
    { NXP_Slave_Devices reopen(monitorID); }
    // A delegate is created only for a chip bit that the mask also requests. Otherwise a new
    // object has none, startFirmwareUpdate returns false and uninitialize does nothing.
    if (FirmwarePart::isChipBit(partBit) && shouldUpdateFirmware(partBit, requestMask))
        m_i2cDelegate = I2cDeviceFactory::initWithI2CdeClassType(partBit);
    if (partBit == FirmwarePart::kDfu)
        FirmwareLog::line("DFU initilize");
    if (m_i2cDelegate)
        m_i2cDelegate->initializeI2CDevice(partBit, image, monitorID, areaValue, resVer);
}

bool NXPFirmware::startFirmwareUpdate(const FirmwareProgressBlock& progress)
{
    return m_i2cDelegate && m_i2cDelegate->startI2CDeviceFirmwareUpdate(progress);
}

void NXPFirmware::uninitialize()
{
    if (m_i2cDelegate)
        m_i2cDelegate->uninitializeI2CDevice();
}

}  // namespace dmr::fw
