/*
 * Turns a monitor's capability string into the list of VCP codes it answers, then judges reads and
 * writes against that list. InitializeParsed drives the start-up: it copies the string from the
 * lower engine, checks protocol class and version, parses the vcp section and probes the codes
 * found. The records sit in m_vecCapabilities, which Enumerate prunes and Probe refreshes in
 * place, while m_vecStaticCapabilities keeps a copy of the last complete enumeration. Validate
 * needs those records, so a start-up has to come first. No lock is taken here; CTalvaneSlots holds
 * its facade's mutex around the calls.
 */
#include <Talvane/CMCCS_Engine.h>

#include "CEngineLog.h"

#include <Talvane/CDDCCI_Engine.h>
#include <Talvane/CUSBDDCCI_Engine.h>
#include <Talvane/TalvaneResult.h>

#include "util/Clock.h"
#include "util/protocol/DdcCi.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

// The access is a bit set, so 3 allows what 1 and 2 allow together; Validate relies on this when
// it masks the access with an operation.
struct SAccessRow {
    std::uint32_t code;
    std::uint32_t access;
};

// MCCS access of the VCP codes: 1 read-only, 2 write-only, 3 read and write.
// A code in no row is read and write.
constexpr SAccessRow kAccessTable[] = {
    {0x01, 2}, {0x02, 3}, {0x03, 3}, {0x04, 2}, {0x05, 2}, {0x06, 2}, {0x08, 2}, {0x0A, 2}, {0x0B, 1},
    {0x0C, 3}, {0x0E, 3}, {0x10, 3}, {0x11, 3}, {0x12, 3}, {0x13, 3}, {0x14, 3}, {0x15, 3}, {0x16, 3},
    {0x17, 3}, {0x18, 3}, {0x1A, 3}, {0x1C, 3}, {0x1E, 3}, {0x1F, 3}, {0x20, 3}, {0x22, 3}, {0x24, 3},
    {0x26, 3}, {0x28, 3}, {0x29, 3}, {0x2A, 3}, {0x2C, 3}, {0x2E, 3}, {0x30, 3}, {0x32, 3}, {0x34, 3},
    {0x36, 3}, {0x38, 3}, {0x39, 3}, {0x3A, 3}, {0x3C, 3}, {0x3E, 3}, {0x40, 3}, {0x41, 3}, {0x42, 3},
    {0x43, 3}, {0x44, 3}, {0x45, 3}, {0x46, 3}, {0x48, 3}, {0x4A, 3}, {0x4C, 3}, {0x4D, 3}, {0x4E, 3},
    {0x4F, 3}, {0x52, 1}, {0x54, 3}, {0x56, 3}, {0x58, 3}, {0x59, 3}, {0x5A, 3}, {0x5B, 3}, {0x5C, 3},
    {0x5D, 3}, {0x5E, 3}, {0x60, 3}, {0x62, 3}, {0x64, 3}, {0x66, 3}, {0x6C, 3}, {0x6E, 3}, {0x70, 3},
    {0x72, 3}, {0x73, 1}, {0x74, 3}, {0x75, 3}, {0x76, 2}, {0x78, 3}, {0x7C, 3}, {0x82, 3}, {0x84, 3},
    {0x86, 3}, {0x87, 3}, {0x88, 3}, {0x8A, 3}, {0x8B, 2}, {0x8C, 3}, {0x8D, 3}, {0x8D, 3}, {0x8E, 3},
    {0x90, 3}, {0x91, 3}, {0x92, 3}, {0x93, 3}, {0x94, 3}, {0x95, 3}, {0x96, 3}, {0x97, 3}, {0x98, 3},
    {0x9A, 3}, {0x9B, 3}, {0x9C, 3}, {0x9D, 3}, {0x9E, 3}, {0x9F, 3}, {0xA0, 3}, {0xA2, 2}, {0xA4, 3},
    {0xA5, 3}, {0xAA, 1}, {0xAC, 1}, {0xAE, 1}, {0xB0, 2}, {0xB2, 1}, {0xB6, 1}, {0xB7, 1}, {0xB8, 3},
    {0xB9, 3}, {0xBA, 3}, {0xBB, 3}, {0xBC, 3}, {0xBD, 3}, {0xBE, 3}, {0xC0, 1}, {0xC2, 1}, {0xC3, 3},
    {0xC4, 3}, {0xC6, 1}, {0xC7, 2}, {0xC8, 1}, {0xC9, 1}, {0xCA, 3}, {0xCC, 3}, {0xCD, 3}, {0xCE, 1},
    {0xCF, 2}, {0xD0, 3}, {0xD4, 3}, {0xD6, 3}, {0xD7, 3}, {0xDA, 3}, {0xDC, 3}, {0xDE, 2}, {0xDF, 2},
    {0xE4, 3}, {0xE5, 3}, {0xE6, 3}, {0xE7, 3}, {0xE8, 3}, {0xE9, 3}, {0xEA, 3}, {0xEB, 3}, {0xEC, 1},
    {0xF1, 3}, {0xF2, 3}, {0xF3, 3}, {0xF4, 3}, {0xF5, 3}, {0xF6, 3}, {0xF7, 3}, {0xF8, 3}, {0xF9, 3},
    {0xFC, 3}, {0xFD, 3}, {0xFE, 3},
};
// GetSupportedOperation stops at the first match, and both 0x8D rows say 3, so their order does
// not matter. The count has to change with each row added or removed.
static_assert(sizeof(kAccessTable) / sizeof(kAccessTable[0]) == 165, "one row per listed code, 0x8D twice");

