// Test fixture pieces for the main application: virtual worlds of the
// maker's monitors, a private HOME, and the delegate on top of them.
#pragma once

#include "testsupport/EdidBuilder.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace dmrtest {

struct MonitorSpec {
    std::uint32_t id = 1;
    std::string name = "ZRT 27Q900";
    std::uint32_t serial = 1001;
    std::string vendor = "ZRT";
    std::uint16_t product = 23500;  // outside every product-ID row
    std::uint32_t mirrorOf = 0;
    int brightness = 50;
    int blackStabilizer = 10;  // 255: the monitor has none
    int modelId = 0x4101;
    std::vector<std::string> missingVcp;  // codes the real monitor's copy does not have
};

// Another monitor of the maker, beside the first.
inline MonitorSpec secondMonitor()
{
    MonitorSpec m;
    m.id = 2;
    m.serial = 2;
    m.name = "ZRT 32Q";
    return m;
}

inline nlohmann::json monitorJson(const MonitorSpec& m, int x)
{
    EdidFields f;
    f.vendor = m.vendor;
    f.product = m.product;
    f.serial = m.serial;
    f.name = m.name;
    auto vcp = [](int current, int max) { return nlohmann::json{{"current", current}, {"max", max}}; };
    nlohmann::json extra = {
        {"mirrorOf", m.mirrorOf},
        {"vcp",
         {{"10", vcp(m.brightness, 100)},
          {"12", vcp(70, 100)},
          {"87", vcp(5, 10)},
          {"15", vcp(11, 255)},
          {"EF", vcp(m.modelId, 0x40)},
          {"A1", vcp(0x259, 0xFFFF)},
          {"F7", vcp(1, 3)},
          {"F8", vcp(0, 1)},
          {"FA", vcp(1, 2)}}}};
    // Written in steps of 0 to 20, read back on 0 to 100.
    if (m.blackStabilizer != 255)
        extra["vcp"]["F9"] = {{"current", m.blackStabilizer}, {"max", 100}, {"setScale", 5}};
    return worldDisplay(m.id, f, x, extra);
}

inline std::string appWorldText(const std::vector<MonitorSpec>& monitors, const std::string& road = "sdk",
                                const nlohmann::json& applications = nlohmann::json::array())
{
    std::vector<nlohmann::json> displays;
    int x = 0;
    for (const MonitorSpec& m : monitors) {
        displays.push_back(monitorJson(m, x));
        x += 1920;
    }
    nlohmann::json world = nlohmann::json::parse(worldText(road, displays));
    world["accessibilityTrusted"] = true;
    world["applications"] = applications;
    world["road"] = road;
    return world.dump();
}

}  // namespace dmrtest

#include <fstream>
#include <sstream>

namespace dmrtest {

// Worlds for the real agent: the default world's monitor, with its full
// DDC/CI side, copied once per monitor asked for, with that monitor's identity
// and brightness, on the road given.
inline std::string realMonitorWorldText(const std::vector<MonitorSpec>& monitors,
                                        const nlohmann::json& applications = nlohmann::json::array(),
                                        const std::string& road = "sdk")
{
    std::ifstream in(std::string(DMR_SOURCE_DIR) + "/sim/worlds/default.json");
    std::stringstream text;
    text << in.rdbuf();
    nlohmann::json world = nlohmann::json::parse(text.str());
    const nlohmann::json base = world["displays"][0];
    world["displays"] = nlohmann::json::array();
    int x = 0;
    for (const MonitorSpec& m : monitors) {
        nlohmann::json d = base;
        std::vector<std::uint8_t> edid = unhex(base["edid"].get<std::string>());
        const unsigned word = (unsigned(m.vendor[0] - 0x40) << 10) | (unsigned(m.vendor[1] - 0x40) << 5)
            | unsigned(m.vendor[2] - 0x40);
        edid[8] = static_cast<std::uint8_t>(word >> 8);
        edid[9] = static_cast<std::uint8_t>(word);
        for (int i = 0; i < 4; ++i)
            edid[static_cast<std::size_t>(12 + i)] = static_cast<std::uint8_t>(m.serial >> (8 * i));
        unsigned sum = 0;
        for (int i = 0; i < 127; ++i)
            sum += edid[static_cast<std::size_t>(i)];
        edid[127] = static_cast<std::uint8_t>((256 - sum % 256) % 256);
        d["edid"] = hex(edid);
        d["displayId"] = m.id;
        d["main"] = x == 0;
        d["bounds"]["x"] = x;
        d["mirrorOf"] = m.mirrorOf;
        d["vcp"]["10"]["current"] = m.brightness;
        for (const std::string& code : m.missingVcp)
            removeVcp(d, code);
        x += 2560;
        world["displays"].push_back(d);
    }
    world["applications"] = applications;
    world["road"] = road;
    return world.dump();
}

}  // namespace dmrtest
