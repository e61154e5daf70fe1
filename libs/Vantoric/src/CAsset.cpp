/*
 * Fills an asset record from the session's EDID, with the model text depending on the device type
 * and the usage hours read through the engine. GetInformation first renews the record's heap
 * texts, then writes them field by field, and stores the diagonal that the one-argument
 * GetScreenSize answers later. A result of 0 says that the texts exist, not that each source could
 * be read.
 */
#include <Vantoric/CAsset.h>

#include "EngineCalls.h"
#include "Log.h"

#include <Vantoric/ASSETINFO.h>
#include <Vantoric/CEDID.h>
#include <Vantoric/VantoricErrors.h>

#include <Corbisel/Corbisel.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

using vantoric::kLevelInfo;
using vantoric::kLevelTrace;
using vantoric::kTagApp;

namespace {

// Replaces a heap text of the record with a new cleared one; false when out of memory.
bool renew(char*& text, std::size_t size)
{
    // Freeing first lets the same record be filled again without a leak. When the allocation
    // fails, the pointer is left null, so a later delete[] does no harm.
    delete[] text;
    text = new (std::nothrow) char[size]();
    return text != nullptr;
}

// The diagonal has one signed byte; larger screens saturate.
std::int8_t diagonalInches(unsigned widthCm, unsigned heightCm)
{
    // For 60 x 34 cm the sum is 4756, its root about 68.96 cm, and the division by 2.54 gives
    // 27.15, which the cast cuts to 27.
    const double inches = std::sqrt(double(widthCm * widthCm + heightCm * heightCm)) / 2.54;
    return inches >= 127 ? std::int8_t{127} : static_cast<std::int8_t>(inches);
}

// Keeps the last decimal digit of the byte: 7 stays 7 and 23 gives 3. Each %u in the serial text
// therefore prints exactly one character.
unsigned digit(char value)
{
    return static_cast<unsigned char>(value) % 10u;
}

}  // namespace

CAsset::CAsset(ITalvane* engine, CEDID* edid, Corbisel::IDisplayManager* manager)
    : m_pTalvane(engine), m_pEDID(edid), m_pDisplayManager(manager)
{
}

CAsset::~CAsset() = default;

std::uint32_t CAsset::Start()
{
    return 0;
}

std::uint32_t CAsset::Stop()
{
    return 0;
}

// A missing manager, display or display information, or a failed query, yields 0.
int CAsset::deviceType() const
{
    int type = 0;
    if (!m_pDisplayManager)
        return type;
    // The active display comes with a reference; its information is only lent.
    Corbisel::IDisplay* display = m_pDisplayManager->GetActiveDisplay();
    if (!display)
        return type;
    Corbisel::IDisplayInfo* info = display->GetDisplayInfo();
    // The query may have written to type before it failed, so the value is put back to 0.
    if (info && info->GetDeviceType(&type) != 0)
        type = 0;
    // Released after the last use of info, which is lent by the display and must not be used
    // beyond this point.
    display->Release();
    return type;
}

std::uint32_t CAsset::GetInformation(ASSETINFO& info)
{
    vantoric::log(kTagApp, kLevelInfo, "CAsset::GetInformation ENTER");
    if (!m_pEDID)
        return eMONERR_ENGINE_NOT_AVAILABLE;
    // The chain stops at the first failed allocation, leaving the texts after it as they were. The
    // sizes here bound the writes below and must change together with them.
    if (!renew(info.pszManufacturer, 16) || !renew(info.pszPnPID, 10) || !renew(info.pszSerialNumber, 14) ||
        !renew(info.pszUsageTime, 20) || !renew(info.pszManufactureDate, 20) || !renew(info.pszDisplayType, 20) ||
        !renew(info.pszEDIDVersion, 10)) {
        vantoric::log(kTagApp, kLevelTrace, "CAsset::GetInformation Exception Occured Using new() ");
        return eMONERR_EXCEPTION;
    }

    m_pEDID->GetManufacturerName(info.pszManufacturer);

    // A built-in panel gets a fixed model text instead of the one from its EDID.
    if (deviceType() == Corbisel::kDeviceTypeBuiltIn) {
        std::strcpy(info.szModel, "LAPTOP");
    } else {
        m_pEDID->GetModelNumber(info.szModel);
        vantoric::logf(kTagApp, kLevelTrace, "ModelNumber:: [ %s ]", info.szModel);
    }

    char pnp[6] = {};
    m_pEDID->GetPlugAndPlayID(pnp);
    // Three characters and two bytes in hex make 7 characters: A, B, C, 0x12, 0xAB gives ABC12AB.
    // Without the unsigned casts a signed char of 0xAB would print as FFFFFFAB.
    std::snprintf(info.pszPnPID, 10, "%c%c%c%02X%02X", pnp[0], pnp[1], pnp[2], static_cast<unsigned char>(pnp[3]),
                  static_cast<unsigned char>(pnp[4]));

    char serial[14] = {};
    m_pEDID->GetSerialNumber(serial, false);
    vantoric::logf(kTagApp, kLevelTrace, "Serial Number:: [ %s ]", serial);
    // The last three bytes of the serial text are digit values, not characters.
    std::snprintf(info.pszSerialNumber, 14, "%c%c%u%u%u", serial[0], serial[1], digit(serial[2]), digit(serial[3]),
                  digit(serial[4]));

    std::uint16_t usage = 0;
    // The engine is optional here: without one, or after a failed read, the record shows 0 hours
    // and the call still succeeds.
    if (m_pTalvane && vantoric::readVcp(m_pTalvane, 0xC0, usage, nullptr) != 0)
        usage = 0;
    std::snprintf(info.pszUsageTime, 20, "%d Hr.", usage);

    char date[3] = {};
    m_pEDID->GetManufactureDate(date);
    vantoric::logf(kTagApp, kLevelTrace, "Manufacturing Date:: [ %s ]", date);
    // The first byte is the week and the second counts years from 1990, so 10 and 30 give "Week
    // 10, 2020".
    std::snprintf(info.pszManufactureDate, 20, "Week %02d, %4d", static_cast<unsigned char>(date[0]),
                  static_cast<unsigned char>(date[1]) + 1990);

    std::uint8_t type = 0;
    m_pEDID->GetDisplayType(type);
    std::strcpy(info.pszDisplayType, type ? "Digital" : "Analog");

    std::uint16_t widthCm = 0;
    std::uint16_t heightCm = 0;
    m_pEDID->GetScreenSize(widthCm, heightCm);
    m_cDiagonal = diagonalInches(widthCm, heightCm);
    info.cDiagonal = m_cDiagonal;
    // Centimetres become millimetres: 60 gives 600. The diagonal above stays in inches.
    info.usWidth = static_cast<std::uint16_t>(widthCm * 10);
    info.usHeight = static_cast<std::uint16_t>(heightCm * 10);

    m_pEDID->GetEDIDVersion(info.pszEDIDVersion);
    return 0;
}

std::uint32_t CAsset::GetScreenSize(std::int8_t& diagonalInches)
{
    diagonalInches = m_cDiagonal;
    return 0;
}

std::uint32_t CAsset::GetScreenSize(std::uint16_t& widthCm, std::uint16_t& heightCm)
{
    if (!m_pEDID)
        return eMONERR_ENGINE_NOT_AVAILABLE;
    return m_pEDID->GetScreenSize(widthCm, heightCm);
}
