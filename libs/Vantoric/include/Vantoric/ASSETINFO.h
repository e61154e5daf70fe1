#pragma once

#include <Vantoric/VantoricExport.h>

#include <cstdint>

// The monitor's identity and usage figures, filled by IAsset::GetInformation.
// The record owns its texts; it cannot be copied.
struct VANTORIC_EXPORT ASSETINFO {
    ASSETINFO() = default;
    ASSETINFO(const ASSETINFO&) = delete;
    ASSETINFO& operator=(const ASSETINFO&) = delete;
    virtual ~ASSETINFO();

    char* pszManufacturer = nullptr;     // 16 bytes: the three PnP letters
    char szModel[15] = {};               // product-name text, or "LAPTOP"
    char* pszPnPID = nullptr;            // 10 bytes: letters and product code
    char* pszSerialNumber = nullptr;     // 14 bytes
    char* pszUsageTime = nullptr;        // 20 bytes: "%d Hr."
    char* pszManufactureDate = nullptr;  // 20 bytes: "Week %02d, %4d"
    char* pszDisplayType = nullptr;      // 20 bytes: "Digital" or "Analog"
    std::uint16_t usWidth = 0;           // mm
    std::uint16_t usHeight = 0;          // mm
    std::int8_t cDiagonal = 0;           // whole inches
    char* pszEDIDVersion = nullptr;      // 10 bytes
};
