// DDC/CI message layer for a display reached over its own I2C channel.
#pragma once

#include <Talvane/CDDCCILayer.h>

#include <Corbisel/Corbisel.h>

#include <cstdint>
#include <string>

class CDDCCI_Engine final : public CDDCCILayer<CDDCCI_Engine, 38> {
public:
    CDDCCI_Engine() = default;

    std::uint32_t Initialize(bool readCapabilities);
    std::uint32_t SendLUTTable(const Corbisel::byte* buffer, unsigned long size);
    std::uint32_t GetIdentificationString(unsigned char* out);  // 32 bytes

private:
    friend class CDDCCILayer<CDDCCI_Engine, 38>;
    static const SLayerTexts kTexts;
};
