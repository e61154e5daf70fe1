/*
 * Carries out DDC/CI exchanges with one display for the engine types instantiated at the end. The
 * acknowledgePackets flag of their texts selects between a plain bus and an adapter that confirms
 * or refuses requests. Open must succeed first; the other operations fail until then and again
 * after UnInitialize. An exchange builds its frame, takes the bus through a CBusGuard, writes,
 * waits and, where an answer is due, reads with retries. Each write leaves a copy of the request
 * in the object, which the transport's read sends again after a damaged or empty answer. A
 * hopeless failure sets m_bBusUnusable, which ends the remaining tries.
 */
#include <Talvane/CDDCCILayer.h>

#include "CBusGuard.h"
#include "CDDCCITransport.h"
#include "CEngineLog.h"
#include "CEngineSystem.h"

#include <Talvane/CDDCCI_Engine.h>
#include <Talvane/CUSBDDCCI_Engine.h>
#include <Talvane/TalvaneResult.h>

#include "util/Clock.h"
#include "util/protocol/DdcCi.h"

#include <cstring>

using Corbisel::byte;
namespace ddcci = dmr::ddcci;

namespace {

constexpr int kNackLimit = 3;  // the fourth NACK ends a Get, a Set or a capability read

// SetProperty adds kLongSetWaitMs to its usual wait for these two codes, with the bus still
// locked.
bool IsLongSet(byte code) {
    return code == ddcci::kRestoreFactory || code == ddcci::kAutoSetup;
}

// Without acknowledgePackets this is false for any length, so on a plain bus a reply that happens
// to have kAckLength bytes is judged as ordinary data.
bool IsAcknowledgePacket(const SLayerTexts& texts, std::uint16_t length) {
    return texts.acknowledgePackets && length == ddcci::kAckLength;
}

// The packet test comes first, so the status byte is looked at only in an acknowledgement; zero
// there accepts the request, anything else refuses it.
bool IsNack(const SLayerTexts& texts, const byte* reply, std::uint16_t length) {
    return IsAcknowledgePacket(texts, length) && reply[ddcci::kAckStatusByte] != 0;
}

}  // namespace

template <class TEngine, std::size_t kRequestSize>
CDDCCILayer<TEngine, kRequestSize>::CDDCCILayer()
    : m_usLastAddress(0),
      m_ucLastRequest(),
      m_sLastRequestLength(0),
      m_bInitialized(false),
      m_pDisplay(nullptr),
      m_strCapabilityString(),
      m_bBusUnusable(false) {}

template <class TEngine, std::size_t kRequestSize>
CDDCCILayer<TEngine, kRequestSize>::~CDDCCILayer() = default;

template <class TEngine, std::size_t kRequestSize>
std::uint32_t CDDCCILayer<TEngine, kRequestSize>::Open(bool readCapabilities) {
    const SLayerTexts& texts = TEngine::kTexts;
    if (m_bInitialized) {
        return CEngineLog::Fail(eMONERR_DDC_ALREADY_INITIALIZED, texts.alreadyInitialized);
    }
    Corbisel::IDisplay* display = nullptr;
    // A success code with a null display counts as a failure too, so an initialized engine starts
    // with a non-null m_pDisplay.
    if (CEngineSystem::QueryDisplay(&display) != 0 || display == nullptr) {
        return CEngineLog::Fail(eMONERR_DDC_QUERY_INTERFACE_FAILED, texts.queryFailed);
    }
    m_pDisplay = display;
    // Set before the capability read, because GetCapabilityString refuses to run while this is
    // false; the failure branch takes it back.
    m_bInitialized = true;
    if (readCapabilities) {
        std::string capability;
        if (GetCapabilityString(capability) != 0) {
            // Give the display back: a later Initialize obtains it again.
            m_bInitialized = false;
            m_pDisplay->Release();
            m_pDisplay = nullptr;
            // The caller gets this one code whatever stopped the read; the finer code from
            // GetCapabilityString is dropped.
            return CEngineLog::Fail(eMONERR_DDC_CAPABILITY_EXTRACTION_FAILED, "~CapabilityString Extraction failed");
        }
        // Displays pad their last fragment with NUL bytes: the text ends at the first one.
        const std::size_t end = capability.find('\0');
        if (end != std::string::npos) {
            capability.erase(end);
        }
        m_strCapabilityString = capability;
        // Passed as an argument and not as the format, because the text comes from the display and
        // may contain percent signs.
        CEngineLog::Write(CEngineLog::kError, "%s", m_strCapabilityString.c_str());
    }
    CEngineLog::Write(CEngineLog::kInfo, "%s", texts.initialized);
    return 0;
}

