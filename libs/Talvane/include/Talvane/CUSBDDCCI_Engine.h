// DDC/CI message layer for a display behind the monitor's USB adapter, which
// answers writes with acknowledge packets and takes tables in large packets.
#pragma once

#include <Corbisel/Corbisel.h>

#include <cstdint>
#include <string>

class CUSBDDCCI_Engine {
public:
    CUSBDDCCI_Engine();
    virtual ~CUSBDDCCI_Engine();
    CUSBDDCCI_Engine(const CUSBDDCCI_Engine&) = delete;
    CUSBDDCCI_Engine& operator=(const CUSBDDCCI_Engine&) = delete;

    std::uint32_t Initialize();
    std::uint32_t GetCapabilityString(std::string& out);
    std::uint32_t GetStaticCapabilityString(std::string& out);
    std::uint32_t GetProperty(std::uint32_t opcode, std::uint16_t* current, std::uint16_t* maximum);
    std::uint32_t SetProperty(std::uint32_t opcode, std::uint16_t value);
    std::uint32_t SaveCurrentSettings();
    std::uint32_t SendLUTTable(const Corbisel::byte* buffer, unsigned long size);
    std::uint32_t SendLUTTable(const std::uint16_t* buffer, unsigned long size);
    std::uint32_t GetIdentificationString(unsigned char* out);  // 32 bytes
    std::uint32_t UnInitialize();

private:
    std::uint32_t SendTable(const void* table, unsigned long size, Corbisel::byte kind);
    std::uint32_t WriteToTheDisplay(std::uint16_t address, const Corbisel::byte* request, std::int16_t length,
                                    std::int16_t retryDelayMs);
    std::uint32_t ReadFromTheDisplay(std::uint16_t address, Corbisel::byte* reply, std::uint16_t* length,
                                     std::int16_t retryDelayMs);

    std::uint16_t m_usLastAddress;
    Corbisel::byte m_ucLastRequest[256];
    std::int16_t m_sLastRequestLength;
    bool m_bInitialized;
    Corbisel::IDisplay* m_pDisplay;
    std::string m_strCapabilityString;
};
