// JSON forms of the world's data on the daemon wire, and checked readers
// for the members of a message: a reader answers false for a missing member,
// a wrong type or a value out of range, never throws.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/SimTypes.h"
#include "sim/WindowServerAccess.h"
#include "sim/usb/UsbDeviceTable.h"

namespace dmrsim {

class WireCodec {
public:
    static nlohmann::json encode(const DisplaySnapshot& display);
    static nlohmann::json encode(const SerialPort& port);
    static nlohmann::json encode(const VcpValue& value);
    static nlohmann::json encode(const Fault& fault);
    static nlohmann::json encode(const Change& change);
    static nlohmann::json encode(const Bounds& bounds);
    static nlohmann::json encode(const UsbDeviceRecord& device);
    static nlohmann::json encode(const SimRect& rect);
    static nlohmann::json encode(const SimApplication& application);
    static nlohmann::json encode(const SimWindow& window);
    static nlohmann::json encode(const SimScreen& screen);
    static nlohmann::json encode(const SimWindowEvent& event);
    static nlohmann::json encode(const UsbVolumeRecord& volume);

    static bool decode(const nlohmann::json& in, DisplaySnapshot* out);
    static bool decode(const nlohmann::json& in, SerialPort* out);
    static bool decode(const nlohmann::json& in, VcpValue* out);
    static bool decode(const nlohmann::json& in, Fault* out);
    static bool decode(const nlohmann::json& in, Change* out);
    static bool decode(const nlohmann::json& in, Bounds* out);
    static bool decode(const nlohmann::json& in, UsbDeviceRecord* out);
    static bool decode(const nlohmann::json& in, SimRect* out);
    static bool decode(const nlohmann::json& in, SimApplication* out);
    static bool decode(const nlohmann::json& in, SimWindow* out);
    static bool decode(const nlohmann::json& in, SimScreen* out);
    static bool decode(const nlohmann::json& in, SimWindowEvent* out);
    static bool decode(const nlohmann::json& in, UsbVolumeRecord* out);

    static bool getInt(const nlohmann::json& object, const char* key, std::int64_t low, std::int64_t high,
                       std::int64_t* out);
    // A finite number within [low, high].
    static bool getDouble(const nlohmann::json& object, const char* key, double low, double high, double* out);
    static bool getBool(const nlohmann::json& object, const char* key, bool* out);
    static bool getString(const nlohmann::json& object, const char* key, std::string* out);
    // Hex text of at most maxBytes bytes.
    static bool getBytes(const nlohmann::json& object, const char* key, std::size_t maxBytes,
                         std::vector<std::uint8_t>* out);
};

}  // namespace dmrsim