// Enumerate erases this code from the parsed list even when the caller's own list names it.
constexpr std::uint32_t kUnlistedCode = 0xFF;

bool IsSeparator(char c) {
    return c == ' ' || c == '\t' || c == '$';
}

std::string WithoutSeparators(const std::string& text) {
    std::string compact;
    compact.reserve(text.size());
    for (char c : text) {
        if (!IsSeparator(c)) {
            compact.push_back(c);
        }
    }
    return compact;
}

// The first occurrence of a tag; monitors write their tags in either case
// ("vcp(" or "VCP("), and both mean the same.
std::size_t FindTag(const std::string& capability, const char* tag) {
    // Only the capability side is lowered, so the tag itself must be given in lower case. The loop
    // bound keeps capability[at + i] in range and gives npos at once for a text shorter than the
    // tag.
    const std::size_t length = std::strlen(tag);
    for (std::size_t at = 0; at + length <= capability.size(); ++at) {
        std::size_t i = 0;
        while (i < length && std::tolower(static_cast<unsigned char>(capability[at + i])) == tag[i]) {
            ++i;
        }
        if (i == length) {
            return at;
        }
    }
    return std::string::npos;
}

// A plain hexadecimal scan of up to two characters at position; false when
// the first one is not a hexadecimal digit.
bool ScanHexPair(const std::string& text, std::size_t position, std::uint16_t& value) {
    value = 0;
    std::size_t digits = 0;
    for (; digits < 2 && position + digits < text.size(); ++digits) {
        const unsigned char c = static_cast<unsigned char>(text[position + digits]);
        if (!std::isxdigit(c)) {
            break;
        }
        // An earlier digit moves up by a factor of 16: "1A" gives 1, then 1 * 16 + 10 = 26. A lone
        // digit counts as well, so "5" at the end of the text gives 5.
        value = static_cast<std::uint16_t>(value * 16 + (std::isdigit(c) ? c - '0' : std::tolower(c) - 'a' + 10));
    }
    return digits > 0;
}

// Only blanks, tabs and "$" may stand between the first occurrence of token and the "(" after it.
bool TokenOpensList(const std::string& capability, const char* token) {
    // The token must be present, so ValidateCapabilityString calls FindTag for it first. For an
    // absent "vcp", npos + 3 would wrap round to index 2 and the scan would start at an unrelated
    // place.
    const std::size_t start = FindTag(capability, token) + std::strlen(token);
    const std::size_t open = capability.find('(', start);
    if (open == std::string::npos) {
        return false;
    }
    for (std::size_t i = start; i < open; ++i) {
        if (!IsSeparator(capability[i])) {
            return false;
        }
    }
    return true;
}

