// Plain data of the virtual world: result codes, display snapshots, VCP
// entries, faults, serial ports and change notices. Shared by the world,
// the DDC/CI responder, the access interface and the daemon protocol.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/protocol/DdcCi.h"

namespace dmrsim {

// Result codes of every operation of the virtual world. 0 is success.
enum Result : int {
    kOk = 0,
    kErrNoDisplay = 1,     // no display with that ID, or it is unplugged
    kErrNoDevice = 2,      // nothing answers at that I2C address (address NAK)
    kErrNoAnswer = 3,      // the device did not answer a read
    kErrBadArgument = 4,   // a value out of range or inconsistent with the world
    kErrBusy = 5,          // a try-lock found the bus held
    kErrIo = 6,            // the daemon connection failed
    kErrNotConnected = 7,  // no world installed and no daemon reachable
    kErrFull = 8,          // the world keeps no more of what was asked to be kept
};

// The road a machine is on: agents speak DDC/CI through the SDK, or the
// main application speaks it through the display's own I2C service.
enum class Road { Sdk, I2cService };

// Adapter ID of a display reached through the monitor's USB adapter.
constexpr int kUsbAdapterId = 9;
constexpr int kDeviceTypeBuiltIn = 1;

// 7-bit I2C addresses a virtual monitor answers at.
constexpr std::uint8_t kDdcAddress = dmr::ddcci::kDisplayBusAddress;
constexpr std::uint8_t kEdidAddress = 0x50;
constexpr std::uint8_t kEdidSegmentAddress = 0x30;
// The most EDID a display can show: every block the E-DDC segment pointer reaches.
constexpr std::size_t kMaxEdidBytes = 128 * 256;

struct Bounds {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const Bounds& o) const
    {
        return x == o.x && y == o.y && width == o.width && height == o.height;
    }
};

enum class VcpAccess { ReadWrite, ReadOnly, WriteOnly };

struct VcpValue {
    std::uint16_t current = 0;
    std::uint16_t max = 0;
    VcpAccess access = VcpAccess::ReadWrite;
    // A control that is written in coarser steps than it reads back keeps a
    // written value times this (the black stabilizer takes 0-20, reads 0-100).
    std::uint16_t setScale = 1;
};

// Faults a virtual monitor can be told to show. A fault with count N
// affects the next N transactions it applies to; count -1 is permanent.
//   NoAnswer            reads fail with kErrNoAnswer; with a non-zero value they
//                       succeed with nothing received (an all-zero buffer)
//   WriteNak            writes are not acknowledged (kErrNoDevice) and not acted on
//   BadChecksum         the reply's checksum byte is wrong
//   NullMessage         the reply is the null message 6E 80 BE
//   BadLength           the reply's length byte is `value` (checksum placed to match when it fits)
//   WrongOpcode         the reply's opcode byte (byte 2) is `value`
//   Delay               each read waits `value` ms first
//   EndlessCapabilities the capability string never ends: past its end it starts over
//   AdapterNak          the USB adapter refuses a request with a NAK packet (counted per request)
enum class FaultKind {
    NoAnswer,
    WriteNak,
    BadChecksum,
    NullMessage,
    BadLength,
    WrongOpcode,
    Delay,
    EndlessCapabilities,
    AdapterNak,
};

// What one monitor keeps pending at most.
constexpr std::size_t kMaxFaults = 64;

struct Fault {
    FaultKind kind = FaultKind::NoAnswer;
    int count = -1;
    int value = 0;
};

// One I2C transaction as the monitor saw it: the bytes written, or the
// bytes handed back by a read (as many as were received).
struct FrameRecord {
    bool write = false;
    std::uint8_t address = 0;
    std::vector<std::uint8_t> bytes;
    int result = kOk;
};

// What a virtual monitor knows about itself on the DDC/CI side.
struct MonitorModel {
    std::vector<std::uint8_t> edid;  // all blocks
    std::string capabilities;
    std::vector<std::pair<std::uint8_t, VcpValue>> vcp;  // VCP table in any order
    bool usbAdapter = false;  // reached through the monitor's USB adapter
    int latencyMs = 0;        // bus time of every transaction
    std::vector<Fault> faults;
};

// A display as the desktop side sees it.
struct DisplaySnapshot {
    std::uint32_t displayId = 0;
    bool connected = false;
    bool main = false;
    Bounds bounds;
    int rotation = 0;  // 0, 90, 180 or 270
    std::uint32_t mirrorOf = 0;  // 0: not mirroring
    std::vector<std::uint8_t> edid;  // all blocks
    int adapterId = 0;
    int deviceType = 0;
    std::string name;
    // Identity properties of the display service, by road:
    //   "displayInfo": {DisplayVendorID, DisplayProductID, DisplaySerialNumber,
    //                   DisplayProductName: {"en_US": name}}
    //   "DisplayAttributes": {"ProductAttributes": {ManufacturerID, ProductName,
    //                   ProductID, LegacyManufacturerID, SerialNumber}}
    // Derived from the EDID; a world file may change or remove any of them.
    nlohmann::json registry = nlohmann::json::object();
};

// A USB virtual serial port of a monitor.
struct SerialPort {
    std::string ttyDevice;      // "TIVCP341000000001": the TTY device name
    std::string calloutDevice;  // "/dev/cu.TIVCP341000000001"
    std::string devicePath;     // a path the SDK may open to see that the port is alive
    std::int64_t vendorId = 0;
    std::int64_t productId = 0;
    std::uint32_t displayId = 0;  // the display of the monitor behind the port
};

enum class ChangeKind {
    Plugged,
    Unplugged,
    MainChanged,
    MirrorChanged,
    Rotated,
    BoundsChanged,
    SettingsChanged,  // road or accessibility trust
};

struct Change {
    ChangeKind kind = ChangeKind::SettingsChanged;
    std::uint32_t displayId = 0;  // 0 for SettingsChanged
    std::uint64_t generation = 0;  // the world's generation after the change
};

const char* faultKindName(FaultKind kind);
bool faultKindFromName(const std::string& name, FaultKind* out);
const char* vcpAccessName(VcpAccess access);
bool vcpAccessFromName(const std::string& name, VcpAccess* out);
const char* roadName(Road road);
const char* changeKindName(ChangeKind kind);
bool changeKindFromName(const std::string& name, ChangeKind* out);

}  // namespace dmrsim
