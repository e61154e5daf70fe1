// Frame building, checksums and the retrying raw transfers that both DDC/CI
// message layers share. The layers keep their own record of the last request
// and pass a resend action for the read's checksum and null-message rules.
#pragma once

#include <Corbisel/Corbisel.h>

#include "util/protocol/DdcCi.h"

#include <cstdint>
#include <functional>
#include <string>

class CDDCCITransport {
public:
    // 8-bit DDC/CI address of the display; the device library takes it shifted right by one.
    static constexpr std::uint16_t kDisplayAddress = dmr::ddcci::kDisplayAddress;
    // Largest capability string the engine gathers: over four times the
    // longest a real monitor sends, so that a display that never ends its
    // string does not hold the caller for minutes.
    static constexpr std::size_t kMaxCapabilityLength = 4096;

    using Resend = std::function<std::uint32_t()>;

    static Corbisel::byte CalculateChecksum(const Corbisel::byte* bytes, std::int16_t count, bool request);
    static Corbisel::byte CalculatePacketChecksum(const Corbisel::byte* bytes, std::int16_t count);

    // Writes 51, 0x80|count, the payload and the checksum into frame (room for
    // count + 3 bytes) and returns the frame length.
    static std::int16_t BuildRequest(Corbisel::byte* frame, const Corbisel::byte* payload, Corbisel::byte count);

    // A device-access failure that no retry can mend: no access to the bus
    // device, no bus, no way to the devices at all.
    static bool CannotSucceed(int deviceResult);
    // The one line that tells the user which bus could not be used and why.
    static void ReportUnusableBus(Corbisel::IDisplay* display, int deviceResult);

    // Up to 3 write tries, each failure followed by the retry delay. A failure
    // that cannot succeed on retry ends the tries at once and sets *unusable.
    static std::uint32_t Write(Corbisel::IDisplay* display, std::uint16_t address, const Corbisel::byte* request,
                               std::int16_t length, std::int16_t retryDelayMs, bool* unusable);

    // Up to 3 read tries with the checksum, null-message and resend rules.
    // *length holds the buffer length on entry and the reply length on
    // return. With acknowledgePackets an acknowledge packet ends at once. A
    // failure that cannot succeed on retry ends the tries and sets *unusable.
    static std::uint32_t Read(Corbisel::IDisplay* display, std::uint16_t address, Corbisel::byte* reply,
                              std::uint16_t* length, std::int16_t retryDelayMs, bool acknowledgePackets,
                              const char* owner, const Resend& resend, bool* unusable);

    // Checks a Get VCP Feature reply for the code; the texts are logged only on the last try.
    static std::uint32_t CheckGetReply(const Corbisel::byte* reply, Corbisel::byte code, bool lastTry);
    // Fills the values of an accepted Get VCP Feature reply; both 0 means unsupported.
    static std::uint32_t DecodeGetReply(const Corbisel::byte* reply, std::uint16_t* current, std::uint16_t* maximum);

    // A capability reply of this length carries its offset and data (or is the empty end fragment).
    static bool IsCapabilityFragment(std::uint16_t replyLength);
    static bool IsLastCapabilityFragment(std::uint16_t replyLength);
    // Appends the data of one fragment and advances the offset; false when the
    // string would grow beyond kMaxCapabilityLength.
    static bool AppendCapabilityFragment(const Corbisel::byte* reply, std::uint16_t replyLength, std::string& out,
                                         std::uint32_t& offset);
};