// A null list matches nothing, so a listed start-up without a list ends with no capabilities.
// Otherwise opcodes must hold at least count entries.
bool IsListed(std::uint32_t code, const std::uint32_t* opcodes, std::uint32_t count) {
    return opcodes != nullptr && std::find(opcodes, opcodes + count, code) != opcodes + count;
}

}  // namespace

// The engine is borrowed, not owned: CTalvane passes the address of its own member, which has to
// outlive this object.
CMCCS_Engine::CMCCS_Engine(CDDCCI_Engine* engine)
    : m_bInitialized(false), m_pDDCCIEngine(engine), m_pUSBDDCCIEngine(nullptr), m_bUSBPath(false) {}

// m_bUSBPath decides which pointer CopyCapabilityString and Probe follow. The other one is null,
// so flag and pointer must be set as a pair.
CMCCS_Engine::CMCCS_Engine(CUSBDDCCI_Engine* engine)
    : m_bInitialized(false), m_pDDCCIEngine(nullptr), m_pUSBDDCCIEngine(engine), m_bUSBPath(true) {}

CMCCS_Engine::~CMCCS_Engine() = default;

std::uint32_t CMCCS_Engine::Initialize() {
    return InitializeParsed(false, nullptr, 0);
}

// With parse false the engine is only marked ready: no string is read and no code is probed. On a
// fresh engine the list is then empty, and Validate answers with an unsupported opcode.
std::uint32_t CMCCS_Engine::Initialize(const std::uint32_t* opcodes, std::uint32_t count, bool parse) {
    if (!parse) {
        m_bInitialized = true;
        return 0;
    }
    return InitializeParsed(true, opcodes, count);
}

// The order of the steps matters, since the later ones work on what the earlier ones stored. A
// failure returns with m_bInitialized false, so the start-up can be tried again, and the next
// parse clears the old list.
std::uint32_t CMCCS_Engine::InitializeParsed(bool listed, const std::uint32_t* opcodes, std::uint32_t count) {
    if (m_bInitialized) {
        CEngineLog::Write(CEngineLog::kError, "~Initialize() - MCCS Engine is already Intialized");
        return eMONERR_MCCS_ALREADY_INITIALIZED;
    }
    std::uint32_t result = CopyCapabilityString(m_strCapabilityString);
    if (result != 0) {
        return result;
    }
    // The listed start-up validates the string; the full start-up takes it as it comes.
    if (listed) {
        result = ValidateCapabilityString(m_strCapabilityString);
        if (result != 0) {
            return result;
        }
        CEngineLog::Write(CEngineLog::kInfo, "Capability string validated...");
    }
    std::string text;
    GetProtocolClass(m_strCapabilityString, text);
    // The comparison is exact, case included: "prot(monitor)" passes and "prot(Monitor)" does not.
    // A missing tag gives an empty text and ends in the same error, which matters in the full
    // start-up, where the string was not validated.
    if (text != "monitor") {
        CEngineLog::Write(CEngineLog::kError, "~Initialize() - Invalid Protocol Class");
        return eMONERR_MCCS_INVALID_PROTOCOL_CLASS;
    }
    GetMCCSVersion(m_strCapabilityString, text);
    // The version is compared as text, not as a number, so "2.1" passes while "2.2" and "2.10" are
    // refused.
    if (text != "2.0" && text != "2.1") {
        CEngineLog::Write(CEngineLog::kError, "~Initialize() - MCCS UnSupported Version");
        return eMONERR_MCCS_UNSUPPORTED_VERSION;
    }
    // The type is informative only: a string without it leaves the text empty and the start-up
    // goes on.
    GetMonitorTechnology(m_strCapabilityString, m_strMonitorType);
    GetCapabilityVector(m_vecCapabilities);

    // Enumerate refuses to run while this flag is false, so it is raised before the probing and
    // taken back if the probing fails.
    m_bInitialized = true;
    // Enumerate clears its output and then walks m_vecCapabilities. Passing that member as the
    // output would empty the list before the walk, hence the separate vector.
    std::vector<SVCP> probed;
    result = listed ? EnumerateCapabilities(probed, opcodes, count) : EnumerateCapabilities(probed);
    if (result != 0) {
        CEngineLog::Write(CEngineLog::kError, "~Initialize() - Enumerate capabilities failed");
        m_bInitialized = false;
        return result;
    }
    m_vecCapabilities = probed;
    CEngineLog::Write(CEngineLog::kInfo, "Monitor capabilities enumerated...");
    CEngineLog::Write(CEngineLog::kInfo, "MCCS Engine Initialized");
    return 0;
}

