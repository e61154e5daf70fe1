/*
 * Handles the monitor's picture setup, its input source and the active display. Clock, phase and
 * auto setup are single VCP reads or writes. The input source is reduced to two kinds, analogue
 * and digital, and SetInputSource uses the engine's capability records to find a value the monitor
 * accepts for a kind. The display name comes from the display manager, so GetActiveDisplay works
 * without an engine.
 */
#include <Vantoric/CSetup.h>

#include "EngineCalls.h"
#include "Log.h"

#include <Vantoric/CINPUT_SOURCE_TYPE.h>
#include <Vantoric/VantoricErrors.h>

#include <Corbisel/Corbisel.h>

#include <cstring>
#include <vector>

using vantoric::kLevelInfo;
using vantoric::kTagApp;
using vantoric::log;

namespace {

constexpr std::uint32_t kInputSource = 0x60;
// The two kinds exchanged with the client. They are classes of input, not values to write to the
// monitor; SetInputSource translates them.
constexpr std::uint16_t kAnalog = 1;
constexpr std::uint16_t kDigital = 3;

bool isAnalog(std::uint16_t value)
{
    return value == CINPUT_SOURCE_TYPE::ANALOG_VEDIO_1 || value == CINPUT_SOURCE_TYPE::ANALOG_VEDIO_2;
}

bool isDigital(std::uint16_t value)
{
    return value == CINPUT_SOURCE_TYPE::DIGITAL_VEDIO_1 || value == CINPUT_SOURCE_TYPE::DIGITAL_VEDIO_2;
}

}  // namespace

CSetup::CSetup(ITalvane* engine, Corbisel::IDisplayManager* manager) : m_pTalvane(engine), m_pDisplayManager(manager)
{
}

CSetup::~CSetup() = default;

std::uint32_t CSetup::Start()
{
    return 0;
}

std::uint32_t CSetup::Stop()
{
    return 0;
}

std::uint32_t CSetup::SetClockFrequency(std::uint16_t value)
{
    return vantoric::writeVcp(m_pTalvane, 0x0E, value, "CSetup::SetClockFrequency   m_pTalvane->SetProperty failed");
}

std::uint32_t CSetup::SetPhase(std::uint16_t value)
{
    return vantoric::writeVcp(m_pTalvane, 0x3E, value, nullptr);
}

std::uint32_t CSetup::InitiateAutoSetup(std::uint16_t value)
{
    return vantoric::writeVcp(m_pTalvane, 0x1E, value, "CSetup::InitiateAutoSetup  m_pTalvane->SetProperty failed");
}

std::uint32_t CSetup::GetClockFrequency(std::uint16_t& current, std::uint16_t& maximum)
{
    return vantoric::readVcp(m_pTalvane, 0x0E, current, maximum,
                             "CSetup::GetClockFrequency   m_pTalvane->GetProperty failed");
}

std::uint32_t CSetup::GetPhase(std::uint16_t& current, std::uint16_t& maximum)
{
    return vantoric::readVcp(m_pTalvane, 0x3E, current, maximum, "CSetup::GetPhase   m_pTalvane->GetProperty failed");
}

// Folds the monitor's input value into a kind, so both analogue inputs give 1 and both digital
// ones give 3. For an input of neither sort, kind keeps the caller's value while the result is
// still that of the read; set kind beforehand to notice this.
std::uint32_t CSetup::GetInputSource(std::uint16_t& kind)
{
    if (!m_pTalvane)
        return eMONERR_ENGINE_NOT_AVAILABLE;
    std::uint16_t current = 0;
    const std::uint32_t result =
        vantoric::readVcp(m_pTalvane, kInputSource, current, "CSetup::GetInputSource   m_pTalvane->GetProperty failed");
    if (isAnalog(current)) {
        log(kTagApp, kLevelInfo, "Input source : Analog");
        kind = kAnalog;
    } else if (isDigital(current)) {
        log(kTagApp, kLevelInfo, "Input source : Digital");
        kind = kDigital;
    }
    return result;
}

