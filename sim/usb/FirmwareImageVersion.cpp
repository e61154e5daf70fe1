#include "sim/usb/FirmwareImageVersion.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace dmrsim::imageversion {

std::optional<std::string> find(const std::uint8_t* data, std::size_t size)
{
    const std::size_t markerLength = std::strlen(kMarker);
    const std::uint8_t* end = data + size;
    const std::uint8_t* at = std::search(data, end, kMarker, kMarker + markerLength);
    if (at == end)
        return std::nullopt;
    std::string text;
    for (const std::uint8_t* p = at + markerLength; p < end && text.size() < kMaxLength; ++p) {
        if (*p < 0x20 || *p > 0x7E)
            break;
        text.push_back(static_cast<char>(*p));
    }
    if (text.empty())
        return std::nullopt;
    return text;
}

namespace {

// The two fields of "major.minor", each of 1 to `digits` digits of `base`.
std::optional<std::array<unsigned, 2>> fields(const std::string& text, int base, std::size_t digits)
{
    const std::size_t dot = text.find('.');
    if (dot == std::string::npos)
        return std::nullopt;
    std::array<unsigned, 2> out{};
    const std::string parts[2] = {text.substr(0, dot), text.substr(dot + 1)};
    for (std::size_t i = 0; i < 2; ++i) {
        const std::string& p = parts[i];
        const bool digitsOnly = std::all_of(p.begin(), p.end(), [base](char c) {
            return base == 16 ? std::isxdigit(static_cast<unsigned char>(c)) != 0
                              : std::isdigit(static_cast<unsigned char>(c)) != 0;
        });
        if (p.empty() || p.size() > digits || !digitsOnly)
            return std::nullopt;
        out[i] = static_cast<unsigned>(std::stoul(p, nullptr, base));
    }
    return out;
}

}  // namespace

std::optional<std::uint16_t> versionCode(const std::string& text)
{
    const std::optional<std::array<unsigned, 2>> f = fields(text, 16, 2);
    if (!f)
        return std::nullopt;
    return static_cast<std::uint16_t>(((*f)[0] << 8) | (*f)[1]);
}

std::optional<std::array<std::uint8_t, 2>> decimalFields(const std::string& text)
{
    const std::optional<std::array<unsigned, 2>> f = fields(text, 10, 3);
    if (!f || (*f)[0] > 255 || (*f)[1] > 255)
        return std::nullopt;
    return std::array<std::uint8_t, 2>{static_cast<std::uint8_t>((*f)[0]), static_cast<std::uint8_t>((*f)[1])};
}

}  // namespace dmrsim::imageversion