// Collects the string piece by piece under a single bus lock: ask for the data at offset, append
// what comes, advance, and stop at a fragment without data. With 32-byte fragments the requests go
// out for offsets 0, 32, 64 and so on. A failing return can leave the pieces gathered so far in
// out, so its content counts only after a return of 0.
template <class TEngine, std::size_t kRequestSize>
std::uint32_t CDDCCILayer<TEngine, kRequestSize>::GetCapabilityString(std::string& out) {
    const SLayerTexts& texts = TEngine::kTexts;
    const bool adapter = texts.acknowledgePackets;
    CEngineLog::Write(CEngineLog::kError, "CDDCCI_Engine::GetCapabilityString");
    if (!m_bInitialized) {
        return CEngineLog::Fail(eMONERR_DDC_NOT_INITIALIZED, texts.capabilityNotInitialized);
    }
    out.clear();
    std::uint32_t offset = 0;
    int nacks = 0;
    BeginExchange();
    CBusGuard bus(m_pDisplay);
    if (bus.Result() != 0) {
        return bus.Result();
    }
    for (;;) {
        // The offset travels high byte first: 300 is sent as 0x01, 0x2C. The limit in
        // AppendCapabilityFragment keeps it at 4096 or less, so two bytes are enough.
        const byte payload[] = {ddcci::kCapabilities, static_cast<byte>(offset >> 8), static_cast<byte>(offset)};
        byte request[sizeof(payload) + ddcci::kFrameOverhead];
        const std::int16_t length = CDDCCITransport::BuildRequest(request, payload, sizeof(payload));
        std::uint32_t result =
            WriteToTheDisplay(CDDCCITransport::kDisplayAddress, request, length, ddcci::kCapabilityWaitMs);
        if (result != 0) {
            return result;
        }
        dmr::clock().sleepMs(ddcci::kCapabilityWaitMs);

        byte reply[ddcci::kCapabilityReplyLength];
        std::uint16_t replyLength = 0;
        bool refused = false;
        // Only the read is repeated here; the request goes out again only where ReadFromTheDisplay
        // resends it. Each call makes up to kTries reads of its own, so with three tries one
        // request may cost 9 reads.
        for (int attempt = 1;; ++attempt) {
            const bool lastTry = attempt == ddcci::kTries;
            // Restored on each pass, since the read replaces it with the length of the reply; a
            // short reply would otherwise shrink the buffer offered to the next try.
            replyLength = ddcci::kCapabilityReplyLength;
            result = ReadFromTheDisplay(CDDCCITransport::kDisplayAddress, reply, &replyLength,
                                        ddcci::kCapabilityWaitMs);
            if (result != 0) {
                // Once the bus is unusable, further passes would fail at once without reaching the
                // display.
                if (lastTry || m_bBusUnusable) {
                    CEngineLog::Write(CEngineLog::kError, "~GetCapabilityString() - MAX Read error occurred");
                    return result;
                }
                if (!adapter) {
                    CEngineLog::Write(CEngineLog::kError, "~GetCapabilityString() - READ RETRY");
                }
                continue;
            }
            if (IsNack(texts, reply, replyLength)) {
                CEngineLog::Write(CEngineLog::kError, "~USB::GetCapabilityString() - NACK Pkt Received");
                // Counted over the whole string and not per fragment: a restart does not reset it,
                // so a display that keeps refusing a late fragment cannot keep the loop alive.
                ++nacks;
                refused = true;
                break;
            }
            // An acknowledgement, or a reply too short to carry its offset, is a wrong reply.
            if (!IsAcknowledgePacket(texts, replyLength) && reply[2] == ddcci::kCapabilitiesReply &&
                CDDCCITransport::IsCapabilityFragment(replyLength)) {
                break;
            }
            if (lastTry) {
                CEngineLog::Write(CEngineLog::kError, "~GetCapabilityString() - Request Reply Mismatch Error");
                return eMONERR_DDC_CAPABILITY_REPLY_MISMATCH;
            }
            if (!adapter) {
                CEngineLog::Write(CEngineLog::kError,
                                  "~GetCapabilityString() - Request Reply Mismatch Error -  Retrying");
            }
        }

        if (refused) {
            // The adapter refused a fragment: the whole string starts again.
            offset = 0;
            out.clear();
            if (nacks > kNackLimit) {
                CEngineLog::Write(CEngineLog::kInfo, "USB: Failed to retrieve Capability string !");
                return eMONERR_DDC_CAPABILITY_REPLY_MISMATCH;
            }
            continue;
        }
        if (CDDCCITransport::IsLastCapabilityFragment(replyLength)) {
            CEngineLog::Write(CEngineLog::kError, "GetCapabilityString() - End of Capability String");
            if (!adapter) {
                CEngineLog::Write(CEngineLog::kInfo, "~GetCapabilityString: Calling Unlock");
            }
            bus.Release();
            CEngineLog::Write(CEngineLog::kInfo, "Capability string received!");
            return 0;
        }
        if (!CDDCCITransport::AppendCapabilityFragment(reply, replyLength, out, offset)) {
            return eMONERR_DDC_CAPABILITY_REPLY_MISMATCH;
        }
    }
}

