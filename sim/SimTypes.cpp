/*
 * Translates the enums of the virtual world to and from short text names. Each table is read in
 * both directions by the same two templates, so a name written out is read back as the same value.
 * The public functions only pick the table; the road is the exception, with a fixed choice and no
 * way back from text.
 */
#include "sim/SimTypes.h"

#include <utility>

namespace dmrsim {

namespace {

// A new kind needs a row here; the compiler doesn't report a missing one.
const std::pair<FaultKind, const char*> kFaultNames[] = {
    {FaultKind::NoAnswer, "noAnswer"},
    {FaultKind::WriteNak, "writeNak"},
    {FaultKind::BadChecksum, "badChecksum"},
    {FaultKind::NullMessage, "nullMessage"},
    {FaultKind::BadLength, "badLength"},
    {FaultKind::WrongOpcode, "wrongOpcode"},
    {FaultKind::Delay, "delay"},
    {FaultKind::EndlessCapabilities, "endlessCapabilities"},
    {FaultKind::AdapterNak, "adapterNak"},
};

const std::pair<VcpAccess, const char*> kAccessNames[] = {
    {VcpAccess::ReadWrite, "rw"},
    {VcpAccess::ReadOnly, "ro"},
    {VcpAccess::WriteOnly, "wo"},
};

const std::pair<ChangeKind, const char*> kChangeNames[] = {
    {ChangeKind::Plugged, "plugged"},
    {ChangeKind::Unplugged, "unplugged"},
    {ChangeKind::MainChanged, "mainChanged"},
    {ChangeKind::MirrorChanged, "mirrorChanged"},
    {ChangeKind::Rotated, "rotated"},
    {ChangeKind::BoundsChanged, "boundsChanged"},
    {ChangeKind::SettingsChanged, "settingsChanged"},
};

template <typename Kind, std::size_t N>
const char* nameOf(const std::pair<Kind, const char*> (&table)[N], Kind kind)
{
    for (const auto& [k, name] : table)
        if (k == kind)
            return name;
    // A kind without a row still yields a valid pointer, not null.
    return "";
}

// The match is exact and case-sensitive. On a miss `out` keeps its old value, so callers must
// check the result before using it.
template <typename Kind, std::size_t N>
bool kindOf(const std::pair<Kind, const char*> (&table)[N], const std::string& name, Kind* out)
{
    for (const auto& [k, n] : table) {
        if (name == n) {
            *out = k;
            return true;
        }
    }
    return false;
}

}  // namespace

const char* faultKindName(FaultKind kind)
{
    return nameOf(kFaultNames, kind);
}

bool faultKindFromName(const std::string& name, FaultKind* out)
{
    return kindOf(kFaultNames, name, out);
}

const char* vcpAccessName(VcpAccess access)
{
    return nameOf(kAccessNames, access);
}

bool vcpAccessFromName(const std::string& name, VcpAccess* out)
{
    return kindOf(kAccessNames, name, out);
}

const char* roadName(Road road)
{
    return road == Road::I2cService ? "i2c-service" : "sdk";
}

const char* changeKindName(ChangeKind kind)
{
    return nameOf(kChangeNames, kind);
}

bool changeKindFromName(const std::string& name, ChangeKind* out)
{
    return kindOf(kChangeNames, name, out);
}

}  // namespace dmrsim
