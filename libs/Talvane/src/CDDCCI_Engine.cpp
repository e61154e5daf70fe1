/*
 * Adds the plain-bus engine's own operations to the shared message layer. Initialize hands over to
 * Open, and SendLUTTable is a series of SetProperty calls that each take the bus themselves.
 * GetIdentificationString instead makes one combined write and read on the device, without the
 * layer's retries or its record of the last request.
 */
#include <Talvane/CDDCCI_Engine.h>

#include "CBusGuard.h"
#include "CDDCCITransport.h"
#include "CEngineLog.h"

#include <Talvane/TalvaneResult.h>

#include "util/protocol/DdcCi.h"

#include <cstring>

using Corbisel::byte;
namespace ddcci = dmr::ddcci;

// The entries are matched to the fields of SLayerTexts by position, so their order must follow
// that struct. The closing false turns acknowledge packets off, which selects the plain-bus
// branches of the layer.
const SLayerTexts CDDCCI_Engine::kTexts = {
    "CDDCCI_Engine",
    "~DDCCI Engine is already Intialized",
    "~CDDCCI_Engine::Initialize() - IDisplay QueryInterface failed",
    "DDCCI Engine initialized",
    "~GetStaticCapabilityString() - DDCCI Engine is not Intialized",
    "~CDDCCI_Engine::SaveCurrentSettings() - DDCCI Engine is not Intialized",
    "~CDDCCI_Engine::SaveCurrentSettings() - WriteToTheDisplay Failed",
    "~UnInitialize() - DDCCI Engine is not Intialized",
    "~GetCapabilityString() - DDCCI Engine is not Intialized",
    "~GetProperty() - DDCCI Engine is not Intialized",
    false,
};

std::uint32_t CDDCCI_Engine::Initialize(bool readCapabilities) {
    return Open(readCapabilities);
}

// Sends the buffer as 16-bit values, high byte first: the bytes 0x12, 0x34 go out as 0x1234. The
// first failure stops the loop, with the earlier values already sent. A size of 0 succeeds without
// touching the bus.
std::uint32_t CDDCCI_Engine::SendLUTTable(const byte* buffer, unsigned long size) {
    if (size % 2 != 0) {
        CEngineLog::Write(CEngineLog::kError, "~CDDCCI_Engine::SendLUTTable buffer size must be even");
        return eMONERR_DDC_LUT_ODD_SIZE;
    }
    for (unsigned long i = 0; i < size; i += 2) {
        const std::uint16_t value = static_cast<std::uint16_t>(buffer[i] << 8 | buffer[i + 1]);
        const std::uint32_t result = SetProperty(ddcci::kTableCode, value);
        if (result != 0) {
            return result;
        }
    }
    return 0;
}

std::uint32_t CDDCCI_Engine::GetIdentificationString(unsigned char* out) {
    if (!m_bInitialized) {
        CEngineLog::Write(CEngineLog::kError,
                          "~CDDCCI_Engine::GetIdentificationString() - DDCCI Engine is not Intialized");
        return eMONERR_DDC_NOT_INITIALIZED;
    }
    const byte payload[] = {ddcci::kIdentification};
    byte request[sizeof(payload) + ddcci::kFrameOverhead];
    const std::int16_t length = CDDCCITransport::BuildRequest(request, payload, sizeof(payload));
    // Zeroed so that bytes the display did not send read as 0 in the check and the copy below.
    byte reply[kTalvaneIdentificationSize] = {};
    byte readLength = kTalvaneIdentificationSize;
    {
        BeginExchange();
        CBusGuard bus(m_pDisplay);
        if (bus.Result() != 0) {
            return bus.Result();
        }
        const int result = m_pDisplay->WriteRead(ddcci::kDisplayBusAddress, ddcci::kDisplayBusAddress, request,
                                                 reply, static_cast<byte>(length), &readLength, 0);
        if (result != 0) {
            if (CDDCCITransport::CannotSucceed(result)) {
                CDDCCITransport::ReportUnusableBus(m_pDisplay, result);
            }
            CEngineLog::Write(CEngineLog::kError,
                              "~CDDCCI_Engine::GetIdentificationString() - ReadFromTheDisplay failed");
            // The device's own code is returned here, not one of the engine codes.
            return static_cast<std::uint32_t>(result);
        }
    }
    if (reply[2] != ddcci::kIdentificationReply) {
        CEngineLog::Write(CEngineLog::kError,
                          "~CDDCCI_Engine::GetIdentificationString() - Request Reply MisMatch Error");
        return eMONERR_DDC_IDENTIFICATION_REPLY_MISMATCH;
    }
    // The copy drops the three leading reply bytes, so the last three bytes of out stay 0. The
    // caller's buffer must hold kTalvaneIdentificationSize bytes and is untouched on failure.
    std::memset(out, 0, kTalvaneIdentificationSize);
    std::memcpy(out, reply + 3, kTalvaneIdentificationSize - 3);
    return 0;
}
