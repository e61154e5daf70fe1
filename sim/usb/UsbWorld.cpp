/*
 * Builds the virtual USB devices described by one section of a world file and puts them on a bus.
 * The whole list is built first, one makeDevice call per entry, and plugged only afterwards, so a
 * faulty entry leaves the bus untouched. The small readers fetch optional values with a default
 * and a range check and report faults by throwing; load catches the exception and turns it into
 * its error text. Chips are also wired to each other here, so that a firmware restart or an
 * installed file changes the version a DDC/CI port reports; those listeners hold weak pointers and
 * keep no chip alive.
 */
#include "sim/usb/UsbWorld.h"

#include <optional>
#include <stdexcept>
#include <vector>

#include "sim/usb/FirmwareImageVersion.h"
#include "sim/usb/VirtualDdcScaler.h"
#include "sim/usb/VirtualMStarScaler.h"
#include "sim/usb/VirtualNxpBridge.h"
#include "sim/usb/VirtualRealtekHidBridge.h"
#include "sim/usb/VirtualRealtekHub.h"
#include "sim/usb/VirtualRealtekScaler.h"
#include "sim/usb/VirtualRts545x.h"
#include "sim/usb/VirtualTitanRidge.h"
#include "sim/usb/VirtualTps6598x.h"
#include "sim/usb/VirtualUsbStorage.h"

