#include <Vantoric/CEDIDInfo.h>

#include <Vantoric/CEDID.h>

CEDIDInfo::CEDIDInfo(CEDID* edid) : m_pEDID(edid) {}

CEDIDInfo::~CEDIDInfo() = default;

std::uint32_t CEDIDInfo::Start()
{
    return 0;
}

std::uint32_t CEDIDInfo::Stop()
{
    return 0;
}

// The forwarders answer 0 whatever the EDID object answered; a default-made
// object without an EDID leaves the outputs untouched.
std::uint32_t CEDIDInfo::GetSupportedResolutions(std::vector<SRESOLUTIONINFO>& list)
{
    if (m_pEDID)
        m_pEDID->GetSupportedResolutions(list);
    return 0;
}

std::uint32_t CEDIDInfo::GetPreferredResolution(SRESOLUTIONINFO& info)
{
    if (m_pEDID)
        m_pEDID->GetPreferredResolution(info);
    return 0;
}

std::uint32_t CEDIDInfo::GetFrequencies(std::set<std::int32_t>& frequencies)
{
    if (m_pEDID)
        m_pEDID->GetFrequencies(frequencies);
    return 0;
}
