// The 128-byte EDID base block of one display (VESA E-EDID 1.x) and what the
// SDK derives from it: PnP ID, product name, serial text, dates, size, timings.
#pragma once

#include <Vantoric/SRESOLUTIONINFO.h>
#include <Vantoric/VantoricExport.h>

#include <cstdint>
#include <set>
#include <vector>

namespace Corbisel {
class IDisplayInfo;
}

class VANTORIC_EXPORT CEDID {
public:
    static constexpr unsigned kBlockSize = 128;

    // Copies the block. A null pointer leaves a block of zeros and IsValid() false.
    explicit CEDID(const std::uint8_t* block);
    // Reads the block through the display information. A failed read leaves a
    // block of zeros and IsValid() false; without display information the
    // zero block is kept and counts as valid.
    explicit CEDID(Corbisel::IDisplayInfo* displayInfo);

    // False when the block could not be obtained; the SDK's start-ups answer 18.
    bool IsValid() const { return m_bValid; }

    std::uint32_t GetManufacturerName(char* out);              // >= 4 bytes
    std::uint32_t GetPlugAndPlayID(char* out);                 // 6 bytes
    std::uint32_t GetModelNumber(char* out);                   // >= 14 bytes
    std::uint32_t GetSerialNumber(char* out, bool fromDescriptor);  // >= 14 bytes
    std::uint32_t GetManufactureDate(char* out);               // 3 bytes
    std::uint32_t GetDisplayType(std::uint8_t& type);
    std::uint32_t GetScreenSize(std::uint16_t& horizontalCm, std::uint16_t& verticalCm);
    std::uint32_t GetEDIDRevision(std::uint8_t& revision);
    std::uint32_t GetEDIDVersion(char* out);                   // >= 4 bytes
    std::uint32_t GetUsageTime(char* out);
    std::uint32_t isUSBSupported(bool& supported);
    std::uint32_t GetSupportedResolutions(std::vector<SRESOLUTIONINFO>& list);
    std::uint32_t GetSupportedEstablishedInfo(std::vector<SRESOLUTIONINFO>& list, const std::uint8_t* timing,
                                              unsigned count);
    std::uint32_t GetSupportedStandardTimingInfo(std::vector<SRESOLUTIONINFO>& list, const std::uint8_t* timing,
                                                 unsigned count);
    std::uint32_t GetPreferredResolution(SRESOLUTIONINFO& info);
    std::uint32_t GetFrequencies(std::set<std::int32_t>& frequencies);
    std::uint32_t HexToDec(const std::uint8_t* bytes, unsigned count, std::int64_t& value);
    std::uint32_t GetFirstGroupNotation(int first, int second, char& firstChar, char& secondChar);

private:
    // Copies the 13 text bytes of the last of descriptors 2 to 4 that carries
    // the tag; false when none does.
    bool copyDescriptorText(std::uint8_t tag, char* out) const;

    std::uint8_t m_ucEDID[kBlockSize] = {};
    std::set<std::int32_t> m_setFrequencies;
    bool m_bUSBSupported = false;
    bool m_bUSBFlagKnown = false;
    bool m_bValid = true;
};
