// What the virtual world reads out of an EDID base block: the monitor's name
// and the identity properties that a display service would report.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace dmrsim {

class EdidFacts {
public:
    explicit EdidFacts(const std::vector<std::uint8_t>& edid);

    bool valid() const;  // at least 128 bytes with the 8-byte header
    std::string manufacturerId() const;  // three-letter PnP ID, "" when invalid
    std::uint16_t legacyManufacturerId() const;  // bytes 8-9, big-endian
    std::uint16_t productId() const;  // bytes 10-11, little-endian
    std::uint32_t serialNumber() const;  // bytes 12-15, little-endian
    std::string monitorName() const;  // the text of the 0xFC descriptor (util/EdidText.h)

    // {"displayInfo": {...}, "DisplayAttributes": {"ProductAttributes": {...}}}
    nlohmann::json registry(const std::string& name) const;

private:
    std::vector<std::uint8_t> m_edid;
};

}  // namespace dmrsim
