/*
 * Turns the JSON text of a world file into a World, or into null and a message that names the
 * origin and the fault. load() reads the file and hands its text to parse(), which refuses bad
 * nesting, parses the JSON and lets build() fill a new World. The helpers throw BadWorld through
 * fail() at the first fault, and parse() turns that into the error text, so a half-built world is
 * dropped and not returned. build() adds the displays first, because the mirror checks, serial
 * ports and USB bridges look them up in the world.
 */
#include "sim/WorldFile.h"

#include <algorithm>
#include <limits>
#include <set>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>

#include "sim/EdidFacts.h"
#include "sim/HexBytes.h"
#include "sim/JsonNesting.h"
#include "sim/World.h"
#include "sim/usb/I2cBus.h"
#include "sim/usb/UsbWorld.h"
#include "util/InFile.h"

namespace dmrsim {

namespace {

using nlohmann::json;

// Thrown inside the loader only; parse() turns it into the error text.
struct BadWorld : std::runtime_error {
    using std::runtime_error::runtime_error;
};

constexpr std::uint8_t kReadOnlyCodes[] = {0x0B, 0x52, 0x73, 0xAA, 0xAC, 0xAE, 0xB2, 0xB6,
                                           0xB7, 0xC0, 0xC2, 0xC6, 0xC8, 0xC9, 0xCE, 0xEC};
constexpr std::uint8_t kWriteOnlyCodes[] = {0x01, 0x04, 0x05, 0x06, 0x08, 0x0A, 0x76,
                                            0x8B, 0xA2, 0xB0, 0xC7, 0xCF, 0xDE, 0xDF};

// Ends the load at the first fault. As it does not return, code after a failed check may rely on
// what was checked, as vcpCode() does when it takes bytes[0].
[[noreturn]] void fail(const std::string& where, const std::string& what)
{
    throw BadWorld(where + ": " + what);
}

// The pointer looks into `object` and must not outlive it. A key written as null counts as
// present, so the typed readers below refuse it instead of taking the fallback.
const json* member(const json& object, const char* key)
{
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

bool boolOr(const json& object, const char* key, bool fallback, const std::string& where)
{
    const json* v = member(object, key);
    if (!v)
        return fallback;
    if (!v->is_boolean())
        fail(where + "." + key, "expected true or false");
    return v->get<bool>();
}

// The fallback is returned without a range check. A value from the file is held to low..high, so
// callers may narrow it to the field's type without loss. `high` must stay below the int64
// maximum, because high + 1 has to fit.
std::int64_t intOr(const json& object, const char* key, std::int64_t fallback, std::int64_t low, std::int64_t high,
                   const std::string& where)
{
    const json* v = member(object, key);
    if (!v)
        return fallback;
    if (!v->is_number_integer())
        fail(where + "." + key, "expected a whole number");
    // The JSON library can hold unsigned 64-bit numbers, and one above the int64 maximum would
    // turn negative when read as signed. A fault count of 18446744073709551615 would become -1 and
    // pass as permanent; high + 1 makes the range check refuse it.
    const std::int64_t n = v->is_number_unsigned() && v->get<std::uint64_t>() > static_cast<std::uint64_t>(high)
                               ? high + 1
                               : v->get<std::int64_t>();
    if (n < low || n > high)
        fail(where + "." + key, "must be between " + std::to_string(low) + " and " + std::to_string(high));
    return n;
}

std::string stringOr(const json& object, const char* key, const std::string& fallback, const std::string& where)
{
    const json* v = member(object, key);
    if (!v)
        return fallback;
    if (!v->is_string())
        fail(where + "." + key, "expected a text");
    return v->get<std::string>();
}

// Takes the code with or without a prefix: "0x10" and "10" both give 0x10. Exactly two digits must
// be left once the prefix is off, so "0x1" and "010" are refused.
std::uint8_t vcpCode(const std::string& key, const std::string& where)
{
    std::string digits = key;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
        digits = digits.substr(2);
    std::vector<std::uint8_t> bytes;
    if (digits.size() != 2 || !HexBytes::decode(digits, &bytes))
        fail(where, "VCP code \"" + key + "\" is not a two-digit hexadecimal code");
    return bytes[0];
}

std::vector<std::pair<std::uint8_t, VcpValue>> parseVcp(const json& table, const std::string& where)
{
    if (!table.is_object())
        fail(where, "expected an object of VCP codes");
    std::vector<std::pair<std::uint8_t, VcpValue>> out;
    std::set<std::uint8_t> seen;
    for (const auto& [key, value] : table.items()) {
        const std::string at = where + "." + key;
        const std::uint8_t code = vcpCode(key, at);
        // A JSON object can hold "10" and "0x10" as separate keys although both name one code. The
        // set compares decoded codes, so the second spelling ends the load.
        if (!seen.insert(code).second)
            fail(at, "VCP code given twice");
        if (!value.is_object())
            fail(at, "expected {\"current\", \"max\", \"access\", \"setScale\"}");
        VcpValue v;
        v.current = static_cast<std::uint16_t>(intOr(value, "current", 0, 0, 0xFFFF, at));
        v.max = static_cast<std::uint16_t>(intOr(value, "max", 0, 0, 0xFFFF, at));
        v.setScale = static_cast<std::uint16_t>(intOr(value, "setScale", 1, 1, 0xFFFF, at));
        const std::string access = stringOr(value, "access", "", at);
        // Without an access in the file the code itself decides: 0x52 becomes read-only, while
        // 0x10 is in neither list and becomes read-write.
        if (access.empty())
            v.access = WorldFile::defaultAccess(code);
        else if (!vcpAccessFromName(access, &v.access))
            fail(at + ".access", "expected \"rw\", \"ro\" or \"wo\"");
        out.push_back({code, v});
    }
    return out;
}

std::vector<Fault> parseFaults(const json& list, const std::string& where)
{
    if (!list.is_array())
        fail(where, "expected a list of faults");
    if (list.size() > kMaxFaults)
        fail(where, "a monitor keeps at most " + std::to_string(kMaxFaults) + " faults");
    std::vector<Fault> out;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::string at = where + "[" + std::to_string(i) + "]";
        const json& f = list[i];
        if (!f.is_object())
            fail(at, "expected {\"kind\", \"count\", \"value\"}");
        Fault fault;
        const std::string kind = stringOr(f, "kind", "", at);
        if (!faultKindFromName(kind, &fault.kind))
            fail(at + ".kind", "unknown fault \"" + kind + "\"");
        // The range has to begin at -1, the mark of a permanent fault, so it lets 0 through as
        // well; the next check takes 0 out. A fault without a count is permanent.
        fault.count = static_cast<int>(intOr(f, "count", -1, -1, std::numeric_limits<int>::max(), at));
        if (fault.count == 0)
            fail(at + ".count", "must be -1 (permanent) or at least 1");
        fault.value = static_cast<int>(intOr(f, "value", 0, 0, 60000, at));
        out.push_back(fault);
    }
    return out;
}

// Each missing field takes its own default, so {"x": 1920} gives a 1920 by 1080 screen at 1920, 0.
// Width and height start at 1, which keeps screens without an area out of the world.
Bounds parseBounds(const json& b, const std::string& where)
{
    if (!b.is_object())
        fail(where, "expected {\"x\", \"y\", \"width\", \"height\"}");
    Bounds out;
    out.x = static_cast<int>(intOr(b, "x", 0, -100000, 100000, where));
    out.y = static_cast<int>(intOr(b, "y", 0, -100000, 100000, where));
    out.width = static_cast<int>(intOr(b, "width", 1920, 1, 100000, where));
    out.height = static_cast<int>(intOr(b, "height", 1080, 1, 100000, where));
    return out;
}

// Reads one display with its monitor and adds the pair to the world. `mains` collects the IDs of
// displays that are both plugged and marked main, so that build() can count them across the list;
// an unplugged display marked main does not count.
void parseDisplay(const json& d, const std::string& where, World* world, std::set<std::uint32_t>* mains)
{
    if (!d.is_object())
        fail(where, "expected an object");
    DisplaySnapshot display;
    MonitorModel monitor;
    // Needs its own check, because intOr() would hand back the fallback 0 unchecked, and 0 means
    // "no display" in mirrorOf and in a port's displayId.
    if (!member(d, "displayId"))
        fail(where, "displayId is missing");
    display.displayId = static_cast<std::uint32_t>(intOr(d, "displayId", 0, 1, 0xFFFFFFFF, where));
    display.connected = boolOr(d, "connected", true, where);
    display.main = boolOr(d, "main", false, where);
    if (const json* b = member(d, "bounds"))
        display.bounds = parseBounds(*b, where + ".bounds");
    else
        display.bounds = Bounds{0, 0, 1920, 1080};
    display.rotation = static_cast<int>(intOr(d, "rotation", 0, 0, 270, where));
    // The range alone would accept 45; 45 % 90 leaves 45, so it is refused and only the four
    // quarter turns remain.
    if (display.rotation % 90 != 0)
        fail(where + ".rotation", "must be 0, 90, 180 or 270");
    display.mirrorOf = static_cast<std::uint32_t>(intOr(d, "mirrorOf", 0, 0, 0xFFFFFFFF, where));
    // Only mirroring itself can be judged here. The source may stand later in the list, so build()
    // checks the rest once all displays are in.
    if (display.mirrorOf != 0 && display.mirrorOf == display.displayId)
        fail(where + ".mirrorOf", "a display cannot mirror itself");
    display.adapterId = static_cast<int>(intOr(d, "adapterId", 0, 0, 255, where));
    display.deviceType = static_cast<int>(intOr(d, "deviceType", 0, 0, 255, where));

    const std::string edidHex = stringOr(d, "edid", "", where);
    if (edidHex.empty())
        fail(where + ".edid", "is missing");
    if (!HexBytes::decode(edidHex, &display.edid))
        fail(where + ".edid", "is not a hexadecimal byte string");
    // An EDID is made of 128-byte blocks. A string of 200 bytes leaves a rest of 72 and is
    // refused.
    if (display.edid.size() < 128 || display.edid.size() % 128 != 0 || display.edid.size() > kMaxEdidBytes)
        fail(where + ".edid", "must be 128 bytes or a multiple of 128 up to " + std::to_string(kMaxEdidBytes) +
                                  ", not " + std::to_string(display.edid.size()));
    const EdidFacts facts(display.edid);
    if (!facts.valid())
        fail(where + ".edid", "does not start with the EDID header 00 FF FF FF FF FF FF 00");

    // The order matters: the name falls back to the one in the EDID, the registry is derived using
    // that final name, and the file's own registry entries are merged last so that they win.
    display.name = stringOr(d, "name", facts.monitorName(), where);
    display.registry = facts.registry(display.name);
    if (const json* r = member(d, "registry")) {
        if (!r->is_object())
            fail(where + ".registry", "expected an object");
        // null removes a property, as a display without it would show.
        display.registry.merge_patch(*r);
    }

    monitor.edid = display.edid;
    monitor.usbAdapter = display.adapterId == kUsbAdapterId;
    monitor.capabilities = stringOr(d, "capabilities", "", where);
    if (const json* v = member(d, "vcp"))
        monitor.vcp = parseVcp(*v, where + ".vcp");
    monitor.latencyMs = static_cast<int>(intOr(d, "latencyMs", 0, 0, 60000, where));
    if (const json* f = member(d, "faults"))
        monitor.faults = parseFaults(*f, where + ".faults");

    if (display.main && display.connected)
        mains->insert(display.displayId);
    // The ID is not 0 and the rotation is valid by now, so a used ID is the one refusal
    // addDisplay() has left, and the message can say so.
    if (world->addDisplay(display, monitor) != kOk)
        fail(where + ".displayId", "display ID " + std::to_string(display.displayId) + " is used twice");
}

// Needs the displays in the world already, since a port's displayId is looked up there. An ID of 0
// leaves the port without a display and skips the lookup.
std::vector<SerialPort> parsePorts(const json& list, const World& world, const std::string& where)
{
    if (!list.is_array())
        fail(where, "expected a list of serial ports");
    std::vector<SerialPort> out;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::string at = where + "[" + std::to_string(i) + "]";
        const json& p = list[i];
        if (!p.is_object())
            fail(at, "expected an object");
        SerialPort port;
        port.ttyDevice = stringOr(p, "ttyDevice", "", at);
        if (port.ttyDevice.empty() || port.ttyDevice.find('/') != std::string::npos)
            fail(at + ".ttyDevice", "must be a device name without \"/\"");
        // The defaults build on each other: with only ttyDevice "modem1" given, both paths become
        // "/dev/cu.modem1". A calloutDevice from the file also becomes the default devicePath.
        port.calloutDevice = stringOr(p, "calloutDevice", "/dev/cu." + port.ttyDevice, at);
        port.devicePath = stringOr(p, "devicePath", port.calloutDevice, at);
        port.vendorId = intOr(p, "vendorId", 0, 0, 0xFFFF, at);
        port.productId = intOr(p, "productId", 0, 0, 0xFFFF, at);
        port.displayId = static_cast<std::uint32_t>(intOr(p, "displayId", 0, 0, 0xFFFFFFFF, at));
        if (port.displayId != 0 && world.display(port.displayId, nullptr) != kOk)
            fail(at + ".displayId", "no display " + std::to_string(port.displayId) + " in this world");
        out.push_back(port);
    }
    return out;
}

// A bridge's DDC/CI port goes through the world's I2C, so that it follows the
// display's plugging like the display's own port does. The world owns the
// devices, so they hold it by plain pointer.
std::shared_ptr<I2cDevice> ddcPortOf(World* world, std::uint32_t displayId)
{
    if (world->display(displayId, nullptr) != kOk)
        return nullptr;
    // The relay keeps the display's ID, not its monitor, so each transfer asks the world afresh
    // and fails while the display is unplugged.
    return std::make_shared<RelayI2cDevice>(
        [world, displayId](const std::uint8_t* data, std::size_t length) {
            return world->i2cWrite(displayId, kDdcAddress, data, length) == kOk;
        },
        [world, displayId](std::uint8_t* out, std::size_t length) {
            std::size_t received = 0;
            return world->i2cRead(displayId, kDdcAddress, out, length, &received) == kOk;
        },
        [world, displayId](std::uint8_t code, std::uint16_t value) { world->setVcp(displayId, code, value); });
}

void plugUsb(const json& section, const std::shared_ptr<World>& world)
{
    VirtualUsbBus bus;
    std::string error;
    World* raw = world.get();
    // The callback looks displays up by ID while the section loads, so they must be in the world
    // before this call. Devices gather on a local bus first and reach the world only after the
    // whole section has loaded.
    if (!UsbWorld::load(section, bus, [raw](std::uint32_t id) { return ddcPortOf(raw, id); }, &error))
        throw BadWorld(error);
    for (auto& device : bus.devices())
        world->usb().plug(device);
}

std::shared_ptr<World> build(const json& doc)
{
    if (!doc.is_object())
        fail("top level", "expected an object");
    auto world = std::make_shared<World>();
    const std::string road = stringOr(doc, "road", "sdk", "top level");
    if (road == "sdk")
        world->setRoad(Road::Sdk);
    else if (road == "i2c-service")
        world->setRoad(Road::I2cService);
    else
        fail("road", "expected \"sdk\" or \"i2c-service\", not \"" + road + "\"");
    world->setAccessibilityTrusted(boolOr(doc, "accessibilityTrusted", true, "top level"));

    std::set<std::uint32_t> mains;
    if (const json* list = member(doc, "displays")) {
        if (!list->is_array())
            fail("displays", "expected a list");
        for (std::size_t i = 0; i < list->size(); ++i)
            parseDisplay((*list)[i], "displays[" + std::to_string(i) + "]", world.get(), &mains);
    }
    // Only plugged displays were counted. A world in which none is marked main passes this check.
    if (mains.size() > 1)
        fail("displays", "more than one plugged display is main");
    // Runs over a copy of the finished list, so a mirror may stand before its source in the file.
    for (const DisplaySnapshot& d : world->displays()) {
        if (d.mirrorOf == 0)
            continue;
        DisplaySnapshot source;
        const std::string at = "display " + std::to_string(d.displayId) + ".mirrorOf";
        if (world->display(d.mirrorOf, &source) != kOk)
            fail(at, "no display " + std::to_string(d.mirrorOf) + " in this world");
        // Mirroring goes one level deep. If 1 mirrors 2 and 2 mirrors 3, display 1 is refused; two
        // displays that mirror each other fail here too.
        if (source.mirrorOf != 0)
            fail(at, "a display mirrors another display that mirrors nothing");
        if (!d.connected || !source.connected)
            fail(at, "only plugged displays mirror");
    }
    if (const json* ports = member(doc, "serialPorts"))
        world->setSerialPorts(parsePorts(*ports, *world, "serialPorts"));
    if (const json* usb = member(doc, "usb"))
        plugUsb(*usb, world);
    // Keeps the whole document, including top-level keys that build() does not read or refuse, so
    // that section() can hand them to other modules.
    world->setSections(doc);
    return world;
}

}  // namespace

