// The parameter objects' one road to the monitor: a VCP write or read through
// the borrowed engine, 21 without one, and the object's failure line logged
// ("APP:: ", level 6) when the engine refuses.
#pragma once

#include <cstdint>

class ITalvane;

namespace vantoric {

// failure may be null: the failure code is then returned without a log line.
std::uint32_t writeVcp(ITalvane* engine, std::uint32_t opcode, std::uint16_t value, const char* failure);
std::uint32_t readVcp(ITalvane* engine, std::uint32_t opcode, std::uint16_t& current, std::uint16_t& maximum,
                      const char* failure);
// As readVcp, for callers that drop the maximum.
std::uint32_t readVcp(ITalvane* engine, std::uint32_t opcode, std::uint16_t& current, const char* failure);

}  // namespace vantoric
