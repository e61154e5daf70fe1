#include "sim/usb/UsbWorld.h"

#include <stdexcept>
#include <vector>

#include "sim/usb/VirtualRealtekHidBridge.h"
#include "sim/usb/VirtualRealtekHub.h"
#include "sim/usb/VirtualRealtekScaler.h"

namespace dmrsim {
namespace {

using nlohmann::json;

std::uint64_t number(const json& device, const char* key, std::uint64_t fallback, std::uint64_t max)
{
    if (!device.contains(key))
        return fallback;
    const json& v = device.at(key);
    std::uint64_t n = 0;
    if (v.is_number_unsigned()) {
        n = v.get<std::uint64_t>();
    } else if (v.is_number_integer()) {
        throw std::runtime_error(std::string("\"") + key + "\" is out of range");
    } else if (v.is_string()) {
        const std::string text = v.get<std::string>();
        std::size_t used = 0;
        try {
            n = std::stoull(text, &used, 0);
        } catch (const std::exception&) {
            used = 0;
        }
        if (used == 0 || used != text.size())
            throw std::runtime_error(std::string("\"") + key + "\" is not a number");
    } else {
        throw std::runtime_error(std::string("\"") + key + "\" is not a number");
    }
    if (n > max)
        throw std::runtime_error(std::string("\"") + key + "\" is out of range");
    return n;
}

UsbSpeed speed(const json& device, UsbSpeed fallback)
{
    if (!device.contains("speed"))
        return fallback;
    const json& v = device.at("speed");
    const std::string name = v.is_string() ? v.get<std::string>() : "";
    if (name == "low")
        return UsbSpeed::Low;
    if (name == "full")
        return UsbSpeed::Full;
    if (name == "high")
        return UsbSpeed::High;
    if (name == "super")
        return UsbSpeed::Super;
    throw std::runtime_error("\"speed\" is not one of low, full, high, super");
}

bool flag(const json& device, const char* key)
{
    if (!device.contains(key))
        return false;
    if (!device.at(key).is_boolean())
        throw std::runtime_error(std::string("\"") + key + "\" is not true or false");
    return device.at(key).get<bool>();
}

void attachI2c(const json& device, I2cBus& bus, const UsbWorld::DdcLink& ddc)
{
    if (device.contains("scaler")) {
        const json& s = device.at("scaler");
        if (!s.is_object())
            throw std::runtime_error("\"scaler\" is not an object");
        VirtualRealtekScaler::Config config;
        config.flashSize = number(s, "flashSize", config.flashSize, 16u * 1024 * 1024);
        config.busyReads = static_cast<int>(number(s, "busyReads", static_cast<std::uint64_t>(config.busyReads), 1000));
        bus.attach(VirtualRealtekScaler::kAddress, makeRealtekScaler(config));
    }
    if (device.contains("ddcDisplay")) {
        const auto display = static_cast<std::uint32_t>(number(device, "ddcDisplay", 0, 0xFFFFFFFFu));
        auto port = ddc ? ddc(display) : nullptr;
        if (!port)
            throw std::runtime_error("\"ddcDisplay\" names no monitor of this world");
        bus.attach(0x37, std::move(port));
    }
}

std::shared_ptr<VirtualUsbDevice> makeDevice(const json& device, const UsbWorld::DdcLink& ddc)
{
    if (!device.is_object())
        throw std::runtime_error("not an object");
    const std::string kind = device.contains("kind") && device.at("kind").is_string()
                                 ? device.at("kind").get<std::string>()
                                 : "";
    if (kind == "realtek-hub" || kind == "realtek-billboard") {
        VirtualRealtekHub::Config c;
        if (kind == "realtek-billboard")
            c.deviceClass = 0x11;
        c.productId = static_cast<std::uint16_t>(number(device, "productId", c.productId, 0xFFFF));
        c.speed = speed(device, c.speed);
        c.locationId = static_cast<std::uint32_t>(number(device, "location", c.locationId, 0xFFFFFFFFu));
        c.firmwareVersion = static_cast<std::uint16_t>(number(device, "firmwareVersion", c.firmwareVersion, 0xFFFF));
        c.flashSize = number(device, "flashSize", c.flashSize, 16u * 1024 * 1024);
        c.resetMode = static_cast<std::uint8_t>(number(device, "resetMode", c.resetMode, 0xFF));
        c.romCode = flag(device, "romCode");
        auto hub = makeRealtekHub(c);
        attachI2c(device, hub->i2c(), ddc);
        return hub;
    }
    if (kind == "realtek-hid-bridge") {
        VirtualRealtekHidBridge::Config c;
        c.productId = static_cast<std::uint16_t>(number(device, "productId", c.productId, 0xFFFF));
        c.locationId = static_cast<std::uint32_t>(number(device, "location", c.locationId, 0xFFFFFFFFu));
        c.firmwareVersion = static_cast<std::uint16_t>(number(device, "firmwareVersion", c.firmwareVersion, 0xFFFF));
        auto bridge = makeRealtekHidBridge(c);
        attachI2c(device, bridge->i2c(), ddc);
        return bridge;
    }
    throw std::runtime_error("\"kind\" is not realtek-hub, realtek-billboard or realtek-hid-bridge");
}

}  // namespace

bool UsbWorld::load(const json& section, VirtualUsbBus& bus, const DdcLink& ddc, std::string* error)
{
    if (section.is_null())
        return true;
    if (!section.is_object() || (section.contains("devices") && !section.at("devices").is_array())) {
        if (error)
            *error = "usb: \"devices\" must be a list";
        return false;
    }
    if (!section.contains("devices"))
        return true;
    std::vector<std::shared_ptr<VirtualUsbDevice>> devices;
    const json& list = section.at("devices");
    for (std::size_t i = 0; i < list.size(); ++i) {
        try {
            devices.push_back(makeDevice(list[i], ddc));
        } catch (const std::exception& e) {
            if (error)
                *error = "usb: device " + std::to_string(i) + ": " + e.what();
            return false;
        }
    }
    for (auto& device : devices)
        bus.plug(device);
    return true;
}

}  // namespace dmrsim
