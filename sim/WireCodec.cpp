/*
 * Turns the world's plain records into JSON objects and back. An encode overload builds an object
 * straight from the fields; the matching decode reads the same member names into locals through
 * the checked getters and narrows them to the record's types once the checks have passed. A decode
 * writes its result only after the last check, so a refused message leaves the caller's record as
 * it was. A member renamed in one direction has to be renamed in the other, or its value is lost.
 * Nothing is shared between calls, so they need no order and no lock.
 */
#include "sim/WireCodec.h"

#include <cmath>
#include <limits>

#include "sim/HexBytes.h"

namespace dmrsim {

using nlohmann::json;

namespace {

// Held in 64 bits because getInt compares as std::int64_t; 4294967295 would not fit a signed
// 32-bit limit.
constexpr std::int64_t kMaxU32 = 0xFFFFFFFFLL;
constexpr std::int64_t kMaxCoord = 1000000;
constexpr double kMaxPoint = 1e6;
// Window event kinds travel as their enum numbers, 0 for Created up to 7 for PointerUp. A kind
// added after PointerUp is refused by decode until this constant names it, and reordering the enum
// changes what the numbers on the wire mean.
constexpr int kLastWindowEvent = static_cast<int>(SimWindowEvent::Kind::PointerUp);

// An application whose policy is not spelled exactly like one of these is refused by decode; case
// matters.
const char* const kActivationPolicies[] = {"regular", "accessory", "prohibited"};

}  // namespace

json WireCodec::encode(const Bounds& b)
{
    return {{"x", b.x}, {"y", b.y}, {"width", b.width}, {"height", b.height}};
}

// The EDID goes out as hex text, since JSON has no type for raw bytes, and getBytes turns it back.
// The registry is nested as it stands.
json WireCodec::encode(const DisplaySnapshot& d)
{
    return {{"displayId", d.displayId},   {"connected", d.connected},
            {"main", d.main},             {"bounds", encode(d.bounds)},
            {"rotation", d.rotation},     {"mirrorOf", d.mirrorOf},
            {"edid", HexBytes::encode(d.edid)}, {"adapterId", d.adapterId},
            {"deviceType", d.deviceType}, {"name", d.name},
            {"registry", d.registry}};
}

json WireCodec::encode(const SerialPort& p)
{
    return {{"ttyDevice", p.ttyDevice}, {"calloutDevice", p.calloutDevice}, {"devicePath", p.devicePath},
            {"vendorId", p.vendorId},   {"productId", p.productId},         {"displayId", p.displayId}};
}

// Access goes out by name, so the wire does not depend on the order of the enum.
json WireCodec::encode(const VcpValue& v)
{
    return {{"current", v.current}, {"max", v.max}, {"access", vcpAccessName(v.access)}, {"setScale", v.setScale}};
}

json WireCodec::encode(const Fault& f)
{
    return {{"kind", faultKindName(f.kind)}, {"count", f.count}, {"value", f.value}};
}

json WireCodec::encode(const Change& c)
{
    return {{"kind", changeKindName(c.kind)}, {"displayId", c.displayId}, {"generation", c.generation}};
}

// The identity is flattened into the device's own object, and locationId is called location on the
// wire.
json WireCodec::encode(const UsbDeviceRecord& d)
{
    const UsbIdentity& id = d.identity;
    return {{"key", d.key},
            {"vendorId", id.vendorId},
            {"productId", id.productId},
            {"deviceClass", id.deviceClass},
            {"deviceSubClass", id.deviceSubClass},
            {"speed", static_cast<int>(id.speed)},
            {"location", id.locationId},
            {"hid", d.hid},
            {"usagePage", d.usagePage}};
}

bool WireCodec::decode(const json& in, UsbDeviceRecord* out)
{
    // These stay uninitialised until getInt fills them. That is sound because the chain of ||
    // returns at the first failure, so the casts below run only when every read has succeeded. The
    // other decoders rely on the same order.
    std::int64_t key, vendor, product, cls, subClass, speed, location, usagePage;
    UsbDeviceRecord d;
    if (!in.is_object() || !getInt(in, "key", 0, kMaxU32, &key) || !getInt(in, "vendorId", 0, 0xFFFF, &vendor) ||
        !getInt(in, "productId", 0, 0xFFFF, &product) || !getInt(in, "deviceClass", 0, 0xFF, &cls) ||
        !getInt(in, "deviceSubClass", 0, 0xFF, &subClass) || !getInt(in, "speed", 0, 3, &speed) ||
        !getInt(in, "location", 0, kMaxU32, &location) || !getBool(in, "hid", &d.hid) ||
        !getInt(in, "usagePage", 0, 0xFFFF, &usagePage))
        return false;
    // The ranges checked above keep these casts from changing a value: a vendorId of 65536 is
    // refused by the 0xFFFF limit instead of wrapping to 0.
    d.usagePage = static_cast<std::uint16_t>(usagePage);
    d.key = static_cast<std::size_t>(key);
    d.identity.vendorId = static_cast<std::uint16_t>(vendor);
    d.identity.productId = static_cast<std::uint16_t>(product);
    d.identity.deviceClass = static_cast<std::uint8_t>(cls);
    d.identity.deviceSubClass = static_cast<std::uint8_t>(subClass);
    d.identity.speed = static_cast<UsbSpeed>(speed);
    d.identity.locationId = static_cast<std::uint32_t>(location);
    *out = d;
    return true;
}

json WireCodec::encode(const UsbVolumeRecord& v)
{
    return {{"key", v.key},
            {"vendorId", v.vendorId},
            {"productId", v.productId},
            {"mountPoint", v.mountPoint},
            {"capacity", v.capacity},
            {"freeBytes", v.freeBytes}};
}

bool WireCodec::decode(const json& in, UsbVolumeRecord* out)
{
    // Sizes are read through getInt, which yields a signed 64-bit value, so the signed maximum is
    // the largest size accepted here although the fields are unsigned.
    constexpr std::int64_t kMaxSize = std::numeric_limits<std::int64_t>::max();
    std::int64_t key, vendor, product, capacity, freeBytes;
    UsbVolumeRecord v;
    if (!in.is_object() || !getInt(in, "key", 0, kMaxU32, &key) || !getInt(in, "vendorId", 0, 0xFFFF, &vendor) ||
        !getInt(in, "productId", 0, 0xFFFF, &product) || !getString(in, "mountPoint", &v.mountPoint) ||
        !getInt(in, "capacity", 0, kMaxSize, &capacity) || !getInt(in, "freeBytes", 0, kMaxSize, &freeBytes))
        return false;
    v.key = static_cast<std::size_t>(key);
    v.vendorId = static_cast<std::uint16_t>(vendor);
    v.productId = static_cast<std::uint16_t>(product);
    v.capacity = static_cast<std::uint64_t>(capacity);
    v.freeBytes = static_cast<std::uint64_t>(freeBytes);
    *out = std::move(v);
    return true;
}

// Takes whole numbers only, so an x of 10.5 is refused. Width and height may be zero or negative
// at this point; World::setBounds is where a size that is not positive is turned down.
bool WireCodec::decode(const json& in, Bounds* out)
{
    std::int64_t x, y, w, h;
    if (!in.is_object() || !getInt(in, "x", -kMaxCoord, kMaxCoord, &x) || !getInt(in, "y", -kMaxCoord, kMaxCoord, &y) ||
        !getInt(in, "width", -kMaxCoord, kMaxCoord, &w) || !getInt(in, "height", -kMaxCoord, kMaxCoord, &h))
        return false;
    *out = Bounds{static_cast<int>(x), static_cast<int>(y), static_cast<int>(w), static_cast<int>(h)};
    return true;
}

bool WireCodec::decode(const json& in, DisplaySnapshot* out)
{
    if (!in.is_object())
        return false;
    DisplaySnapshot d;
    std::int64_t id, rotation, mirror, adapter, type;
    // contains() has to come before the index: on a const json, indexing a missing key is
    // undefined rather than an error to catch. The nested decode fills the local d.bounds, so a
    // later failure still leaves out alone. Rotation is checked by range, so 45 passes here;
    // World::addDisplay is what insists on 0, 90, 180 or 270.
    if (!getInt(in, "displayId", 0, kMaxU32, &id) || !getBool(in, "connected", &d.connected) ||
        !getBool(in, "main", &d.main) || !in.contains("bounds") || !decode(in["bounds"], &d.bounds) ||
        !getInt(in, "rotation", 0, 270, &rotation) || !getInt(in, "mirrorOf", 0, kMaxU32, &mirror) ||
        !getBytes(in, "edid", kMaxEdidBytes, &d.edid) || !getInt(in, "adapterId", 0, 255, &adapter) ||
        !getInt(in, "deviceType", 0, 255, &type) || !getString(in, "name", &d.name))
        return false;
    d.displayId = static_cast<std::uint32_t>(id);
    d.rotation = static_cast<int>(rotation);
    d.mirrorOf = static_cast<std::uint32_t>(mirror);
    d.adapterId = static_cast<int>(adapter);
    d.deviceType = static_cast<int>(type);
    // The registry is optional: when it is missing or not an object, the display is still accepted
    // and keeps its default registry.
    auto registry = in.find("registry");
    if (registry != in.end() && registry->is_object())
        d.registry = *registry;
    *out = std::move(d);
    return true;
}

bool WireCodec::decode(const json& in, SerialPort* out)
{
    if (!in.is_object())
        return false;
    SerialPort p;
    std::int64_t id;
    // Vendor and product numbers go straight into the port, whose fields have getInt's 64-bit
    // type; displayId is narrower and passes through id.
    if (!getString(in, "ttyDevice", &p.ttyDevice) || !getString(in, "calloutDevice", &p.calloutDevice) ||
        !getString(in, "devicePath", &p.devicePath) || !getInt(in, "vendorId", 0, 0xFFFF, &p.vendorId) ||
        !getInt(in, "productId", 0, 0xFFFF, &p.productId) || !getInt(in, "displayId", 0, kMaxU32, &id))
        return false;
    p.displayId = static_cast<std::uint32_t>(id);
    *out = std::move(p);
    return true;
}

bool WireCodec::decode(const json& in, VcpValue* out)
{
    std::int64_t current, max, scale;
    std::string access;
    // The range of setScale starts at 1, so a scale of 0 is refused. current is not compared with
    // max.
    if (!in.is_object() || !getInt(in, "current", 0, 0xFFFF, &current) || !getInt(in, "max", 0, 0xFFFF, &max) ||
        !getString(in, "access", &access) || !getInt(in, "setScale", 1, 0xFFFF, &scale))
        return false;
    VcpValue v;
    v.current = static_cast<std::uint16_t>(current);
    v.max = static_cast<std::uint16_t>(max);
    v.setScale = static_cast<std::uint16_t>(scale);
    if (!vcpAccessFromName(access, &v.access))
        return false;
    *out = v;
    return true;
}

bool WireCodec::decode(const json& in, Fault* out)
{
    std::string kind;
    std::int64_t count, value;
    Fault f;
    // getInt checks one unbroken range, so the 0 inside it is ruled out separately: -1, 1 and 5
    // pass, 0 and -2 do not. World::addFault applies the same rule to count.
    if (!in.is_object() || !getString(in, "kind", &kind) || !faultKindFromName(kind, &f.kind) ||
        !getInt(in, "count", -1, std::numeric_limits<int>::max(), &count) || count == 0 ||
        !getInt(in, "value", 0, 60000, &value))
        return false;
    f.count = static_cast<int>(count);
    f.value = static_cast<int>(value);
    *out = f;
    return true;
}

bool WireCodec::decode(const json& in, Change* out)
{
    std::string kind;
    std::int64_t id, generation;
    Change c;
    // The upper limit of generation is the signed 64-bit maximum, because getInt cannot return
    // more, although the number is unsigned in the Change.
    if (!in.is_object() || !getString(in, "kind", &kind) || !changeKindFromName(kind, &c.kind) ||
        !getInt(in, "displayId", 0, kMaxU32, &id) ||
        !getInt(in, "generation", 0, std::numeric_limits<std::int64_t>::max(), &generation))
        return false;
    c.displayId = static_cast<std::uint32_t>(id);
    c.generation = static_cast<std::uint64_t>(generation);
    *out = c;
    return true;
}

json WireCodec::encode(const SimRect& r)
{
    return {{"x", r.x}, {"y", r.y}, {"width", r.width}, {"height", r.height}};
}

json WireCodec::encode(const SimApplication& a)
{
    return {{"pid", a.pid}, {"identifier", a.identifier}, {"activationPolicy", a.activationPolicy}};
}

json WireCodec::encode(const SimWindow& w)
{
    return {{"number", w.number},          {"pid", w.pid},
            {"title", w.title},            {"frame", encode(w.frame)},
            {"fullScreen", w.fullScreen},  {"minWidth", w.minWidth},
            {"minHeight", w.minHeight},    {"refusesFrames", w.refusesFrames},
            {"delaysFrames", w.delaysFrames}};
}

json WireCodec::encode(const SimScreen& s)
{
    return {{"displayId", s.displayId}, {"bounds", encode(s.bounds)}, {"visibleFrame", encode(s.visibleFrame)}};
}

json WireCodec::encode(const SimWindowEvent& e)
{
    return {{"kind", static_cast<int>(e.kind)}, {"window", e.window}, {"x", e.x}, {"y", e.y}};
}

// Unlike Bounds, this takes fractions, and it refuses a negative width or height. Zero must stay
// allowed, because the visibleFrame of an unplugged screen is four zeros.
bool WireCodec::decode(const json& in, SimRect* out)
{
    SimRect r;
    if (!in.is_object() || !getDouble(in, "x", -kMaxPoint, kMaxPoint, &r.x) ||
        !getDouble(in, "y", -kMaxPoint, kMaxPoint, &r.y) || !getDouble(in, "width", 0, kMaxPoint, &r.width) ||
        !getDouble(in, "height", 0, kMaxPoint, &r.height))
        return false;
    *out = r;
    return true;
}

bool WireCodec::decode(const json& in, SimApplication* out)
{
    SimApplication a;
    std::int64_t pid;
    // The pid is limited to what an int holds, so the cast further down cannot change it.
    if (!in.is_object() || !getInt(in, "pid", 0, std::numeric_limits<int>::max(), &pid) ||
        !getString(in, "identifier", &a.identifier) || !getString(in, "activationPolicy", &a.activationPolicy))
        return false;
    bool known = false;
    for (const char* policy : kActivationPolicies)
        known = known || a.activationPolicy == policy;
    if (!known)
        return false;
    a.pid = static_cast<int>(pid);
    *out = std::move(a);
    return true;
}

// A number or pid of 0 is accepted, matching the defaults of SimWindow. The frame follows the
// rules of SimRect, so a window with a negative width is refused as a whole.
bool WireCodec::decode(const json& in, SimWindow* out)
{
    SimWindow w;
    std::int64_t number, pid;
    if (!in.is_object() || !getInt(in, "number", 0, kMaxU32, &number) ||
        !getInt(in, "pid", 0, std::numeric_limits<int>::max(), &pid) || !getString(in, "title", &w.title) ||
        !in.contains("frame") || !decode(in["frame"], &w.frame) || !getBool(in, "fullScreen", &w.fullScreen) ||
        !getDouble(in, "minWidth", 0, kMaxPoint, &w.minWidth) ||
        !getDouble(in, "minHeight", 0, kMaxPoint, &w.minHeight) || !getBool(in, "refusesFrames", &w.refusesFrames) ||
        !getBool(in, "delaysFrames", &w.delaysFrames))
        return false;
    w.number = static_cast<std::uint32_t>(number);
    w.pid = static_cast<int>(pid);
    *out = std::move(w);
    return true;
}

bool WireCodec::decode(const json& in, SimScreen* out)
{
    SimScreen s;
    std::int64_t id;
    // Both rectangles are required: a screen with nothing visible sends an empty visibleFrame
    // rather than leaving it out.
    if (!in.is_object() || !getInt(in, "displayId", 0, kMaxU32, &id) || !in.contains("bounds") ||
        !decode(in["bounds"], &s.bounds) || !in.contains("visibleFrame") || !decode(in["visibleFrame"], &s.visibleFrame))
        return false;
    s.displayId = static_cast<std::uint32_t>(id);
    *out = s;
    return true;
}

bool WireCodec::decode(const json& in, SimWindowEvent* out)
{
    SimWindowEvent e;
    std::int64_t kind, window;
    // The kind is held within 0 to 7 before the cast, so e.kind is one of the named enumerators.
    if (!in.is_object() || !getInt(in, "kind", 0, kLastWindowEvent, &kind) ||
        !getInt(in, "window", 0, kMaxU32, &window) || !getDouble(in, "x", -kMaxPoint, kMaxPoint, &e.x) ||
        !getDouble(in, "y", -kMaxPoint, kMaxPoint, &e.y))
        return false;
    e.kind = static_cast<SimWindowEvent::Kind>(kind);
    e.window = static_cast<std::uint32_t>(window);
    *out = e;
    return true;
}

bool WireCodec::getDouble(const json& object, const char* key, double low, double high, double* out)
{
    // find() gives end() for a missing key and also when object is not a JSON object, so both
    // cases answer false.
    auto it = object.find(key);
    if (it == object.end() || !it->is_number())
        return false;
    const double v = it->get<double>();
    // NaN needs the isfinite test: both comparisons are false for it, so the range alone would let
    // it through.
    if (!std::isfinite(v) || v < low || v > high)
        return false;
    *out = v;
    return true;
}

// Takes integers only: 5.0 is held as a floating-point number and refused, while getDouble reads 5
// and 5.0 alike. Both limits are inclusive, and on failure out keeps its value.
bool WireCodec::getInt(const json& object, const char* key, std::int64_t low, std::int64_t high, std::int64_t* out)
{
    auto it = object.find(key);
    if (it == object.end() || !it->is_number_integer())
        return false;
    // The library can hold an integer as unsigned 64-bit. Read as signed, 18446744073709551615
    // would become -1 and pass a range that starts at -1, such as a fault's count, so values above
    // the signed maximum are refused first.
    if (it->is_number_unsigned()) {
        const std::uint64_t u = it->get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return false;
    }
    const std::int64_t v = it->get<std::int64_t>();
    if (v < low || v > high)
        return false;
    *out = v;
    return true;
}

bool WireCodec::getBool(const json& object, const char* key, bool* out)
{
    auto it = object.find(key);
    // JSON true and false count, the number 1 does not. Testing the type first also keeps get()
    // from throwing on a mismatch.
    if (it == object.end() || !it->is_boolean())
        return false;
    *out = it->get<bool>();
    return true;
}

bool WireCodec::getString(const json& object, const char* key, std::string* out)
{
    auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return false;
    *out = it->get<std::string>();
    return true;
}

bool WireCodec::getBytes(const json& object, const char* key, std::size_t maxBytes, std::vector<std::uint8_t>* out)
{
    std::string text;
    // Two hex digits make one byte, so a limit of 128 bytes allows 256 characters. The length is
    // tested before decoding, so overlong text is never converted. Whether the rest is valid hex
    // is for HexBytes::decode to answer.
    if (!getString(object, key, &text) || text.size() > maxBytes * 2)
        return false;
    return HexBytes::decode(text, out);
}

}  // namespace dmrsim
