/*
 * Reads identity fields from a private copy of an EDID base block at fixed byte offsets. Each
 * getter tests the block first and yields an empty or zero result when it fails, so a caller needs
 * no check of its own. The JSON form is assembled from the same getters.
 */
#include "sim/EdidFacts.h"

#include "util/EdidText.h"

namespace dmrsim {

namespace {

constexpr std::uint8_t kHeader[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

}  // namespace

EdidFacts::EdidFacts(const std::vector<std::uint8_t>& edid) : m_edid(edid) {}

bool EdidFacts::valid() const
{
    // The length test comes first: it keeps the header loop, and the getters' fixed offsets,
    // inside the vector.
    if (m_edid.size() < 128)
        return false;
    for (int i = 0; i < 8; ++i)
        if (m_edid[i] != kHeader[i])
            return false;
    return true;
}

std::string EdidFacts::manufacturerId() const
{
    if (!valid())
        return {};
    const std::uint16_t v = legacyManufacturerId();
    std::string out;
    // Three 5-bit letters, highest first, with 1 for A: 0x0443 splits into 1, 2, 3 and gives
    // "ABC". Values outside 1 to 26 become '?', so the result keeps three characters.
    for (int shift : {10, 5, 0}) {
        const int letter = (v >> shift) & 0x1F;
        out.push_back(letter >= 1 && letter <= 26 ? static_cast<char>('A' + letter - 1) : '?');
    }
    return out;
}

std::uint16_t EdidFacts::legacyManufacturerId() const
{
    return valid() ? static_cast<std::uint16_t>(m_edid[8] << 8 | m_edid[9]) : 0;
}

std::uint16_t EdidFacts::productId() const
{
    return valid() ? static_cast<std::uint16_t>(m_edid[11] << 8 | m_edid[10]) : 0;
}

std::uint32_t EdidFacts::serialNumber() const
{
    if (!valid())
        return 0;
    // Each byte is widened before its shift, since a top byte of 0x80 or more would not fit a
    // signed int.
    return static_cast<std::uint32_t>(m_edid[12]) | static_cast<std::uint32_t>(m_edid[13]) << 8 |
           static_cast<std::uint32_t>(m_edid[14]) << 16 | static_cast<std::uint32_t>(m_edid[15]) << 24;
}

std::string EdidFacts::monitorName() const
{
    if (!valid())
        return {};
    // The four 18-byte descriptors start at 54, 72, 90 and 108. Two leading zero bytes mark a text
    // or other display descriptor; a detailed timing has its pixel clock there.
    for (int d = 54; d <= 108; d += 18) {
        if (m_edid[d] != 0 || m_edid[d + 1] != 0 || m_edid[d + 3] != dmr::edid::kMonitorNameTag)
            continue;
        return dmr::edid::descriptorText(m_edid.data() + d);
    }
    return {};
}

nlohmann::json EdidFacts::registry(const std::string& name) const
{
    nlohmann::json out = nlohmann::json::object();
    if (!valid())
        return out;
    out["displayInfo"] = {
        {"DisplayVendorID", legacyManufacturerId()},
        {"DisplayProductID", productId()},
        {"DisplaySerialNumber", serialNumber()},
        {"DisplayProductName", {{"en_US", name}}},
    };
    out["DisplayAttributes"] = {
        {"ProductAttributes",
         {
             {"ManufacturerID", manufacturerId()},
             {"ProductName", name},
             {"ProductID", productId()},
             {"LegacyManufacturerID", legacyManufacturerId()},
             {"SerialNumber", serialNumber()},
         }},
    };
    return out;
}

}  // namespace dmrsim
