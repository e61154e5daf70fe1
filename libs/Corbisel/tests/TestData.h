// Real monitors' EDIDs from the shared test data.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

inline nlohmann::json loadEdids()
{
    std::ifstream in(std::string(DMR_TESTDATA_DIR) + "/edids.json");
    return nlohmann::json::parse(in, nullptr, false);
}

inline std::vector<std::uint8_t> fromHex(const std::string& hex)
{
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// The full EDID of the first monitor whose name is `name`.
inline std::vector<std::uint8_t> edidNamed(const std::string& name)
{
    for (const auto& entry : loadEdids()) {
        if (entry.value("name_trimmed", nlohmann::json()).is_string() && entry["name_trimmed"] == name)
            return fromHex(entry["hex_full"].get<std::string>());
    }
    return {};
}