// Checks the character set first, then the tags vcp, prot and mccs_ver in that order; the first
// failure decides the code returned. A missing tag and a tag not followed by "(" give different
// codes. Brackets are not balanced here, and ParseVcpSection reads a section left open up to the
// end of the text.
std::uint32_t CMCCS_Engine::ValidateCapabilityString(const std::string& capability) {
    if (capability.empty()) {
        CEngineLog::Write(CEngineLog::kError, "~ValidateCapabilityString() - Empty capability string");
        return eMONERR_MCCS_EMPTY_CAPABILITY_STRING;
    }
    for (char c : capability) {
        // The cast is needed because isalnum is undefined for negative values other than EOF,
        // which a plain char above 0x7F can become.
        const bool allowed = std::isalnum(static_cast<unsigned char>(c)) || c == '(' || c == ')' ||
                             IsSeparator(c) || c == '\n' || c == '.' || c == '_';
        if (!allowed) {
            CEngineLog::Write(CEngineLog::kError, "~ValidateCapabilityString() - Invalid Capability String");
            return eMONERR_MCCS_INVALID_CAPABILITY_STRING;
        }
    }
    if (FindTag(capability, "vcp") == std::string::npos) {
        CEngineLog::Write(CEngineLog::kError, "~ValidateCapabilityString() - Invalid Capability String");
        return eMONERR_MCCS_INVALID_CAPABILITY_STRING;
    }
    if (!TokenOpensList(capability, "vcp")) {
        CEngineLog::Write(CEngineLog::kError, "~ValidateCapabilityString() - Invalid VCP String");
        return eMONERR_MCCS_INVALID_VCP_STRING;
    }
    if (FindTag(capability, "prot") == std::string::npos) {
        CEngineLog::Write(CEngineLog::kError, "~ValidateCapabilityString() - Invalid Capability String");
        return eMONERR_MCCS_INVALID_CAPABILITY_STRING;
    }
    if (!TokenOpensList(capability, "prot")) {
        CEngineLog::Write(CEngineLog::kError, "~ValidateCapabilityString() - Invalid Protocol Class");
        return eMONERR_MCCS_INVALID_PROTOCOL_STRING;
    }
    if (FindTag(capability, "mccs_ver") == std::string::npos) {
        CEngineLog::Write(CEngineLog::kError, "~ValidateCapabilityString() - MCCS Version not found");
        return eMONERR_MCCS_VERSION_NOT_FOUND;
    }
    if (!TokenOpensList(capability, "mccs_ver")) {
        CEngineLog::Write(CEngineLog::kError, "~ValidateCapabilityString() - Invalid MCCS Version String");
        return eMONERR_MCCS_INVALID_VERSION_STRING;
    }
    return 0;
}

// Returns the text between the token's "(" and the next ")", without separators. For "prot(
// monitor )" the cut is "prot( monitor ", which compacts to "prot(monitor"; dropping the 4 + 1
// prefix characters leaves "monitor". A missing token or an empty list gives an empty string.
std::string CMCCS_Engine::ExtractToken(const std::string& capability, const char* token) {
    const std::size_t start = FindTag(capability, token);
    if (start == std::string::npos) {
        return std::string();
    }
    const std::size_t close = capability.find(')', start);
    // Without a ")" the rest of the string is taken, since substr stops at the end by itself.
    const std::size_t length = close == std::string::npos ? std::string::npos : close - start;
    const std::string compact = WithoutSeparators(capability.substr(start, length));
    const std::size_t prefix = std::strlen(token) + 1;  // the token and its "("
    return compact.size() > prefix ? compact.substr(prefix) : std::string();
}

std::uint32_t CMCCS_Engine::GetProtocolClass(const std::string& capability, std::string& out) {
    CEngineLog::Write(CEngineLog::kError, "~GetProtocolClass() - Enter GetProtocolClass");
    out = ExtractToken(capability, "prot");
    CEngineLog::Write(CEngineLog::kError, "~GetProtocolClass() - Exit GetProtocolClass");
    return 0;
}

