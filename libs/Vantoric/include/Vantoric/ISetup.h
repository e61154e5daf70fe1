/*
 * Abstract signal setup: analog clock and phase, auto setup, input source and active display.
 */
#pragma once

#include <Vantoric/IParentInterface.h>

class ISetup : public IParentInterface {
public:
    virtual std::uint32_t SetClockFrequency(std::uint16_t value) = 0;
    virtual std::uint32_t SetPhase(std::uint16_t value) = 0;
    virtual std::uint32_t InitiateAutoSetup(std::uint16_t value) = 0;
    // kind: 1 analog, 3 digital.
    virtual std::uint32_t GetInputSource(std::uint16_t& kind) = 0;
    virtual std::uint32_t SetActiveDisplay(std::uint32_t displayId) = 0;
    virtual std::uint32_t GetActiveDisplay(char* buffer, std::uint32_t size) = 0;
    virtual std::uint32_t GetClockFrequency(std::uint16_t& current, std::uint16_t& maximum) = 0;
    virtual std::uint32_t GetPhase(std::uint16_t& current, std::uint16_t& maximum) = 0;
    // Takes a kind, not a raw VCP 0x60 value: kind 3 means digital in general, while 0x03 in
    // CINPUT_SOURCE_TYPE is one particular input.
    virtual std::uint32_t SetInputSource(std::uint16_t kind) = 0;

protected:
    ~ISetup() = default;
};
