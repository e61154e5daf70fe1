#pragma once

#include <Vantoric/IEDIDInfo.h>
#include <Vantoric/VantoricExport.h>

class CEDID;

// The timing part of a session's EDID, handed out as interface 11. It borrows
// the EDID object, which must outlive it.
class VANTORIC_EXPORT CEDIDInfo : public IEDIDInfo {
public:
    CEDIDInfo() = default;
    explicit CEDIDInfo(CEDID* edid);
    virtual ~CEDIDInfo();

    std::uint32_t Start() override;
    std::uint32_t Stop() override;
    std::uint32_t GetSupportedResolutions(std::vector<SRESOLUTIONINFO>& list) override;
    std::uint32_t GetPreferredResolution(SRESOLUTIONINFO& info) override;
    std::uint32_t GetFrequencies(std::set<std::int32_t>& frequencies) override;

private:
    CEDID* m_pEDID = nullptr;
};
