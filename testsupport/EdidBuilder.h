// Test helper: EDID base blocks built from the fields the identity code reads,
// and virtual worlds holding displays with them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace dmrtest {

struct EdidFields {
    std::string vendor = "ZRT";
    std::uint16_t product = 0x5B7F;
    std::uint32_t serial = 0x12345678;
    std::string name = "ZRT TEST";  // empty: no name descriptor
};

inline std::vector<std::uint8_t> makeEdid(const EdidFields& f)
{
    std::vector<std::uint8_t> e(128, 0);
    const std::uint8_t header[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    std::copy(header, header + 8, e.begin());
    const unsigned word = (unsigned(f.vendor[0] - 0x40) << 10) | (unsigned(f.vendor[1] - 0x40) << 5)
        | unsigned(f.vendor[2] - 0x40);
    e[8] = static_cast<std::uint8_t>(word >> 8);
    e[9] = static_cast<std::uint8_t>(word);
    e[10] = static_cast<std::uint8_t>(f.product);
    e[11] = static_cast<std::uint8_t>(f.product >> 8);
    for (int i = 0; i < 4; ++i)
        e[12 + i] = static_cast<std::uint8_t>(f.serial >> (8 * i));
    e[18] = 1;
    e[19] = 4;
    for (int d = 0; d < 4; ++d)
        e[54 + 18 * d + 3] = 0x10;  // dummy descriptors
    if (!f.name.empty()) {
        std::uint8_t* name = &e[72];
        name[3] = 0xFC;
        std::size_t i = 0;
        for (; i < f.name.size() && i < 13; ++i)
            name[5 + i] = static_cast<std::uint8_t>(f.name[i]);
        if (i < 13)
            name[5 + i++] = 0x0A;
        for (; i < 13; ++i)
            name[5 + i] = 0x20;
    }
    unsigned sum = 0;
    for (int i = 0; i < 127; ++i)
        sum += e[i];
    e[127] = static_cast<std::uint8_t>(256 - sum % 256);
    return e;
}

inline std::string hex(const std::vector<std::uint8_t>& bytes)
{
    std::string text;
    char b[3];
    for (std::uint8_t v : bytes) {
        std::snprintf(b, sizeof b, "%02x", v);
        text += b;
    }
    return text;
}

inline std::vector<std::uint8_t> unhex(const std::string& text)
{
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    return bytes;
}

// One display of a world file; extra members are set as given (e.g. a
// "registry" patch, whose nulls remove entries).
inline nlohmann::json worldDisplay(std::uint32_t id, const EdidFields& f, int x, nlohmann::json extra = {})
{
    nlohmann::json d = {{"displayId", id},
                        {"connected", true},
                        {"main", x == 0},
                        {"bounds", {{"x", x}, {"y", 0}, {"width", 1920}, {"height", 1080}}},
                        {"edid", hex(makeEdid(f))},
                        {"name", f.name}};
    if (extra.is_object()) {
        for (auto it = extra.begin(); it != extra.end(); ++it)
            d[it.key()] = it.value();
    }
    return d;
}

// A world display's monitor without one VCP code: no value, and the code
// (with its value list) gone from the capability string, as a monitor that
// lacks the control reports it.
inline void removeVcp(nlohmann::json& display, const std::string& code)
{
    display["vcp"].erase(code);
    if (!display.contains("capabilities"))
        return;
    const std::string caps = display["capabilities"].get<std::string>();
    const std::size_t open = caps.find("vcp(");
    if (open == std::string::npos)
        return;
    // A code's value list is the only bracket inside "vcp(...)"; the first
    // ')' between codes closes the list of codes.
    std::string out = caps.substr(0, open + 4);
    std::size_t i = open + 4;
    while (i < caps.size() && caps[i] != ')') {
        const std::size_t tokenEnd = caps.find_first_of(" ()", i);
        if (caps.compare(i, tokenEnd - i, code) == 0 && tokenEnd - i == code.size()) {
            i = tokenEnd;
            if (caps[i] == '(')
                i = caps.find(')', i) + 1;
            if (caps[i] == ' ')
                ++i;
            continue;
        }
        std::size_t next = tokenEnd;
        if (caps[next] == '(')
            next = caps.find(')', next) + 1;
        if (caps[next] == ' ')
            ++next;
        out += caps.substr(i, next - i);
        i = next;
    }
    if (!out.empty() && out.back() == ' ')
        out.pop_back();
    display["capabilities"] = out + caps.substr(i);
}

inline std::string worldText(const std::string& road, const std::vector<nlohmann::json>& displays)
{
    nlohmann::json world = {{"road", road}};
    world["displays"] = displays;
    return world.dump();
}

}  // namespace dmrtest