std::uint32_t CMCCS_Engine::GetMCCSVersion(const std::string& capability, std::string& out) {
    CEngineLog::Write(CEngineLog::kError, "~GetMCCSVersion() - Enter GetMCCSVersion");
    out = ExtractToken(capability, "mccs_ver");
    CEngineLog::Write(CEngineLog::kError, "~GetMCCSVersion() - Exit GetMCCSVersion");
    return 0;
}

std::uint32_t CMCCS_Engine::GetMonitorTechnology(const std::string& capability, std::string& out) {
    CEngineLog::Write(CEngineLog::kError, "GetMonitorTechnology() - Enter GetMonitorTechnology");
    out = ExtractToken(capability, "type");
    CEngineLog::Write(CEngineLog::kError, "GetMonitorTechnology() - Exit GetMonitorTechnology");
    return 0;
}

// Parses the stored string, so CopyCapabilityString must have filled it. The records carry codes
// and allowed values only; current and maximum values come later, from Probe.
std::uint32_t CMCCS_Engine::GetCapabilityVector(std::vector<SVCP>& out) {
    CEngineLog::Write(CEngineLog::kError, "~GetCapabilityVector() - Enter GetCapabilityVector");
    ParseVcpSection(m_strCapabilityString, out);
    CEngineLog::Write(CEngineLog::kError, "~GetCapabilityVector() - Exit GetCapabilityVector");
    return 0;
}

// Splits the vcp section into one record per code. For "vcp(02 10 14(05 08))" the body compacts to
// "021014(0508)": 02 and 10 are followed by no "(" and are stored as plain codes, while 14 is
// stored as non-continuous with the values 5 and 8. The output is cleared first, so a string
// without the tag leaves it empty.
void CMCCS_Engine::ParseVcpSection(const std::string& capability, std::vector<SVCP>& out) {
    out.clear();
    const std::size_t start = FindTag(capability, "vcp");
    if (start == std::string::npos) {
        return;
    }
    std::size_t bodyStart = std::string::npos;
    std::size_t end = capability.size();
    long depth = 0;
    for (std::size_t i = start; i < capability.size(); ++i) {
        if (capability[i] == '(') {
            // Only the first "(" marks the start of the body. The depth then follows nested lists,
            // so the ")" that closes "14(05 08" does not end the section.
            if (bodyStart == std::string::npos) {
                bodyStart = i + 1;
            }
            ++depth;
        } else if (capability[i] == ')' && --depth == 0) {
            end = i;
            break;
        }
    }
    if (bodyStart == std::string::npos || bodyStart > end) {
        return;
    }
    const std::string compact = WithoutSeparators(capability.substr(bodyStart, end - bodyStart));
    std::size_t position = 0;
    // A single character left at the end carries no code and is dropped.
    while (position + 1 < compact.size()) {
        SVCP record;
        std::uint16_t code = 0;
        // An unreadable code is not stored, but its two characters, or its whole value list, are
        // still stepped over, so the codes after it keep their alignment.
        const bool validCode = ScanHexPair(compact, position, code);
        record.nOpcode = code;
        if (validCode) {
            CEngineLog::Write(CEngineLog::kError, "Capability code [%x]", code);
        }
        if (position + 2 < compact.size() && compact[position + 2] == '(') {
            // Two-character values up to the first ")"; a list nested in it is
            // read as values, and a list without ")" ends with the text.
            position += 3;
            // Values sit side by side once the separators are gone, so the loop moves two
            // characters at a time; a pair that is not hexadecimal is skipped without ending the
            // list.
            while (position < compact.size() && compact[position] != ')') {
                std::uint16_t value = 0;
                if (ScanHexPair(compact, position, value)) {
                    record.vecAllowedValues.push_back(value);
                    CEngineLog::Write(CEngineLog::kError, "Noncontinuous values : [%x]", value);
                }
                position += 2;
            }
            ++position;
            record.bIsContinuous = false;
            if (validCode) {
                CEngineLog::Write(CEngineLog::kError, "Non continuous Capability code [%x]\nbIsContinuous [%x]",
                                  code, 0U);
                out.push_back(record);
            }
        } else {
            position += 2;
            if (validCode) {
                CEngineLog::Write(CEngineLog::kError, "Continuous Capability code [%x]", code);
                out.push_back(record);
            }
        }
    }
}

