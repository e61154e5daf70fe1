// DDC/CI message layer for a display behind the monitor's USB adapter, which
// answers writes with acknowledge packets and takes tables in large packets.
// Its request record also holds a 130-byte table packet.
#pragma once

#include <Talvane/CDDCCILayer.h>

#include <Corbisel/Corbisel.h>

#include <cstdint>
#include <string>

class CUSBDDCCI_Engine final : public CDDCCILayer<CUSBDDCCI_Engine, 256> {
public:
    CUSBDDCCI_Engine() = default;

    // Always reads the capability string.
    std::uint32_t Initialize();
    std::uint32_t SendLUTTable(const Corbisel::byte* buffer, unsigned long size);
    std::uint32_t SendLUTTable(const std::uint16_t* buffer, unsigned long size);
    std::uint32_t GetIdentificationString(unsigned char* out);  // 32 bytes

private:
    friend class CDDCCILayer<CUSBDDCCI_Engine, 256>;
    static const SLayerTexts kTexts;

    std::uint32_t SendTable(const void* table, unsigned long size, Corbisel::byte kind);
};