// Reads one value: write the request, wait, read until a reply passes CheckGetReply, then decode
// it. A NACK leaves the inner loop and sends the request again from the top; any other wrong reply
// only repeats the read. The outputs are filled by the decoding, set to 0 when the NACK limit is
// reached, and left alone when a transfer or a reply check fails.
template <class TEngine, std::size_t kRequestSize>
std::uint32_t CDDCCILayer<TEngine, kRequestSize>::GetProperty(std::uint32_t opcode, std::uint16_t* current,
                                                              std::uint16_t* maximum) {
    const SLayerTexts& texts = TEngine::kTexts;
    const bool adapter = texts.acknowledgePackets;
    CEngineLog::Write(CEngineLog::kError, "~GetProperty() - Enter");
    CEngineLog::Write(CEngineLog::kError, "GetProperty:: Opcode [%d]", static_cast<int>(opcode));
    if (!m_bInitialized) {
        return CEngineLog::Fail(eMONERR_DDC_NOT_INITIALIZED, texts.getNotInitialized);
    }
    // Only the low byte of opcode is sent and compared with the reply: 0x0110 asks for 0x10.
    const byte code = static_cast<byte>(opcode);
    const byte payload[] = {ddcci::kGetVcp, code};
    byte request[sizeof(payload) + ddcci::kFrameOverhead];
    const std::int16_t length = CDDCCITransport::BuildRequest(request, payload, sizeof(payload));
    BeginExchange();
    CBusGuard bus(m_pDisplay);
    if (bus.Result() != 0) {
        return bus.Result();
    }
    byte reply[ddcci::kGetReplyLength];
    // Only the adapter path makes more than one attempt: after each NACK.
    for (int nacks = 0;;) {
        if (adapter) {
            dmr::clock().sleepMs(ddcci::kAdapterWaitMs);
        }
        std::uint32_t result =
            WriteToTheDisplay(CDDCCITransport::kDisplayAddress, request, length, ddcci::kGetWaitMs);
        if (result != 0) {
            return result;
        }
        dmr::clock().sleepMs(ddcci::kGetWaitMs);

        bool refused = false;
        for (int attempt = 1;; ++attempt) {
            const bool lastTry = attempt == ddcci::kTries;
            std::uint16_t replyLength = ddcci::kGetReplyLength;
            result = ReadFromTheDisplay(CDDCCITransport::kDisplayAddress, reply, &replyLength, ddcci::kGetWaitMs);
            if (result == 0 && IsNack(texts, reply, replyLength)) {
                CEngineLog::Write(CEngineLog::kError, "~USB::GetCapabilityString() - NACK Pkt Received");
                ++nacks;
                refused = true;
                break;
            }
            if (result == 0) {
                // A nonzero verdict, unsupported code included, leads to another read until the
                // last try, whose verdict is returned.
                result = CDDCCITransport::CheckGetReply(reply, code, lastTry);
                if (result == 0) {
                    break;
                }
            }
            if (lastTry || m_bBusUnusable) {
                return result;
            }
        }
        if (!refused) {
            break;
        }
        if (nacks > kNackLimit) {
            *current = 0;
            *maximum = 0;
            return eMONERR_DDC_GET_REPLY_MISMATCH;
        }
    }
    // Decoding works on the local reply buffer, so the bus is given back first.
    bus.Release();
    return CDDCCITransport::DecodeGetReply(reply, current, maximum);
}

