// How a firmware image names its own version in the virtual world: as
// embedded builds usually do, with a "what" string, the marker "@(#)"
// followed by the version text, which ends at a NUL or at any byte that is
// not printable ASCII. A virtual chip that restarts from a freshly written
// image reports the version the image names, as the firmware in it would; an
// image that names none leaves the chip's version as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace dmrsim::imageversion {

constexpr char kMarker[] = "@(#)";
// The longest text a chip reports (what fits in the bridge's version reply).
constexpr std::size_t kMaxLength = 59;

// The version the first what string of the image names; none when there is
// no marker or the text after it is empty.
std::optional<std::string> find(const std::uint8_t* data, std::size_t size);

// The 16-bit version code of a text "major.minor" with both fields in
// hexadecimal of at most two digits ("3.06" gives 0x0306), as scalers report
// their versions over DDC/CI; none for any other text.
std::optional<std::uint16_t> versionCode(const std::string& text);

// The `count` dot-separated decimal fields of a text, each 0 to 255 ("1.07"
// gives 1 and 7), as the vision board and the power-delivery controllers
// report their versions; none for any other text.
std::optional<std::vector<std::uint8_t>> decimalFields(const std::string& text, std::size_t count);

// The parts of a flash written since a chip last started, kept as merged
// address ranges, so that a restart finds the version of the image just
// written and not of an older one elsewhere in the flash.
class WrittenRanges {
public:
    void add(std::uint32_t address, std::size_t length);
    bool empty() const { return m_ranges.empty(); }
    bool covers(std::uint32_t address) const;
    // The first version a written range names (ranges in address order),
    // then forgets them; with a window, only what was written inside
    // [from, to) counts.
    std::optional<std::string> takeVersion(const std::vector<std::uint8_t>& flash, std::uint32_t from = 0,
                                           std::uint32_t to = UINT32_MAX);

private:
    std::map<std::uint32_t, std::uint32_t> m_ranges;  // start -> end
};

}  // namespace dmrsim::imageversion
