/*
 * Turns version texts into lists of numbers and weighs two versions against each other. parts()
 * splits and reads a text; both rules then choose a formula by the part counts of the two sides.
 * Rule A answers with a sign and falls back to comparing part by part, while rule B hands back the
 * two numbers and leaves the comparison to its caller.
 */
#include "installer/core/VersionRules.h"

#include <algorithm>
#include <climits>
#include <cstddef>

namespace dmrinstall {

namespace {

long leadingNumber(const std::string& text)
{
    long value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            break;
        // A part this long is nonsense; saturate rather than wrap.
        if (value > (INT_MAX - (c - '0')) / 10)
            return INT_MAX;
        // The result stays within INT_MAX: 214748364 followed by 7 still fits, while a following 8
        // has already saturated above.
        value = value * 10 + (c - '0');
    }
    return value;
}

long twoPartNumber(const std::vector<long>& p)
{
    return p[0] * 100 + p[1];
}

long threePartNumber(const std::vector<long>& p)
{
    return p[0] * 10000 + p[1] * 100 + p[2];
}

// Reads a.b as a.b.0: 2.1 gives 20100, which can be compared with 20105 for 2.1.5.
long twoPartsOnThreePartScale(const std::vector<long>& p)
{
    return p[0] * 10000 + p[1] * 100;
}

int sign(long difference)
{
    return difference < 0 ? -1 : (difference > 0 ? 1 : 0);
}

}  // namespace

std::vector<long> VersionRules::parts(const std::optional<std::string>& version)
{
    std::vector<long> result;
    // Absent and empty differ: no version gives an empty list, while an empty text gives the
    // single part 0.
    if (!version)
        return result;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = version->find('.', start);
        result.push_back(leadingNumber(version->substr(start, dot == std::string::npos ? dot : dot - start)));
        if (dot == std::string::npos)
            return result;
        start = dot + 1;
    }
}

int VersionRules::compareRuleA(const std::optional<std::string>& newVersion,
                               const std::optional<std::string>& installedVersion)
{
    const std::vector<long> n = parts(newVersion);
    const std::vector<long> i = parts(installedVersion);
    // Parts count as numbers, not as text: 2.10 against 2.9 is 210 - 209, so 2.10 is newer.
    if (n.size() == 2 && i.size() == 2)
        return sign(twoPartNumber(n) - twoPartNumber(i));
    if (n.size() == 3 && i.size() == 3)
        return sign(threePartNumber(n) - threePartNumber(i));
    const std::size_t count = std::max(n.size(), i.size());
    for (std::size_t k = 0; k < count; ++k) {
        // Padding with zeros makes 2.1 and 2.1.0 equal.
        const long a = k < n.size() ? n[k] : 0;
        const long b = k < i.size() ? i[k] : 0;
        if (a != b)
            return sign(a - b);
    }
    return 0;
}

VersionNumbers VersionRules::ruleB(const std::optional<std::string>& newVersion,
                                   const std::optional<std::string>& installedVersion)
{
    const std::vector<long> n = parts(newVersion);
    const std::vector<long> i = parts(installedVersion);
    // Zero parts fall in neither group, so an absent version ends at the pair of zeros below.
    const auto oneOrFourAndMore = [](std::size_t count) { return count == 1 || count >= 4; };
    if (n.size() == 2 && i.size() == 2)
        return {twoPartNumber(n), twoPartNumber(i)};
    if (n.size() == 3 && i.size() == 3)
        return {threePartNumber(n), threePartNumber(i)};
    if (n.size() == 2 && i.size() == 3)
        return {twoPartsOnThreePartScale(n), threePartNumber(i)};
    if (n.size() == 3 && i.size() == 2)
        return {threePartNumber(n), twoPartsOnThreePartScale(i)};
    if (n.size() == 3 && oneOrFourAndMore(i.size()))
        return {threePartNumber(n), 0};
    if (oneOrFourAndMore(n.size()) && i.size() == 3)
        return {0, threePartNumber(i)};
    return {};
}

}  // namespace dmrinstall