// Without acknowledge packets, a write that the bus accepted counts as success; nothing confirms
// that the display took the value. With them the result depends on Acknowledged, and a refusal
// sends the same frame again after kNackWaitMs and the adapter wait.
template <class TEngine, std::size_t kRequestSize>
std::uint32_t CDDCCILayer<TEngine, kRequestSize>::SetProperty(std::uint32_t opcode, std::uint16_t value) {
    const bool adapter = TEngine::kTexts.acknowledgePackets;
    if (!m_bInitialized) {
        return CEngineLog::Fail(eMONERR_DDC_NOT_INITIALIZED, "~SetProperty() - DDCCI Engine is not Intialized");
    }
    const byte code = static_cast<byte>(opcode);
    // The value goes high byte first: 1000 is sent as 0x03, 0xE8.
    const byte payload[] = {ddcci::kSetVcp, code, static_cast<byte>(value >> 8), static_cast<byte>(value)};
    byte request[sizeof(payload) + ddcci::kFrameOverhead];
    const std::int16_t length = CDDCCITransport::BuildRequest(request, payload, sizeof(payload));
    BeginExchange();
    CBusGuard bus(m_pDisplay);
    if (bus.Result() != 0) {
        return bus.Result();
    }
    // Only the adapter path makes more than one attempt: after each NACK.
    for (int nacks = 0;;) {
        if (adapter) {
            dmr::clock().sleepMs(ddcci::kAdapterWaitMs);
        }
        if (code == ddcci::kLampIndicator) {
            CEngineLog::Write(CEngineLog::kError, "LAMP Indicator is set/reset");
        }
        const std::uint32_t result =
            WriteToTheDisplay(CDDCCITransport::kDisplayAddress, request, length, ddcci::kSetWaitMs);
        if (result != 0) {
            return result;
        }
        // The display acts on the value while the bus stays reserved.
        if (IsLongSet(code)) {
            dmr::clock().sleepMs(ddcci::kLongSetWaitMs);
        }
        dmr::clock().sleepMs(ddcci::kSetWaitMs);
        if (!adapter || Acknowledged()) {
            return 0;
        }
        // Acknowledged gives false for a failed read and for a refusal alike. This test picks out
        // the unusable bus, which ends the call; the rest counts as a NACK.
        if (m_bBusUnusable) {
            return eMONERR_DDC_MAX_RETRY_ERROR;
        }
        CEngineLog::Write(CEngineLog::kError, "~USB::SetProperty() - NACK Pkt Received");
        dmr::clock().sleepMs(ddcci::kNackWaitMs);
        if (++nacks > kNackLimit) {
            return eMONERR_USB_NACK_LIMIT;
        }
    }
}

// Answers from the copy that Open stored, with no bus traffic. After an Open without capabilities
// the copy is empty and the call still succeeds.
template <class TEngine, std::size_t kRequestSize>
std::uint32_t CDDCCILayer<TEngine, kRequestSize>::GetStaticCapabilityString(std::string& out) {
    if (!m_bInitialized) {
        return CEngineLog::Fail(eMONERR_DDC_NOT_INITIALIZED, TEngine::kTexts.staticNotInitialized);
    }
    out = m_strCapabilityString;
    return 0;
}

