// MCCS capability parser and VCP access check, bound to one message layer.
#pragma once

#include <Talvane/SVCP.h>

#include <cstdint>
#include <string>
#include <vector>

class CDDCCI_Engine;
class CUSBDDCCI_Engine;

class CMCCS_Engine {
public:
    // Operations checked by Validate; the access table uses the same bits.
    enum : std::uint32_t { kRead = 1, kWrite = 2, kReadWrite = 3 };

    explicit CMCCS_Engine(CDDCCI_Engine* engine);
    explicit CMCCS_Engine(CUSBDDCCI_Engine* engine);
    virtual ~CMCCS_Engine();
    CMCCS_Engine(const CMCCS_Engine&) = delete;
    CMCCS_Engine& operator=(const CMCCS_Engine&) = delete;

    std::uint32_t Initialize();
    std::uint32_t Initialize(const std::uint32_t* opcodes, std::uint32_t count, bool parse);
    std::uint32_t ValidateCapabilityString(const std::string& capability);
    std::uint32_t GetProtocolClass(const std::string& capability, std::string& out);
    std::uint32_t GetMCCSVersion(const std::string& capability, std::string& out);
    std::uint32_t GetMonitorTechnology(const std::string& capability, std::string& out);
    std::uint32_t GetCapabilityVector(std::vector<SVCP>& out);
    std::uint32_t EnumerateCapabilities(std::vector<SVCP>& out);
    std::uint32_t EnumerateCapabilities(std::vector<SVCP>& out, const std::uint32_t* opcodes, std::uint32_t count);
    std::uint32_t GetSupportedOperation(std::uint32_t code, std::uint32_t& access);
    std::uint32_t Validate(std::uint32_t code, std::uint32_t operation, std::uint16_t value);
    std::uint32_t GetStaticCapabilityVector(std::vector<SVCP>& out);
    std::uint32_t GetMonitorTechType(std::string& out);
    std::uint32_t UnInitialize();

    // The vcp section of a capability string as records, in string order.
    static void ParseVcpSection(const std::string& capability, std::vector<SVCP>& out);
    // The value of one token ("prot", "mccs_ver", "type"): empty when absent.
    static std::string ExtractToken(const std::string& capability, const char* token);

private:
    std::uint32_t InitializeParsed(bool listed, const std::uint32_t* opcodes, std::uint32_t count);
    std::uint32_t Enumerate(std::vector<SVCP>& out, const std::uint32_t* opcodes, std::uint32_t count, bool listed);
    std::uint32_t CopyCapabilityString(std::string& out);
    std::uint32_t Probe(SVCP& record);

    std::string m_strCapabilityString;
    bool m_bInitialized;
    std::vector<SVCP> m_vecCapabilities;
    std::vector<SVCP> m_vecStaticCapabilities;
    CDDCCI_Engine* m_pDDCCIEngine;
    std::string m_strMonitorType;
    CUSBDDCCI_Engine* m_pUSBDDCCIEngine;
    bool m_bUSBPath;
};
