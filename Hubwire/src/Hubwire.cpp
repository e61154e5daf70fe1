// The exported C interface: every call checks for the one process-wide
// bridge object and its open device, logs as the callers expect and hands
// the work to CRtsHub.
#include "Hubwire/Hubwire.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "Hubwire/src/CRtsHub.h"
#include "Hubwire/src/FwImage.h"
#include "Hubwire/src/GenFun.h"
#include "Hubwire/src/HubwireBackend.h"
#include "util/InFile.h"

using hubwire::CRtsHub;
using hubwire::GenFun;

namespace {

// Init fills this pointer and Deinit empties it, and every call that uses the bridge tests it for
// null first. FwInit and FwReset do not touch it. No lock is taken around it here, so Init and
// Deinit must not run while another thread is inside a call.
std::unique_ptr<CRtsHub> g_hub;
char os_version[20];

// The system's version, from os-release (VERSION_ID, else the kernel's name).
void readOsVersion()
{
    dmr::InFile in("/etc/os-release");
    std::string line;
    std::string version;
    // The loop runs to the end of the file, so if several lines match, the last one counts.
    while (std::getline(in, line)) {
        if (line.rfind("VERSION_ID=", 0) == 0) {
            version = line.substr(11);
            // The size test keeps a single quote character from counting as both ends. With
            // VERSION_ID="22.04", the text after the 11-character key has seven characters and the
            // strip leaves 22.04.
            if (version.size() >= 2 && version.front() == '"' && version.back() == '"')
                version = version.substr(1, version.size() - 2);
        }
    }
    // The buffer takes 19 characters and the terminator; a longer version is cut.
    std::snprintf(os_version, sizeof os_version, "%s", version.c_str());
}

void copyText(const std::string& text, char* buffer, std::uint32_t size)
{
    // A null buffer or a size of 0 is skipped. Longer text is cut to size - 1 characters and still
    // terminated.
    if (buffer && size > 0)
        std::snprintf(buffer, size, "%s", text.c_str());
}

// Reads g_hub without a null test, so callers put their own !g_hub test before it in the same
// condition. On a closed device it logs the caller's line, whose wording differs between calls.
bool deviceOpen(const char* invalidHandleLine)
{
    if (g_hub->m_bOpened)
        return true;
    GenFun::AppendLine("%s", invalidHandleLine);
    return false;
}

std::string describe(const char* prefix, const CRtsHub::BasicInfo& info, std::uint32_t locationId)
{
    // Vendor 0x0BDA, product 0x5411, version 0x0102 and location 0x14100000 after the prefix "Hub"
    // give "Hub - USB\VID_0BDA&PID_5411&Rev_0102 - Location 0x14100000". A location of 0 prints as
    // a bare 0, because %#x adds no prefix to zero.
    char text[160];
    std::snprintf(text, sizeof text, "%s - USB\\VID_%04X&PID_%04X&Rev_%04x - Location %#x", prefix, info.vendorId,
                  info.productId, info.firmwareVersion, locationId);
    return text;
}

}  // namespace

