#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace dmr {

// Global desktop coordinates, origin at the top-left corner of the main display.
struct DisplayBounds {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;

    bool operator==(const DisplayBounds& o) const
    {
        return x == o.x && y == o.y && width == o.width && height == o.height;
    }
    bool operator!=(const DisplayBounds& o) const { return !(*this == o); }
};

// One active display as the desktop sees it.
struct DisplayState {
    std::uint32_t id = 0;            // the display ID (DRM connector_id on Linux)
    std::string connector;           // "DP-1"
    DisplayBounds bounds;
    int rotation = 0;                // degrees clockwise: 0, 90, 180 or 270
    bool main = false;
    std::uint32_t mirrorOf = 0;      // the display whose picture this one shows, 0 none
    bool inMirrorSet = false;        // mirrors another display or is mirrored
    std::vector<std::uint8_t> edid;  // every block, empty when the display gives none
    // The identity numbers taken from the EDID: manufacturer word, product code
    // and serial number, each 0 when unknown.
    std::uint32_t vendorNumber = 0;
    std::uint32_t modelNumber = 0;
    std::uint32_t serialNumber = 0;
};

// Ordered property dictionary of a registry entry: integers, texts, data
// (binary) and nested dictionaries, in the order the entry lists them.
using PropertyDict = nlohmann::ordered_json;

// Registry class names of the entries that describe displays.
inline constexpr const char* kFramebufferClass = "IOFramebuffer";             // first road
inline constexpr const char* kFirstGenDisplayClass = "AppleCLCD2";            // second road
inline constexpr const char* kSecondGenDisplayClass = "IOMobileFramebufferShim";  // second road

// One display entry of the registry. On the first road (framebuffers) the
// properties are the display information dictionary; on the second road they
// are the service's own properties with "DisplayAttributes".
struct RegistryEntry {
    std::uint32_t handle = 0;  // small, nonzero, stable for as long as the entry exists
    std::string className;
    std::optional<PropertyDict> properties;  // none: the properties cannot be read
};

// Which of the two roads the machine takes: the first reads identity from the
// EDID and speaks DDC/CI through the SDK; the second reads identity from the
// display service's attributes and speaks DDC/CI through the display's I2C service.
enum class DisplayRoad { First = 1, Second = 2 };

// Display reconfiguration flags, with the values the callers test.
enum DisplayChangeFlags : std::uint32_t {
    kDisplayMovedFlag = 0x2,
    kDisplaySetMainFlag = 0x4,
    kDisplaySetModeFlag = 0x8,
    kDisplayAddFlag = 0x10,
    kDisplayRemoveFlag = 0x20,
    kDisplayMirrorFlag = 0x400,
    kDisplayUnMirrorFlag = 0x800,
};

}  // namespace dmr
