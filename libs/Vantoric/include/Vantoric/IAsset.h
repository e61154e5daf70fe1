/*
 * Abstract access to a monitor's asset record and its screen size.
 */
#pragma once

#include <Vantoric/IParentInterface.h>

struct ASSETINFO;

class IAsset : public IParentInterface {
public:
    virtual std::uint32_t GetInformation(ASSETINFO& info) = 0;
    // Diagonal in whole inches, 0 before GetInformation ran.
    virtual std::uint32_t GetScreenSize(std::int8_t& diagonalInches) = 0;
    // CAsset asks the EDID object at each call, so this overload does not depend on an earlier
    // GetInformation.
    virtual std::uint32_t GetScreenSize(std::uint16_t& widthCm, std::uint16_t& heightCm) = 0;

protected:
    ~IAsset() = default;
};
