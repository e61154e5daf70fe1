#pragma once

#include <Vantoric/IParentInterface.h>

class IFactorySetting : public IParentInterface {
public:
    // code: one of FACTORY_SETTING's restore codes.
    virtual std::uint32_t Restore(std::uint8_t code) = 0;

protected:
    ~IFactorySetting() = default;
};
