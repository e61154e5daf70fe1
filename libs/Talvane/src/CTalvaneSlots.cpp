/*
 * Implements the calls that CTalvane and CUSBTalvane have in common, as templates that reach the
 * facade's mutex, flag, parser and display layer through Self(). The calls share one pattern: take
 * the mutex, check the initialised flag, then work, with eMONERR_EXCEPTION when the lock cannot be
 * had. StartUp brings up the layer before the parser, which depends on it, and UnInitialize goes
 * the other way. While Validating() holds, reads and writes must pass the parser's Validate before
 * they reach the layer.
 */
#include <Talvane/CTalvaneSlots.h>

#include "CEngineLog.h"

#include <Talvane/CTalvane.h>
#include <Talvane/CUSBTalvane.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

std::uint32_t NotInitialized(const char* text) {
    return CEngineLog::Fail(eMONERR_ENGINE_NOT_INITIALIZED, text);
}

std::uint32_t NotInitialized(const char* name, const char* operation) {
    CEngineLog::Write(CEngineLog::kError, "%s::%s() - Talvane is not Initialized", name, operation);
    return eMONERR_ENGINE_NOT_INITIALIZED;
}

}  // namespace

template <class TFacade>
std::uint32_t CTalvaneSlots<TFacade>::Initialize() {
    return StartUp(nullptr, 0, false, true);
}

template <class TFacade>
std::uint32_t CTalvaneSlots<TFacade>::Initialize(const std::uint32_t* opcodes, std::uint32_t count,
                                                 bool readCapabilities) {
    return StartUp(opcodes, count, true, readCapabilities);
}

// Both Initialize forms end here; listed selects the log texts and the parser's start-up. The
// mutex is held throughout, so other calls on this facade wait until the probing is done.
template <class TFacade>
std::uint32_t CTalvaneSlots<TFacade>::StartUp(const std::uint32_t* opcodes, std::uint32_t count, bool listed,
                                              bool readCapabilities) {
    const STalvaneTexts& texts = TFacade::kTexts;
    CEngineMutex::CScopedLock lock(Self().Mutex());
    if (!lock.Locked()) {
        return eMONERR_EXCEPTION;
    }
    if (Self().Initialized()) {
        return CEngineLog::Fail(eMONERR_ENGINE_ALREADY_INITIALIZED,
                                listed ? texts.alreadyInitializedListed : texts.alreadyInitialized);
    }
    CEngineLog::Write(CEngineLog::kInfo, "%s", texts.initializing);
    std::uint32_t result = Self().InitializeLayer(readCapabilities);
    if (result != 0) {
        return CEngineLog::Fail(result, listed ? texts.layerFailedListed : texts.layerFailed);
    }
    result = listed ? Self().Parser().Initialize(opcodes, count, Self().ParseListed(readCapabilities))
                    : Self().Parser().Initialize();
    if (result != 0) {
        // The layer is already up at this point and has to be taken down again, or the next
        // attempt would start on a running layer.
        Self().Layer().UnInitialize();
        return CEngineLog::Fail(result, "~MCCS Engine Intialization failed");
    }
    Self().Started(readCapabilities);
    // Set last, so that a failed start-up leaves the facade uninitialised and open to another try.
    Self().Initialized() = true;
    CEngineLog::Write(CEngineLog::kInfo, "%s", texts.initialized);
    return 0;
}

template <class TFacade>
std::uint32_t CTalvaneSlots<TFacade>::GetIdentificationString(unsigned char* out) {
    const char* name = TFacade::kTexts.name;
    CEngineMutex::CScopedLock lock(Self().Mutex());
    if (!lock.Locked()) {
        return eMONERR_EXCEPTION;
    }
    if (!Self().Initialized()) {
        return NotInitialized(name, "GetIdentificationString");
    }
    const std::uint32_t result = Self().Layer().GetIdentificationString(out);
    if (result != 0) {
        CEngineLog::Write(CEngineLog::kError, "%s::GetIdentificationString() - GetIdentificationString failed", name);
    }
    return result;
}

// This is no cached read: the parser probes each readable code again, with a pause after it, while
// the mutex is held. It also drops codes the display now rejects and renews the list that
// GetStaticCapabilityVector returns.
template <class TFacade>
std::uint32_t CTalvaneSlots<TFacade>::GetSupportedControls(std::vector<SVCP>& out) {
    const char* name = TFacade::kTexts.name;
    CEngineMutex::CScopedLock lock(Self().Mutex());
    if (!lock.Locked()) {
        return eMONERR_EXCEPTION;
    }
    if (!Self().Initialized()) {
        return NotInitialized(name, "GetSupportedControls");
    }
    const std::uint32_t result = Self().Parser().EnumerateCapabilities(out);
    if (result != 0) {
        CEngineLog::Write(CEngineLog::kError, "%s::GetSupportedControls() - EnumerateCapabilities failed", name);
    }
    return result;
}

