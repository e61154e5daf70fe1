/*
 * Starts a factory reset by writing 1 to the VCP code the caller passes, and returns the result of
 * that write.
 */
#include <Vantoric/CFactorySetting.h>

#include "EngineCalls.h"

CFactorySetting::CFactorySetting(ITalvane* engine) : m_pTalvane(engine) {}

CFactorySetting::~CFactorySetting() = default;

std::uint32_t CFactorySetting::Start()
{
    return 0;
}

std::uint32_t CFactorySetting::Stop()
{
    return 0;
}

std::uint32_t CFactorySetting::Restore(std::uint8_t code)
{
    return vantoric::writeVcp(m_pTalvane, code, 1, "CFactorySetting::Restore:: Talvane->SetProperty  Failed ");
}