std::shared_ptr<World> WorldFile::load(const std::string& path, std::string* error)
{
    struct stat st{};
    // A folder can often be opened like a file and fails only on reading, so it is named here
    // first. When stat() itself fails, the open below reports the problem.
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        if (error)
            *error = path + ": is a folder, not a world file";
        return nullptr;
    }
    dmr::InFile in(path);
    if (!in) {
        if (error)
            *error = path + ": cannot open the world file";
        return nullptr;
    }
    std::ostringstream text;
    text << in.rdbuf();
    // Only a real read error counts here. An empty file is not one; its empty text goes on to
    // parse(), which refuses it.
    if (in.bad()) {
        if (error)
            *error = path + ": cannot read the world file";
        return nullptr;
    }
    return parse(text.str(), path, error);
}

std::shared_ptr<World> WorldFile::parse(const std::string& text, const std::string& origin, std::string* error)
{
    // Works on the raw text, before a json value exists, because copying a nested json value
    // recurses into its levels.
    const std::string deep = JsonNesting::refusal(text);
    if (!deep.empty()) {
        if (error)
            *error = origin + ": " + deep;
        return nullptr;
    }
    try {
        const json doc = json::parse(text);
        return build(doc);
    } catch (const json::parse_error& e) {
        // This handler has to stand before the one for std::exception, which would match as well
        // and lose the byte position.
        if (error)
            *error = origin + ": not valid JSON at byte " + std::to_string(e.byte);
    } catch (const BadWorld& e) {
        if (error)
            *error = origin + ": " + e.what();
    } catch (const std::exception& e) {
        // Takes what fail() did not raise, such as other exceptions of the JSON library, so that
        // callers still get null and a message.
        if (error)
            *error = origin + ": " + e.what();
    }
    return nullptr;
}

// Searches the read-only list, then the write-only one; a code in neither is read-write. The order
// within the lists does not matter. They share no code now, and one added to both would count as
// read-only.
VcpAccess WorldFile::defaultAccess(std::uint8_t code)
{
    if (std::find(std::begin(kReadOnlyCodes), std::end(kReadOnlyCodes), code) != std::end(kReadOnlyCodes))
        return VcpAccess::ReadOnly;
    if (std::find(std::begin(kWriteOnlyCodes), std::end(kWriteOnlyCodes), code) != std::end(kWriteOnlyCodes))
        return VcpAccess::WriteOnly;
    return VcpAccess::ReadWrite;
}

}  // namespace dmrsim