template <class TEngine, std::size_t kRequestSize>
std::uint32_t CDDCCILayer<TEngine, kRequestSize>::SaveCurrentSettings() {
    const SLayerTexts& texts = TEngine::kTexts;
    if (!m_bInitialized) {
        return CEngineLog::Fail(eMONERR_DDC_NOT_INITIALIZED, texts.saveNotInitialized);
    }
    const byte payload[] = {ddcci::kSaveSettings};
    byte request[sizeof(payload) + ddcci::kFrameOverhead];
    const std::int16_t length = CDDCCITransport::BuildRequest(request, payload, sizeof(payload));
    BeginExchange();
    {
        // The guard lives only in this block, so the bus is unlocked before the wait that follows.
        // A failed write unlocks it too and skips that wait.
        CBusGuard bus(m_pDisplay);
        if (bus.Result() != 0) {
            return bus.Result();
        }
        const std::uint32_t result =
            WriteToTheDisplay(CDDCCITransport::kDisplayAddress, request, length, ddcci::kSaveWaitMs);
        if (result != 0) {
            CEngineLog::Write(CEngineLog::kError, "%s", texts.saveWriteFailed);
            return result;
        }
    }
    // The display stores its settings after the bus is free again.
    dmr::clock().sleepMs(ddcci::kSaveWaitMs);
    return 0;
}

template <class TEngine, std::size_t kRequestSize>
std::uint32_t CDDCCILayer<TEngine, kRequestSize>::UnInitialize() {
    if (!m_bInitialized) {
        return CEngineLog::Fail(eMONERR_DDC_NOT_INITIALIZED, TEngine::kTexts.unInitializeNotInitialized);
    }
    m_pDisplay->Release();
    m_pDisplay = nullptr;
    m_bInitialized = false;
    // Cleared so that a later Open without capabilities does not leave the previous session's
    // string to be returned.
    m_strCapabilityString.clear();
    CEngineLog::Write(CEngineLog::kInfo, "DDCCI Engine UnIntialized");
    return 0;
}

// Records the request first and sends the recorded copy, so that a following read can repeat it.
// The length must not be negative and must fit the record; the longest frame built in this file is
// SetProperty's, with four payload bytes.
template <class TEngine, std::size_t kRequestSize>
std::uint32_t CDDCCILayer<TEngine, kRequestSize>::WriteToTheDisplay(std::uint16_t address, const byte* request,
                                                                    std::int16_t length, std::int16_t retryDelayMs) {
    m_usLastAddress = address;
    // A resend passes the record itself, hence memmove.
    std::memmove(m_ucLastRequest, request, static_cast<std::size_t>(length));
    m_sLastRequestLength = length;
    if (m_bBusUnusable) {
        return eMONERR_DDC_MAX_RETRY_ERROR;
    }
    return CDDCCITransport::Write(m_pDisplay, address, m_ucLastRequest, length, retryDelayMs, &m_bBusUnusable);
}

template <class TEngine, std::size_t kRequestSize>
std::uint32_t CDDCCILayer<TEngine, kRequestSize>::ReadFromTheDisplay(std::uint16_t address, byte* reply,
                                                                     std::uint16_t* length,
                                                                     std::int16_t retryDelayMs) {
    const SLayerTexts& texts = TEngine::kTexts;
    if (m_bBusUnusable) {
        return eMONERR_DDC_MAX_RETRY_ERROR;
    }
    // The lambda sends whatever WriteToTheDisplay recorded last, so a read belongs to the write
    // just before it. If that write marks the bus unusable, its error comes back through the
    // resend and ends the read.
    return CDDCCITransport::Read(
        m_pDisplay, address, reply, length, retryDelayMs, texts.acknowledgePackets, texts.owner,
        [this, retryDelayMs]() {
            return WriteToTheDisplay(m_usLastAddress, m_ucLastRequest, m_sLastRequestLength, retryDelayMs);
        },
        &m_bBusUnusable);
}

// True only for a packet of exactly kAckLength bytes with status 0. Through the read's resend
// rule, a damaged answer makes the recorded Set go out again, here with a retry delay of 0.
template <class TEngine, std::size_t kRequestSize>
bool CDDCCILayer<TEngine, kRequestSize>::Acknowledged() {
    byte acknowledge[ddcci::kAckLength];
    std::uint16_t length = ddcci::kAckLength;
    const std::uint32_t result = ReadFromTheDisplay(CDDCCITransport::kDisplayAddress, acknowledge, &length, 0);
    return result == 0 && length == ddcci::kAckLength && acknowledge[ddcci::kAckStatusByte] == 0;
}

// The member bodies are in this source file, so other code can link only against the variants
// instantiated here; another engine type needs its own line.
template class CDDCCILayer<CDDCCI_Engine, 38>;
template class CDDCCILayer<CUSBDDCCI_Engine, 256>;