template <class TFacade>
std::uint32_t CTalvaneSlots<TFacade>::GetProperty(std::uint32_t opcode, std::uint16_t* current,
                                                  std::uint16_t* maximum) {
    const bool trace = TFacade::kTexts.traceGet;
    if (trace) {
        // Logged before the mutex is taken, so the line also appears for a call that is still
        // waiting or fails to lock.
        CEngineLog::Write(CEngineLog::kError, "~GetProperty() - ENTER");
    }
    CEngineMutex::CScopedLock lock(Self().Mutex());
    if (!lock.Locked()) {
        return eMONERR_EXCEPTION;
    }
    if (!Self().Initialized()) {
        return NotInitialized("~GetProperty() - Talvane is not Initialized");
    }
    if (Self().Validating()) {
        // The 1 is a placeholder, because Validate does not look at the value of a read.
        const std::uint32_t result = Self().Parser().Validate(opcode, CMCCS_Engine::kRead, 1);
        if (result != 0) {
            return trace ? CEngineLog::Fail(result, "~GetProperty() - Validation Failed") : result;
        }
    }
    const std::uint32_t result = Self().Layer().GetProperty(opcode, current, maximum);
    if (result == 0) {
        // Both pointers are read for this line, so the caller must pass storage for the current
        // and the maximum value.
        CEngineLog::Write(CEngineLog::kInfo, "Opcode [%x] - [Max = %d, Current = %d]\n", opcode, *maximum, *current);
    }
    return result;
}

template <class TFacade>
std::uint32_t CTalvaneSlots<TFacade>::SetProperty(std::uint32_t opcode, std::uint16_t value) {
    CEngineMutex::CScopedLock lock(Self().Mutex());
    if (!lock.Locked()) {
        return eMONERR_EXCEPTION;
    }
    if (!Self().Initialized()) {
        return NotInitialized("~SetProperty() - Talvane is not Initialized");
    }
    if (Self().Validating()) {
        // A refused value does not reach the display: with a maximum of 100, writing 120 to a
        // continuous code such as 0x10 returns eMONERR_MCCS_UNSUPPORTED_VALUE here. For a few
        // codes Validate itself first reads the display.
        const std::uint32_t result = Self().Parser().Validate(opcode, CMCCS_Engine::kWrite, value);
        if (result != 0) {
            return result;
        }
    }
    const std::uint32_t result = Self().Layer().SetProperty(opcode, value);
    if (result == 0) {
        CEngineLog::Write(CEngineLog::kInfo, "Property set to [New Value = %d] for the Opcode: %x\n", value, opcode);
    }
    return result;
}

template <class TFacade>
std::uint32_t CTalvaneSlots<TFacade>::SaveCurrentSettings() {
    const char* name = TFacade::kTexts.name;
    CEngineMutex::CScopedLock lock(Self().Mutex());
    if (!lock.Locked()) {
        return eMONERR_EXCEPTION;
    }
    if (!Self().Initialized()) {
        return NotInitialized(name, "SaveCurrentSettings");
    }
    const std::uint32_t result = Self().Layer().SaveCurrentSettings();
    if (result != 0) {
        CEngineLog::Write(CEngineLog::kError, "%s::SaveCurrentSettings() - DDCCI SaveCurrentSettings call failed", name);
    }
    return result;
}

// Returns the copy kept from the last complete enumeration, with no traffic to the display;
// GetSupportedControls is the call that refreshes it.
template <class TFacade>
std::uint32_t CTalvaneSlots<TFacade>::GetStaticCapabilityVector(std::vector<SVCP>& out) {
    CEngineMutex::CScopedLock lock(Self().Mutex());
    if (!lock.Locked()) {
        return eMONERR_EXCEPTION;
    }
    if (!Self().Initialized()) {
        return NotInitialized("~GetStaticCapabilityVector() - Talvane is not Initialized");
    }
    return Self().Parser().GetStaticCapabilityVector(out);
}

template <class TFacade>
std::uint32_t CTalvaneSlots<TFacade>::UnInitialize() {
    CEngineMutex::CScopedLock lock(Self().Mutex());
    if (!lock.Locked()) {
        return eMONERR_EXCEPTION;
    }
    if (!Self().Initialized()) {
        return NotInitialized("~UnInitialize() - Talvane is not Initialized");
    }
    // The parser goes before the layer it reads through. Both results are ignored, so the facade
    // ends uninitialised whatever they report, and a second call gets the not-initialised error.
    Self().Initialized() = false;
    Self().Parser().UnInitialize();
    Self().Layer().UnInitialize();
    CEngineLog::Write(CEngineLog::kInfo, "Talvane UnInitialized");
    return 0;
}

template <class TFacade>
std::uint32_t CTalvaneSlots<TFacade>::GetMonitorTechType(char* out, std::size_t size) {
    // Refusing a size of 0 here also keeps size - 1 below from wrapping round.
    if (out == nullptr || size == 0) {
        return eMONERR_NULL_POINTER;
    }
    CEngineMutex::CScopedLock lock(Self().Mutex());
    if (!lock.Locked()) {
        return eMONERR_EXCEPTION;
    }
    if (!Self().Initialized()) {
        return NotInitialized("GetMonitorTechType() - Talvane is not Initialized");
    }
    std::string type;
    Self().Parser().GetMonitorTechType(type);
    // One byte is reserved for the terminator, and a longer text is cut without an error: "LCD"
    // with a size of 3 gives min(3, 2) = 2 and so "LC".
    const std::size_t length = std::min(type.size(), size - 1);
    std::memcpy(out, type.data(), length);
    out[length] = '\0';
    return 0;
}

// The template bodies are visible only in this source file, so the facades link only through these
// instantiations. A further facade needs its own line, placed after the definitions.
template class CTalvaneSlots<CTalvane>;
template class CTalvaneSlots<CUSBTalvane>;
