// What both DDC/CI message layers share: the display reference, the record
// of the last request for resends, the kept capability string, and the
// exchanges that differ between them only in their texts and the adapter's
// acknowledge packets. TEngine supplies the static kTexts; kRequestSize is
// the size of its request record.
#pragma once

#include <Corbisel/Corbisel.h>

#include <cstddef>
#include <cstdint>
#include <string>

// The texts that differ between the message layers.
struct SLayerTexts {
    const char* owner;                     // class name in the read's failure text
    const char* alreadyInitialized;
    const char* queryFailed;
    const char* initialized;
    const char* staticNotInitialized;
    const char* saveNotInitialized;
    const char* saveWriteFailed;
    const char* unInitializeNotInitialized;
    const char* capabilityNotInitialized;
    const char* getNotInitialized;
    // The adapter path: a 5-byte read is an acknowledge packet, a NACK makes
    // the exchange start again, every Get request is preceded by 50 ms, and
    // the I2C path's retry lines and its "Calling Unlock" are not written.
    bool acknowledgePackets;
};

template <class TEngine, std::size_t kRequestSize>
class CDDCCILayer {
public:
    CDDCCILayer();
    virtual ~CDDCCILayer();
    CDDCCILayer(const CDDCCILayer&) = delete;
    CDDCCILayer& operator=(const CDDCCILayer&) = delete;

    // Reads the whole capability string under one bus lock.
    std::uint32_t GetCapabilityString(std::string& out);
    std::uint32_t GetStaticCapabilityString(std::string& out);
    // Get VCP Feature: fills current and maximum.
    std::uint32_t GetProperty(std::uint32_t opcode, std::uint16_t* current, std::uint16_t* maximum);
    // Set VCP Feature and the waits that follow it; on the adapter path also
    // its acknowledgement, resent after each NACK.
    std::uint32_t SetProperty(std::uint32_t opcode, std::uint16_t value);
    std::uint32_t SaveCurrentSettings();
    std::uint32_t UnInitialize();

protected:
    // Obtains the display and, with readCapabilities, reads and keeps the capability string.
    std::uint32_t Open(bool readCapabilities);
    // Records the request for resends, then writes it with up to 3 tries.
    std::uint32_t WriteToTheDisplay(std::uint16_t address, const Corbisel::byte* request, std::int16_t length,
                                    std::int16_t retryDelayMs);
    // Reads one reply with up to 3 tries, resending the recorded request where the protocol asks.
    std::uint32_t ReadFromTheDisplay(std::uint16_t address, Corbisel::byte* reply, std::uint16_t* length,
                                     std::int16_t retryDelayMs);
    // Reads the adapter's 5-byte answer to a write: true for an acknowledgement;
    // a failed read, another length or a NACK is false.
    bool Acknowledged();
    // Starts an exchange: no failure of the bus seen yet.
    void BeginExchange() { m_bBusUnusable = false; }

    std::uint16_t m_usLastAddress;
    Corbisel::byte m_ucLastRequest[kRequestSize];
    std::int16_t m_sLastRequestLength;
    bool m_bInitialized;
    Corbisel::IDisplay* m_pDisplay;
    std::string m_strCapabilityString;
    // Set when the device library reported a failure that no retry can mend
    // (no access to the bus, no bus): the exchange stops at once.
    bool m_bBusUnusable;
};
