/*
 * Abstract access to the timings that an EDID lists.
 */
#pragma once

#include <Vantoric/IParentInterface.h>
#include <Vantoric/SRESOLUTIONINFO.h>

#include <cstdint>
#include <set>
#include <vector>

class IEDIDInfo : public IParentInterface {
public:
    virtual std::uint32_t GetSupportedResolutions(std::vector<SRESOLUTIONINFO>& list) = 0;
    virtual std::uint32_t GetPreferredResolution(SRESOLUTIONINFO& info) = 0;
    /* The set holds each frequency once, in ascending order, however many timings share it. */
    virtual std::uint32_t GetFrequencies(std::set<std::int32_t>& frequencies) = 0;

protected:
    ~IEDIDInfo() = default;
};