std::uint32_t CMCCS_Engine::EnumerateCapabilities(std::vector<SVCP>& out) {
    CEngineLog::Write(CEngineLog::kError, "EnumerateCapabilities() - Enter EnumerateCapabilities");
    return Enumerate(out, nullptr, 0, false);
}

std::uint32_t CMCCS_Engine::EnumerateCapabilities(std::vector<SVCP>& out, const std::uint32_t* opcodes,
                                                  std::uint32_t count) {
    return Enumerate(out, opcodes, count, true);
}

// Probes the codes in m_vecCapabilities and returns the ones the display supports. Erasing is
// lasting: a code the display rejects, or one outside the caller's list, is gone for later calls
// too, and Validate then refuses it. The output must not be m_vecCapabilities itself.
std::uint32_t CMCCS_Engine::Enumerate(std::vector<SVCP>& out, const std::uint32_t* opcodes, std::uint32_t count,
                                      bool listed) {
    if (!m_bInitialized) {
        CEngineLog::Write(CEngineLog::kError, "~EnumerateCapabilities() - MCCS Engine is not Initialized");
        return eMONERR_MCCS_NOT_INITIALIZED;
    }
    out.clear();
    for (auto it = m_vecCapabilities.begin(); it != m_vecCapabilities.end();) {
        // erase returns the iterator to the next record, so the loop continues without advancing
        // it; advancing as well would skip a record.
        if ((listed && !IsListed(it->nOpcode, opcodes, count)) || it->nOpcode == kUnlistedCode) {
            it = m_vecCapabilities.erase(it);
            continue;
        }
        std::uint32_t access = kReadWrite;
        GetSupportedOperation(it->nOpcode, access);
        // A write-only code cannot be read, so it is kept without a probe and gets no current or
        // maximum value.
        if (access == kWrite) {
            out.push_back(*it);
            ++it;
            continue;
        }
        const std::uint32_t result = Probe(*it);
        // This answer is a verdict on the code and not a failure, so only the record goes and the
        // enumeration continues.
        if (result == eMONERR_DDC_UNSUPPORTED_VCP_CODE) {
            it = m_vecCapabilities.erase(it);
            continue;
        }
        // The pause comes before the result is judged, so a probe that failed for another reason
        // is followed by it too; only the unsupported answer above skips it.
        dmr::clock().sleepMs(dmr::ddcci::kProbeWaitMs);
        if (result != 0) {
            // The output then holds only the records gathered so far, and m_vecStaticCapabilities
            // keeps its former content.
            return result;
        }
        out.push_back(*it);
        ++it;
    }
    m_vecStaticCapabilities = out;
    return 0;
}

// Access is preset before the search, so a code without a row, such as 0x00, comes back as read
// and write. The result is 0 in either case, which is why the callers ignore it.
std::uint32_t CMCCS_Engine::GetSupportedOperation(std::uint32_t code, std::uint32_t& access) {
    CEngineLog::Write(CEngineLog::kError, "GetSupportedOperation() - Enter GetSupportedOperation");
    access = kReadWrite;
    for (const SAccessRow& row : kAccessTable) {
        if (row.code == code) {
            access = row.access;
            break;
        }
    }
    CEngineLog::Write(CEngineLog::kError, "GetSupportedOperation() - Exit GetSupportedOperation");
    return 0;
}