namespace dmrsim {
namespace {

using nlohmann::json;

// A missing key gives `fallback` as it is, without a check against `max`. A present value has to
// be an unsigned JSON number or a string that is a number to its last character, and `max` itself
// is still accepted.
std::uint64_t number(const json& device, const char* key, std::uint64_t fallback, std::uint64_t max)
{
    if (!device.contains(key))
        return fallback;
    const json& v = device.at(key);
    std::uint64_t n = 0;
    // is_number_integer is also true for unsigned numbers, so this test has to come first. The
    // next branch is left with the signed ones, which in a parsed file are the negative values.
    if (v.is_number_unsigned()) {
        n = v.get<std::uint64_t>();
    } else if (v.is_number_integer()) {
        throw std::runtime_error(std::string("\"") + key + "\" is out of range");
    } else if (v.is_string()) {
        const std::string text = v.get<std::string>();
        std::size_t used = 0;
        try {
            // Base 0 takes the base from the prefix: "0x20" and "32" both give 32, while "020" is
            // read as octal and gives 16.
            n = std::stoull(text, &used, 0);
        } catch (const std::exception&) {
            // Text without a number and text too large for 64 bits both throw; a zero here sends
            // both to the error below.
            used = 0;
        }
        // `used` is where the conversion stopped. For "12ab" it is 2 of 4 characters, so the text
        // is refused instead of being read as 12.
        if (used == 0 || used != text.size())
            throw std::runtime_error(std::string("\"") + key + "\" is not a number");
    } else {
        throw std::runtime_error(std::string("\"") + key + "\" is not a number");
    }
    if (n > max)
        throw std::runtime_error(std::string("\"") + key + "\" is out of range");
    return n;
}

// The names match exactly and in lower case only. A value that is not a string ends in the same
// exception as an unknown name.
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

// A missing key means false, and a present one has to be a real boolean: 1 or "true" throws. A
// caller whose default is true must test for the key itself, as the "ready" setting does.
bool flag(const json& device, const char* key)
{
    if (!device.contains(key))
        return false;
    if (!device.at(key).is_boolean())
        throw std::runtime_error(std::string("\"") + key + "\" is not true or false");
    return device.at(key).get<bool>();
}

// Attaches the chips that each bridge kind can carry. This has to run before
// reportRealtekScalerVersion, which looks up both the Realtek scaler and the DDC/CI port on the
// bus.
void attachI2c(const json& device, I2cBus& bus, const UsbWorld::DdcLink& ddc)
{
    if (device.contains("scaler")) {
        const json& s = device.at("scaler");
        if (!s.is_object())
            throw std::runtime_error("\"scaler\" is not an object");
        VirtualRealtekScaler::Config config;
        // The config's own default is passed as the fallback, so a missing key leaves the field as
        // the chip's model defines it. The limit is 16 MiB, 16777216 bytes.
        config.flashSize = number(s, "flashSize", config.flashSize, 16u * 1024 * 1024);
        config.busyReads = static_cast<int>(number(s, "busyReads", static_cast<std::uint64_t>(config.busyReads), 1000));
        bus.attach(VirtualRealtekScaler::kAddress, makeRealtekScaler(config));
    }
    if (device.contains("ddcDisplay")) {
        const auto display = static_cast<std::uint32_t>(number(device, "ddcDisplay", 0, 0xFFFFFFFFu));
        // A world without a link is treated like a link that finds no monitor: the entry asked for
        // a display, so the load fails rather than leaving the address empty.
        auto port = ddc ? ddc(display) : nullptr;
        if (!port)
            throw std::runtime_error("\"ddcDisplay\" names no monitor of this world");
        // VirtualDdcScaler::kAddress is this same address, which is how reportRealtekScalerVersion
        // finds a world's monitor as well.
        bus.attach(dmr::ddcci::kDisplayBusAddress, std::move(port));
    }
}

// Callers test for the key first, since at() throws its own, less readable message for a missing
// one. The result refers into `device` and lives only as long as that JSON does.
const json& object(const json& device, const char* key)
{
    const json& v = device.at(key);
    if (!v.is_object())
        throw std::runtime_error(std::string("\"") + key + "\" is not an object");
    return v;
}

// Numbers are refused, not converted: a version has to be written as "4.05" with quotes, because
// the bare number 4.05 is no text.
std::string text(const json& device, const char* key, const std::string& fallback)
{
    if (!device.contains(key))
        return fallback;
    if (!device.at(key).is_string())
        throw std::runtime_error(std::string("\"") + key + "\" is not a text");
    return device.at(key).get<std::string>();
}

// The monitor's drive, told of the scaler's mode switches.
std::shared_ptr<VirtualUsbStorage> makeStorage(const json& device, const std::shared_ptr<VirtualDdcScaler>& scaler)
{
    const json& s = object(device, "usbStorage");
    if (!scaler)
        throw std::runtime_error("\"usbStorage\" needs a \"ddcScaler\" to switch it on");
    VirtualUsbStorage::Config c;
    c.productId = static_cast<std::uint16_t>(number(s, "productId", c.productId, 0xFFFF));
    c.locationId = static_cast<std::uint32_t>(number(s, "location", c.locationId, 0xFFFFFFFFu));
    c.capacity = number(s, "capacity", c.capacity, 1ull << 40);
    c.modeValue = static_cast<std::uint16_t>(number(s, "modeValue", c.modeValue, 0xFFFF));
    auto storage = std::make_shared<VirtualUsbStorage>(c);
    // The scaler's listener refers to the drive and the drive's listener refers to the scaler.
    // Strong pointers in both directions would form a cycle that never frees either of them.
    std::weak_ptr<VirtualUsbStorage> weak = storage;
    scaler->setSetListener([weak](std::uint8_t code, std::uint16_t value) {
        if (auto drive = weak.lock())
            drive->screenLockSet(code, value);
    });
    // The monitor installs what was delivered: the USB scaler reports its
    // version as the scaler's, the vision board as its sub-chip answer.
    std::weak_ptr<VirtualDdcScaler> port = scaler;
    // Decided once, from the product ID after the world file's value has been applied, and then
    // copied into the listener.
    const bool visionBoard = c.productId == 0x9C27;
    storage->setInstallListener([port, visionBoard](const std::string& version) {
        auto ddc = port.lock();
        if (!ddc)
            return;
        if (!visionBoard) {
            // A version that yields no code leaves the reported 0xC9 value as it was.
            if (const std::optional<std::uint16_t> code = imageversion::versionCode(version))
                ddc->setVcp(0xC9, 0xFFFF, *code);
        } else if (const std::optional<std::vector<std::uint8_t>> fields = imageversion::decimalFields(version, 2)) {
            // The two fields become the first two answer bytes: fields 1 and 7 give 01 07 followed
            // by six zeros.
            ddc->setSubChip(8, {(*fields)[0], (*fields)[1], 0, 0, 0, 0, 0, 0});
        }
    });
    return storage;
}

// The chips behind the NXP bridge that the firmware engine flashes; the
// monitor's drive, when it has one, joins `extra`.
void attachNxpChips(const json& device, I2cBus& bus, std::vector<std::shared_ptr<VirtualUsbDevice>>& extra)
{
    // Stays null without a "ddcScaler" entry. makeStorage then refuses a drive, and the MStar
    // restart listener finds no port and drops its report.
    std::shared_ptr<VirtualDdcScaler> scaler;
    if (device.contains("ddcScaler")) {
        const json& s = object(device, "ddcScaler");
        scaler = std::make_shared<VirtualDdcScaler>();
        // Replaces what the constructor stored. The fallbacks for 0xC9 and 0xCF repeat the
        // constructor's values, so leaving the keys out changes nothing.
        scaler->setVcp(0xC9, 0xFFFF, static_cast<std::uint16_t>(number(s, "version", 0x0305, 0xFFFF)));
        scaler->setVcp(0xCF, 0xFFFF, static_cast<std::uint16_t>(number(s, "resourceVersion", 0x0102, 0xFFFF)));
        scaler->setVcp(0xEF, 0xFF, static_cast<std::uint16_t>(number(s, "monitorId", 0, 0xFFFF)));
        scaler->setVcp(0xA1, 0xFFFF, static_cast<std::uint16_t>(number(s, "extendedId", 0, 0xFFFF)));
        // The upper limit equals the maximum the feature itself reports; zero is accepted too.
        scaler->setVcp(0xFB, 2, static_cast<std::uint16_t>(number(s, "ispArea", 1, 2)));
        scaler->setVcp(0x50, 2, static_cast<std::uint16_t>(number(s, "resourceArea", 1, 2)));
        bus.attach(VirtualDdcScaler::kAddress, scaler);
    }
    if (device.contains("tiPd")) {
        const json& s = object(device, "tiPd");
        VirtualTps6598x::Config c;
        c.bootFlagsA = static_cast<std::uint8_t>(number(s, "bootFlagsA", c.bootFlagsA, 0xFF));
        c.bootFlagsB = static_cast<std::uint8_t>(number(s, "bootFlagsB", c.bootFlagsB, 0xFF));
        bus.attach(VirtualTps6598x::kAddress, std::make_shared<VirtualTps6598x>(c));
    }
    if (device.contains("realtekPd")) {
        const json& s = object(device, "realtekPd");
        VirtualRts545x::Config c;
        c.units8k = static_cast<std::uint8_t>(number(s, "units8k", c.units8k, 0xFF));
        // flag gives false for a missing key, so the missing case is tested first to make a ready
        // chip the default.
        c.ready = !s.contains("ready") || flag(s, "ready");
        bus.attach(VirtualRts545x::kAddress, std::make_shared<VirtualRts545x>(c));
    }
    if (device.contains("mstarScaler")) {
        const json& s = object(device, "mstarScaler");
        VirtualMStarScaler::Config c;
        c.flashSize = static_cast<std::size_t>(number(s, "flashSize", c.flashSize, 64u * 1024 * 1024));
        if (s.contains("codeBanks")) {
            const json& banks = object(s, "codeBanks");
            // Banks are given in blocks of 64 KiB, which the scaler model shifts left by 16:
            // "bank2": "0x80" starts at flash address 0x800000. Keys left out keep the defaults of
            // CodeBanks.
            VirtualMStarScaler::Config::CodeBanks b;
            b.firstBlock[0] = static_cast<std::uint32_t>(number(banks, "bank1", b.firstBlock[0], 0xFF));
            b.firstBlock[1] = static_cast<std::uint32_t>(number(banks, "bank2", b.firstBlock[1], 0xFF));
            b.blocks = static_cast<std::uint32_t>(number(banks, "blocks", b.blocks, 0xFF));
            c.codeBanks = b;
        }
        auto mstar = makeMStarScaler(c);
        // The three ports created by attach each hold the chip strongly, so it outlives the local
        // pointer.
        mstar->attach(bus);
        // The scaler's DDC/CI port reports the versions of the firmware the
        // chips restarted from.
        std::weak_ptr<VirtualDdcScaler> ddcPort = scaler;
        mstar->setRestartListener([ddcPort](const VirtualMStarScaler::Restart& restart) {
            const auto port = ddcPort.lock();
            if (!port)
                return;
            // The version and the sub-chip answers are independent. A restart may bring answers
            // without a version; 0xC9 then keeps its value while the answers are still stored.
            const std::optional<std::uint16_t> code = restart.version ? imageversion::versionCode(*restart.version)
                                                                      : std::nullopt;
            if (code)
                port->setVcp(0xC9, 0xFFFF, *code);
            for (const auto& [chip, answer] : restart.subChips)
                port->setSubChip(chip, answer);
        });
    }
    if (device.contains("titanRidge")) {
        const json& s = object(device, "titanRidge");
        bus.attach(VirtualTitanRidge::kAddress,
                   std::make_shared<VirtualTitanRidge>(static_cast<std::uint8_t>(number(s, "version", 0x20, 0xFF))));
    }
    // Has to follow the "ddcScaler" block, because the drive hooks its mode-switch listener into
    // that scaler.
    if (device.contains("usbStorage"))
        extra.push_back(makeStorage(device, scaler));
}

// The monitor's DDC/CI port (a virtual scaler port or the world's monitor)
// reports the version of the firmware the Realtek scaler restarted from.
void reportRealtekScalerVersion(I2cBus& bus)
{
    auto realtek = std::dynamic_pointer_cast<VirtualRealtekScaler>(bus.device(VirtualRealtekScaler::kAddress));
    if (!realtek)
        return;
    // The port is looked up once, at this moment, so a chip attached later would not be found.
    // That is why makeDevice calls this after its attach steps.
    std::weak_ptr<I2cDevice> port = bus.device(VirtualDdcScaler::kAddress);
    realtek->setRestartListener([port](const std::string& version) {
        const std::optional<std::uint16_t> code = imageversion::versionCode(version);
        const std::shared_ptr<I2cDevice> ddc = port.lock();
        if (!code || !ddc)
            return;
        // Two kinds of port can sit at this address, the model from "ddcScaler" and the relay to a
        // monitor of the world, and each takes the new version through a different call. Another
        // kind of device is left alone.
        if (auto scaler = std::dynamic_pointer_cast<VirtualDdcScaler>(ddc))
            scaler->setVcp(0xC9, 0xFFFF, *code);
        else if (auto monitor = std::dynamic_pointer_cast<RelayI2cDevice>(ddc))
            monitor->setMonitorVcp(0xC9, *code);
    });
}

// The device, and after it the devices it brings along (the monitor's drive).
std::shared_ptr<VirtualUsbDevice> makeDevice(const json& device, const UsbWorld::DdcLink& ddc,
                                             std::vector<std::shared_ptr<VirtualUsbDevice>>& extra)
{
    if (!device.is_object())
        throw std::runtime_error("not an object");
    // A missing or non-text kind matches none of the branches and gets the same message as an
    // unknown one.
    const std::string kind = device.contains("kind") && device.at("kind").is_string()
                                 ? device.at("kind").get<std::string>()
                                 : "";
    if (kind == "realtek-hub" || kind == "realtek-billboard") {
        VirtualRealtekHub::Config c;
        // A billboard is the hub model with another device class; its remaining keys are read
        // exactly like those of a hub.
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
        reportRealtekScalerVersion(hub->i2c());
        return hub;
    }
    if (kind == "realtek-hid-bridge") {
        VirtualRealtekHidBridge::Config c;
        c.productId = static_cast<std::uint16_t>(number(device, "productId", c.productId, 0xFFFF));
        c.locationId = static_cast<std::uint32_t>(number(device, "location", c.locationId, 0xFFFFFFFFu));
        c.firmwareVersion = static_cast<std::uint16_t>(number(device, "firmwareVersion", c.firmwareVersion, 0xFFFF));
        auto bridge = makeRealtekHidBridge(c);
        attachI2c(device, bridge->i2c(), ddc);
        reportRealtekScalerVersion(bridge->i2c());
        return bridge;
    }
    if (kind == "nxp-bridge") {
        VirtualNxpBridge::Config c;
        c.productId = static_cast<std::uint16_t>(number(device, "productId", c.productId, 0xFFFF));
        c.locationId = static_cast<std::uint32_t>(number(device, "location", c.locationId, 0xFFFFFFFFu));
        c.firmwareVersion = text(device, "firmwareVersion", c.firmwareVersion);
        auto bridge = makeNxpBridge(c);
        attachI2c(device, bridge->i2c(), ddc);
        // Comes before the version hook, since a "ddcScaler" attached here is the port that the
        // hook has to find.
        attachNxpChips(device, bridge->i2c(), extra);
        reportRealtekScalerVersion(bridge->i2c());
        return bridge;
    }
    throw std::runtime_error("\"kind\" is not realtek-hub, realtek-billboard, realtek-hid-bridge or nxp-bridge");
}

}  // namespace

// `error` may be null when the caller needs only the result. The message counts entries from zero:
// a first entry whose scaler is a number gives: usb: device 0: "scaler" is not an object.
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
            // A fresh list for each entry, appended right behind its owner. An nxp-bridge with a
            // drive thus takes two places in plug order, and the next entry moves back by one.
            std::vector<std::shared_ptr<VirtualUsbDevice>> extra;
            devices.push_back(makeDevice(list[i], ddc, extra));
            devices.insert(devices.end(), extra.begin(), extra.end());
        } catch (const std::exception& e) {
            if (error)
                *error = "usb: device " + std::to_string(i) + ": " + e.what();
            return false;
        }
    }
    for (auto& device : devices) {
        // The drive keeps off the bus until the monitor presents it.
        const bool present = !std::dynamic_pointer_cast<VirtualUsbStorage>(device);
        // The drive is plugged too and then taken off again, so it holds its place in plug order
        // from the start, before the monitor presents it.
        bus.plug(device);
        if (!present)
            device->unplug();
        // The bridge gets a plain pointer without ownership, so the bus has to outlive any use the
        // bridge makes of it.
        if (auto nxp = std::dynamic_pointer_cast<VirtualNxpBridge>(device))
            nxp->attachToBus(&bus);
    }
    return true;
}

}  // namespace dmrsim
