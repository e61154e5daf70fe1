/*
 * Passes VCP writes and reads to the engine the caller supplies and returns the engine's result
 * code unchanged. A null engine ends the call with eMONERR_ENGINE_NOT_AVAILABLE and no log line,
 * even when a failure text was given.
 */
#include "EngineCalls.h"

#include "Log.h"

#include <Vantoric/VantoricErrors.h>

namespace vantoric {

std::uint32_t writeVcp(ITalvane* engine, std::uint32_t opcode, std::uint16_t value, const char* failure)
{
    if (!engine)
        return eMONERR_ENGINE_NOT_AVAILABLE;
    const std::uint32_t result = engine->SetProperty(opcode, value);
    if (result != 0 && failure)
        log(kTagApp, kLevelInfo, failure);
    return result;
}

std::uint32_t readVcp(ITalvane* engine, std::uint32_t opcode, std::uint16_t& current, std::uint16_t& maximum,
                      const char* failure)
{
    if (!engine)
        return eMONERR_ENGINE_NOT_AVAILABLE;
    const std::uint32_t result = engine->GetProperty(opcode, &current, &maximum);
    if (result != 0 && failure)
        log(kTagApp, kLevelInfo, failure);
    return result;
}

std::uint32_t readVcp(ITalvane* engine, std::uint32_t opcode, std::uint16_t& current, const char* failure)
{
    // Gives the longer overload the maximum it needs; the value is dropped on return.
    std::uint16_t maximum = 0;
    return readVcp(engine, opcode, current, maximum, failure);
}

}  // namespace vantoric