// Picks a value for the kind and writes it. The value depends on the capability record for the
// input source; without such a record nothing is written.
std::uint32_t CSetup::SetInputSource(std::uint16_t kind)
{
    if (!m_pTalvane)
        return eMONERR_ENGINE_NOT_AVAILABLE;
    std::vector<SVCP> capabilities;
    std::uint32_t result = m_pTalvane->GetStaticCapabilityVector(capabilities);
    const SVCP* input = nullptr;
    for (const SVCP& record : capabilities) {
        if (record.nOpcode == kInputSource) {
            input = &record;
            break;
        }
    }
    if (!input)
        return eMONERR_OPCODE_NOT_SUPPORTED;

    // -1 means that no value was chosen. It stays that way for a kind other than 1 or 3, or when
    // the monitor lists no input of the wanted kind.
    int value = -1;
    // A continuous record is not searched for allowed values, so the first input of the kind is
    // taken.
    if (input->bIsContinuous) {
        log(kTagApp, kLevelInfo, "CSetup::SetInputSource-Continuous");
        if (kind == kAnalog) {
            log(kTagApp, kLevelInfo, "CSetup::SetInputSource-Continuous-Analog");
            value = CINPUT_SOURCE_TYPE::ANALOG_VEDIO_1;
        } else if (kind == kDigital) {
            log(kTagApp, kLevelInfo, "CSetup::SetInputSource-Continuous-Digital");
            value = CINPUT_SOURCE_TYPE::DIGITAL_VEDIO_1;
        }
    } else {
        log(kTagApp, kLevelInfo, "CSetup::SetInputSource-Non Continuous");
        // The first match in the monitor's own order wins. If the list offers only the second
        // digital input, kind 3 selects that one.
        for (std::uint16_t allowed : input->vecAllowedValues) {
            if (kind == kAnalog && isAnalog(allowed)) {
                log(kTagApp, kLevelInfo, "CSetup::SetInputSource-NonContinuous-Analog1/2");
                value = allowed;
                break;
            }
            if (kind == kDigital && isDigital(allowed)) {
                log(kTagApp, kLevelInfo, "CSetup::SetInputSource-NonContinuous-Digital1/2");
                value = allowed;
                break;
            }
        }
    }
    // Nothing to write is no success: the monitor stays on its input.
    if (value < 0)
        result = eMONERR_MCCS_UNSUPPORTED_VALUE;
    else
        result = m_pTalvane->SetProperty(kInputSource, static_cast<std::uint16_t>(value));
    if (result != 0)
        log(kTagApp, kLevelInfo, "CSetup::SetInputSource  m_pTalvane->SetProperty failed");
    return result;
}

// Restarts the engine. Initialize is tried only after UnInitialize succeeded, and the first error
// is returned.
std::uint32_t CSetup::SetActiveDisplay(std::uint32_t)
{
    if (!m_pTalvane)
        return eMONERR_ENGINE_NOT_AVAILABLE;
    std::uint32_t result = m_pTalvane->UnInitialize();
    if (result != 0) {
        log(kTagApp, kLevelInfo, "CSetup::SetActiveDisplay  m_pTalvane->UnInitialize failed");
        return result;
    }
    result = m_pTalvane->Initialize();
    if (result != 0)
        log(kTagApp, kLevelInfo, "CSetup::SetActiveDisplay  m_pTalvane->Initialize failed");
    return result;
}

std::uint32_t CSetup::GetActiveDisplay(char* buffer, std::uint32_t size)
{
    if (!m_pDisplayManager)
        return eMONERR_ENGINE_NOT_AVAILABLE;
    Corbisel::IDisplay* display = m_pDisplayManager->GetActiveDisplay();
    if (!display) {
        log(kTagApp, kLevelInfo, "CSetup::GetActiveDisplay-pDisplay NULL");
        // Having no active display is not an error: the answer is 0 and the buffer is not touched,
        // so the caller should empty it first.
        return 0;
    }
    // The active display comes with a reference, which goes back here; its
    // information is only lent.
    char name[128] = {};
    // Without display information the name stays empty, and an empty text is what the caller
    // receives.
    if (Corbisel::IDisplayInfo* info = display->GetDisplayInfo()) {
        info->GetDisplayName(name, sizeof name);
        name[sizeof name - 1] = '\0';
    }
    // The name is already in the local array, so the display can be released before it is copied
    // out.
    display->Release();
    if (buffer && size > 0) {
        // strncpy adds no zero when the name fills the space, so the last byte is set by hand.
        // With a size of 5, "Monitor" becomes "Moni".
        std::strncpy(buffer, name, size - 1);
        buffer[size - 1] = '\0';
    }
    vantoric::logf(kTagApp, kLevelInfo, "CSetup::GetActiveDisplay-DisplayName-%s", name);
    return 0;
}