// Decides whether an operation on a code may go to the display. The order is: known code,
// permitted operation, then for writes the value. A code must have survived Enumerate to be found,
// so being in the access table is not enough.
std::uint32_t CMCCS_Engine::Validate(std::uint32_t code, std::uint32_t operation, std::uint16_t value) {
    if (!m_bInitialized) {
        CEngineLog::Write(CEngineLog::kError, "~Validate() - MCCS Engine is not Initialized");
        return eMONERR_MCCS_NOT_INITIALIZED;
    }
    auto record = std::find_if(m_vecCapabilities.begin(), m_vecCapabilities.end(),
                               [code](const SVCP& candidate) { return candidate.nOpcode == code; });
    if (record == m_vecCapabilities.end()) {
        CEngineLog::Write(CEngineLog::kError, "~Validate() - Unsupported opcode [%x]", code);
        return eMONERR_MCCS_UNSUPPORTED_OPCODE;
    }
    std::uint32_t access = kReadWrite;
    GetSupportedOperation(code, access);
    // All bits of the operation must be in the access. Code 0x01 has access 2, so a read gives 2 &
    // 1 = 0, which is not 1, and is refused.
    if ((access & operation) != operation) {
        CEngineLog::Write(CEngineLog::kError, "~Validate() - Invalid Operation %d for the opcode %x",
                          static_cast<int>(access), code);
        return eMONERR_MCCS_INVALID_OPERATION;
    }
    // A read carries no value to check, so the value argument is ignored from here.
    if (operation == kRead) {
        return 0;
    }
    // Only the values the monitor listed pass: after "14(05 08)" code 0x14 takes 5 and 8 and
    // refuses 6. A code with an empty list refuses every value.
    if (!record->bIsContinuous) {
        const auto& allowed = record->vecAllowedValues;
        if (std::find(allowed.begin(), allowed.end(), value) != allowed.end()) {
            return 0;
        }
        CEngineLog::Write(CEngineLog::kError, "~Validate() - Unsupported value [%d] for the opcode %x", value, code);
        return eMONERR_MCCS_UNSUPPORTED_VALUE;
    }
    // Write-only codes were not probed, so there is no maximum to compare with and the value
    // passes as it is.
    if (access == kWrite) {
        return 0;
    }
    // These controls change on the display by themselves; check against a fresh maximum.
    if (code == 0x0E || code == 0x20 || code == 0x30 || code == 0x3E) {
        // Probe writes into the list's own record, so the new maximum also serves later calls. The
        // price is a read from the display before such a write.
        Probe(*record);
    }
    // The maximum itself is allowed: with a maximum of 100, the value 100 passes and 101 is
    // refused.
    if (value > record->usMaxValue) {
        CEngineLog::Write(CEngineLog::kError, "~Validate() - Unsupported value [%d] for the opcode %x", value, code);
        return eMONERR_MCCS_UNSUPPORTED_VALUE;
    }
    return 0;
}

// Copies the result of the last complete enumeration without asking the display, so the current
// values in it are as old as that enumeration.
std::uint32_t CMCCS_Engine::GetStaticCapabilityVector(std::vector<SVCP>& out) {
    out = m_vecStaticCapabilities;
    return 0;
}

std::uint32_t CMCCS_Engine::GetMonitorTechType(std::string& out) {
    out = m_strMonitorType;
    return 0;
}

// Leaves the lower engine running; CTalvaneSlots shuts that down itself after this call.
std::uint32_t CMCCS_Engine::UnInitialize() {
    if (!m_bInitialized) {
        CEngineLog::Write(CEngineLog::kError, "~UnInitialize() - MCCS Engine is not Initialized");
        return eMONERR_MCCS_NOT_INITIALIZED;
    }
    m_bInitialized = false;
    m_vecCapabilities.clear();
    m_vecStaticCapabilities.clear();
    m_strCapabilityString.clear();
    CEngineLog::Write(CEngineLog::kInfo, "MCCS Engine UnInitialized");
    return 0;
}

// Runs before m_bInitialized is set and depends on the lower engine, which StartUp brings up
// first.
std::uint32_t CMCCS_Engine::CopyCapabilityString(std::string& out) {
    return m_bUSBPath ? m_pUSBDDCCIEngine->GetStaticCapabilityString(out)
                      : m_pDDCCIEngine->GetStaticCapabilityString(out);
}

// Fills the record's current and maximum values in place. Called on an element of
// m_vecCapabilities it updates the list, which is where Validate finds its limit.
std::uint32_t CMCCS_Engine::Probe(SVCP& record) {
    return m_bUSBPath ? m_pUSBDDCCIEngine->GetProperty(record.nOpcode, &record.usCurrentValue, &record.usMaxValue)
                      : m_pDDCCIEngine->GetProperty(record.nOpcode, &record.usCurrentValue, &record.usMaxValue);
}
