/*
 * Finds a version text in raw image bytes, turns such texts into numbers, and tracks which flash
 * addresses were written. WrittenRanges::add merges ranges as writes arrive; takeVersion then runs
 * find over them in address order and empties the set. versionCode and decimalFields share one
 * strict splitter, so a malformed text gives no value instead of a partial one.
 */
#include "sim/usb/FirmwareImageVersion.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iterator>

namespace dmrsim::imageversion {

std::optional<std::string> find(const std::uint8_t* data, std::size_t size)
{
    const std::size_t markerLength = std::strlen(kMarker);
    const std::uint8_t* end = data + size;
    const std::uint8_t* at = std::search(data, end, kMarker, kMarker + markerLength);
    if (at == end)
        return std::nullopt;
    std::string text;
    // A text longer than kMaxLength is cut there, not refused. A marker at the very end of the
    // data runs the loop zero times.
    for (const std::uint8_t* p = at + markerLength; p < end && text.size() < kMaxLength; ++p) {
        if (*p < 0x20 || *p > 0x7E)
            break;
        text.push_back(static_cast<char>(*p));
    }
    // Only the first marker counts: when nothing printable follows it, a later marker is not
    // tried.
    if (text.empty())
        return std::nullopt;
    return text;
}

namespace {

// The fields of a text split at its dots, each of 1 to `digits` digits of
// `base`; none unless there are exactly `count` of them.
std::optional<std::vector<unsigned>> fields(const std::string& text, std::size_t count, int base, std::size_t digits)
{
    // Starting with one empty part makes "1..2" three parts and an empty text one empty part, so
    // the checks below refuse both.
    std::vector<std::string> parts(1);
    for (char c : text) {
        if (c == '.')
            parts.emplace_back();
        else
            parts.back().push_back(c);
    }
    if (parts.size() != count)
        return std::nullopt;
    std::vector<unsigned> out;
    for (const std::string& p : parts) {
        const bool digitsOnly = std::all_of(p.begin(), p.end(), [base](char c) {
            return base == 16 ? std::isxdigit(static_cast<unsigned char>(c)) != 0
                              : std::isdigit(static_cast<unsigned char>(c)) != 0;
        });
        // These checks also protect std::stoul, which throws on a text without digits.
        if (p.empty() || p.size() > digits || !digitsOnly)
            return std::nullopt;
        out.push_back(static_cast<unsigned>(std::stoul(p, nullptr, base)));
    }
    return out;
}

}  // namespace

std::optional<std::uint16_t> versionCode(const std::string& text)
{
    const std::optional<std::vector<unsigned>> f = fields(text, 2, 16, 2);
    if (!f)
        return std::nullopt;
    // For "3.06" the fields are 3 and 6, and 3 << 8 | 6 gives 0x0306.
    return static_cast<std::uint16_t>(((*f)[0] << 8) | (*f)[1]);
}

std::optional<std::vector<std::uint8_t>> decimalFields(const std::string& text, std::size_t count)
{
    const std::optional<std::vector<unsigned>> f = fields(text, count, 10, 3);
    // Three digits reach 999, so 256 to 999 must be refused before the narrowing to bytes.
    if (!f || std::any_of(f->begin(), f->end(), [](unsigned v) { return v > 255; }))
        return std::nullopt;
    return std::vector<std::uint8_t>(f->begin(), f->end());
}

void WrittenRanges::add(std::uint32_t address, std::size_t length)
{
    if (length == 0)
        return;
    std::uint32_t start = address;
    std::uint32_t end = static_cast<std::uint32_t>(address + length);
    // upper_bound gives the first range that starts after the new one; only the range before it
    // can still reach or touch the new start.
    auto it = m_ranges.upper_bound(start);
    if (it != m_ranges.begin() && std::prev(it)->second >= start)
        --it;
    // Touching ranges merge too: 0x100-0x110 and then 0x110-0x120 become 0x100-0x120, so a marker
    // split over two writes is still found.
    while (it != m_ranges.end() && it->first <= end) {
        start = std::min(start, it->first);
        end = std::max(end, it->second);
        it = m_ranges.erase(it);
    }
    m_ranges[start] = end;
}

bool WrittenRanges::covers(std::uint32_t address) const
{
    auto it = m_ranges.upper_bound(address);
    return it != m_ranges.begin() && std::prev(it)->second > address;
}

std::optional<std::string> WrittenRanges::takeVersion(const std::vector<std::uint8_t>& flash, std::uint32_t from,
                                                      std::uint32_t to)
{
    std::optional<std::string> version;
    for (const auto& [rangeStart, rangeEnd] : m_ranges) {
        const std::uint32_t start = std::max(rangeStart, from);
        // Ranges ascend, so once one starts past the window or the flash, the later ones do too.
        if (start >= flash.size() || start >= to)
            break;
        const std::size_t stop = std::min<std::size_t>(std::min(rangeEnd, to), flash.size());
        // This range ends before the window, but a later one may lie inside it.
        if (stop <= start)
            continue;
        version = find(flash.data() + start, stop - start);
        if (version)
            break;
    }
    // Forgets the ranges outside the window as well, whether or not a version was found.
    m_ranges.clear();
    return version;
}

}  // namespace dmrsim::imageversion
