/*
 * Scans the text after "vcp(" once, pairing hex digits into bytes: a byte at depth 0 becomes the
 * current code, and one at depth 1 joins that code's list.
 */
#include "sim/CapabilityValues.h"

#include <cctype>

namespace dmrsim {

std::map<std::uint8_t, std::vector<std::uint8_t>> CapabilityValues::parse(const std::string& capabilities)
{
    std::map<std::uint8_t, std::vector<std::uint8_t>> lists;
    const std::size_t start = capabilities.find("vcp(");
    if (start == std::string::npos)
        return lists;
    int depth = 0;
    int code = -1;  // the code whose value list is open, or the last code read
    std::string digits;
    for (std::size_t i = start + 4; i < capabilities.size(); ++i) {
        const char c = capabilities[i];
        if (c == '(') {
            ++depth;
            digits.clear();
            continue;
        }
        if (c == ')') {
            digits.clear();
            // Tests the depth before lowering it, so the parenthesis that closes the section ends
            // the scan.
            if (depth-- == 0)
                break;
            continue;
        }
        if (!std::isxdigit(static_cast<unsigned char>(c))) {
            digits.clear();
            continue;
        }
        digits.push_back(c);
        if (digits.size() < 2)
            continue;
        const auto value = static_cast<std::uint8_t>(std::stoi(digits, nullptr, 16));
        digits.clear();
        // In "vcp(10 14(05 08) 60)", 05 and 08 go under 0x14, while 0x10 and 0x60 get no entry.
        if (depth == 0)
            code = value;
        else if (depth == 1 && code >= 0)
            lists[static_cast<std::uint8_t>(code)].push_back(value);
    }
    return lists;
}

}  // namespace dmrsim