extern "C" {

int Init(void)
{
    readOsVersion();
    GenFun::AppendLine("OS version %s", os_version);
    // A repeated Init keeps the existing bridge and whatever device it holds, and returns 0. Only
    // the version text has been read again by then.
    if (g_hub) {
        GenFun::AppendLine("Hubwire was initialised before\n");
        return 0;
    }
    g_hub = std::make_unique<CRtsHub>(hubwire::HubwireBackend::host());
    GenFun::AppendLine("Hubwire initialised\n");
    return 1;
}

void Deinit(void)
{
    if (!g_hub)
        return;
    // The device is closed while the bridge still exists, then the bridge is destroyed. A second
    // Deinit finds the pointer empty and returns without logging.
    g_hub->CloseDevice();
    g_hub.reset();
    GenFun::AppendLine("Hubwire released\n");
}

int AvailableDevices(void)
{
    if (!g_hub)
        return 0;
    const int count = g_hub->CountDevices();
    GenFun::AppendLine("Get Available Devices=%d \n", count);
    return count;
}

int ListAvailableDevices(uint32_t* deviceTypes, uint32_t* locationIds)
{
    if (!g_hub || !deviceTypes || !locationIds)
        return 0;
    // Both arrays need room for HUBWIRE_MAX_LISTED_DEVICES entries, since the caller has no way to
    // pass a smaller size.
    const int count = g_hub->ListDevices(deviceTypes, locationIds, HUBWIRE_MAX_LISTED_DEVICES);
    GenFun::AppendLine("Get Available Devices=%d \n", count);
    return count;
}

int OpenDevice(uint32_t deviceType, uint32_t locationId)
{
    GenFun::AppendLine("Entry OpenDevice\n");
    if (!g_hub) {
        GenFun::AppendLine("g_hub==NULL, OpenDevice return False\n");
        return 0;
    }
    // The device held so far is given up before the new one is tried, so a failed open does not
    // fall back to it.
    g_hub->CloseDevice();
    return g_hub->MP_MultiOpenDevice(deviceType, locationId) ? 1 : 0;
}

int OpenAndGetInfo(char* buffer, uint32_t bufferSize, uint32_t deviceIndex, uint32_t deviceType,
                   uint32_t locationId)
{
    GenFun::AppendLine("Entry OpenAndGetInfo\n");
    if (!g_hub) {
        GenFun::AppendLine("g_hub==NULL, OpenDevice return False\n");
        return 0;
    }
    g_hub->CloseDevice();
    const bool open = g_hub->MP_MultiOpenDevice(deviceType, locationId);
    // The result reports the open alone: the outcome of GetBasicInfo does not change it. When the
    // open fails, the caller's buffer is left as it was.
    if (open) {
        CRtsHub::BasicInfo info;
        g_hub->GetBasicInfo(&info);
        // "Hub " and the ten digits of the largest 32-bit index need 15 bytes with the terminator,
        // so the prefix is not cut. The index only labels the text and does not choose the device.
        char prefix[24];
        std::snprintf(prefix, sizeof prefix, "Hub %u", deviceIndex);
        g_hub->setStrLocation(describe(prefix, info, locationId));
        copyText(g_hub->m_pStrLocation(), buffer, bufferSize);
    }
    GenFun::AppendLine("OpenAndGetInfo result=%d ", open ? 1 : 0);
    return open ? 1 : 0;
}

int RetrieveDeviceInfo(char* buffer, uint32_t bufferSize, uint32_t* superSpeed)
{
    if (!g_hub)
        return 0;
    CRtsHub::BasicInfo info;
    // A failed query resets info to its defaults, so partly filled fields do not reach the text.
    // The call still returns 1, which tells the caller that the bridge exists, not that a device
    // answered.
    if (!g_hub->GetBasicInfo(&info))
        info = CRtsHub::BasicInfo{};
    if (superSpeed)
        *superSpeed = g_hub->IsSuperSpeedHub() ? 1 : 0;
    g_hub->setStrLocation(describe("Hub", info, g_hub->m_dwLocationID));
    copyText(g_hub->m_pStrLocation(), buffer, bufferSize);
    return 1;
}

int CloseDevice(void)
{
    if (!g_hub)
        return 0;
    return g_hub->CloseDevice() ? 1 : 0;
}

int SetBusSpeed(uint8_t slaveAddress, uint8_t registerAddressLength, uint8_t speed)
{
    GenFun::AppendLine("SetBusSpeed g_hub= 0x%p, addr=0x%x,Value=0x%x,S=0x%x \n", static_cast<void*>(g_hub.get()),
                       slaveAddress, registerAddressLength, speed);
    if (!g_hub || !deviceOpen("     Invalid Handle on set_BusSpeed function ."))
        return 0;
    return g_hub->SetI2cMaster(slaveAddress, registerAddressLength, speed) ? 1 : 0;
}

uint16_t GetfwVersion(void)
{
    // Both failures return 0, so a caller can tell them from each other only by the log.
    if (!g_hub || !g_hub->m_bOpened) {
        GenFun::AppendLine(" Device has not been opened before Get Firmware Version Function.");
        return 0;
    }
    CRtsHub::BasicInfo info;
    if (!g_hub->GetBasicInfo(&info)) {
        GenFun::AppendLine(" Hub GetBasicInfo fail.\n");
        return 0;
    }
    return info.firmwareVersion;
}

int GetLocationID(uint32_t* locationId)
{
    GenFun::AppendLine("GetLocationID function... \n");
    if (!g_hub || !locationId)
        return 0;
    return g_hub->GetLocation(locationId) ? 1 : 0;
}

int ReadI2C(uint32_t reg, uint8_t* buffer, uint8_t length)
{
    GenFun::AppendLine("Read 5411 I2C function... \n");
    // The tests run from left to right: a closed device is logged even if the buffer is null as
    // well, while a null buffer on an open device fails silently.
    if (!g_hub || !deviceOpen("     Invalid Handle.") || !buffer)
        return 0;
    return g_hub->ReadI2c(reg, buffer, length) ? 1 : 0;
}

int WriteI2C(uint32_t reg, const uint8_t* buffer, int16_t length)
{
    GenFun::AppendLine("Write 5411 I2C function... \n");
    if (!g_hub || !deviceOpen("     Invalid Handle."))
        return 0;
    // The length is signed, so negative values have to be refused before the cast below, which
    // would turn -1 into 65535. A null buffer is accepted only together with length 0.
    if (length < 0 || (length > 0 && !buffer))
        return 0;
    return g_hub->WriteI2c(reg, buffer, static_cast<uint16_t>(length)) ? 1 : 0;
}

int VendorCmdEnable(uint16_t on)
{
    GenFun::AppendLine("VendorCmdEnable function... \n");
    if (!g_hub || !deviceOpen("   Invalid Handle."))
        return 0;
    return g_hub->RsVendorCmdEnbale(on) ? 1 : 0;
}

uint32_t UpdateHubFw(uint8_t* image, uint32_t size, HubwireProgressCallback callback, void* context)
{
    GenFun::AppendLine("Update Hub Firmware function... \n");
    if (!g_hub)
        return HUBWIRE_UPDATE_NOT_INITIALISED;
    // A missing bridge and a closed device get separate codes here, unlike the calls that return a
    // plain 0.
    if (!deviceOpen("     Invalid Handle."))
        return HUBWIRE_UPDATE_NO_DEVICE;
    return g_hub->UpdateHubFw(image, size, callback, context);
}

uint32_t UpdateScalarFw(const uint8_t* image, uint32_t size, uint32_t writeProtectA, uint32_t writeProtectB,
                        int userCode, int16_t firstBank, int16_t bankCount, int16_t areaTag,
                        HubwireProgressCallback callback, void* context)
{
    GenFun::AppendLine("Update Scalar function... \n");
    if (!g_hub)
        return HUBWIRE_UPDATE_NOT_INITIALISED;
    if (!deviceOpen("     Invalid Handle."))
        return HUBWIRE_UPDATE_NO_DEVICE;
    return g_hub->UpdateScalarFw(image, size, writeProtectA, writeProtectB, userCode != 0, firstBank, bankCount,
                                 areaTag, callback, context);
}

int IsBillboard(void)
{
    // The conditional applies to the whole && chain, and the chain stops at a null bridge or a
    // closed device before the query is made.
    return g_hub && g_hub->m_bOpened && g_hub->IsBillboardDevice() ? 1 : 0;
}

int FwInit(FwContext* context, int vendorConfigRequired, const char* path)
{
    // The work is done on the caller's context alone, so this can be called before Init.
    return hubwire::FwImage::Init(context, vendorConfigRequired != 0, path);
}

int FwReset(FwContext* context)
{
    return hubwire::FwImage::Reset(context);
}

}  // extern "C"
