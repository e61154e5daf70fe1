#pragma once

#include <cstdint>

// Base of every parameter interface. The interfaces declare no virtual
// destructor: an object is destroyed through its concrete class.
class IParentInterface {
public:
    virtual std::uint32_t Start() = 0;
    virtual std::uint32_t Stop() = 0;

protected:
    ~IParentInterface() = default;
};
