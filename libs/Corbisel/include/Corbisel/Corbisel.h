// Device-access contract: the COM-like interface through which the DDC/CI
// engine and the SDK reach a display's I2C channel. The order of the virtual
// operations is part of the contract and must not change.
//
// Objects are reference counted and released through their own Release
// operation; none of them is destroyed through a destructor. QueryInterface and
// GetActiveDisplay hand out a reference that the caller releases. GetDisplay,
// GetDisplayByIndex and GetDisplayInfo lend the pointer: it stays valid while
// the manager (or the display) that lent it holds the object, that is until
// UnInitialize, a re-enumeration that no longer finds the display, or the
// manager's last Release.
//
// Lock and Unlock make a display's bus exclusive across threads and processes;
// they are re-entrant on the thread that holds the bus, and Unlock from any
// other thread answers kErrNotLocked.
#pragma once

#include "util/protocol/DdcCi.h"

#include <cstdint>

namespace Corbisel {

using byte = std::uint8_t;

// QueryInterface ids.
enum : int {
    kDisplayManagerId = 0,
    kActiveDisplayId = 1,
    kActiveDisplayInfoId = 2,
};

// Adapter ID of a display reached through the monitor's USB adapter.
constexpr int kUsbAdapterId = 9;

// 7-bit I2C address of the DDC/CI channel (8-bit 0x6E) and of the EDID EEPROM.
constexpr byte kDdcCiAddress = dmr::ddcci::kDisplayBusAddress;
constexpr byte kEdidAddress = 0x50;

// Received length that marks an acknowledge packet of the USB adapter.
constexpr byte kAdapterAckLength = dmr::ddcci::kAckLength;

// Adapter ID of a display reached over its own I2C channel.
constexpr int kNativeAdapterId = 0;

// Device types: an external monitor, a built-in panel.
constexpr int kDeviceTypeExternal = 0;
constexpr int kDeviceTypeBuiltIn = 1;

// Result codes. 0 is success; the others sit in a range of their own so that
// they never collide with the engine's and the SDK's codes, which travel
// beside them unchanged.
enum : int {
    kResultOk = 0,
    kErrInvalidArgument = 0x0C000001,     // null pointer, zero length, 8-bit address
    kErrNoInterface = 0x0C000002,         // QueryInterface id other than 0, 1, 2
    kErrNotInitialized = 0x0C000003,      // manager missing or not initialised
    kErrNoDisplay = 0x0C000004,           // no such display, or no active display
    kErrBackendUnavailable = 0x0C000005,  // the devices or the virtual world cannot be reached
    kErrNoBus = 0x0C000006,               // the display has no DDC channel, or its device is missing
    kErrPermissionDenied = 0x0C000007,    // the I2C device may not be opened by this user
    kErrNoAcknowledge = 0x0C000008,       // nothing acknowledged the address (NAK)
    kErrNoReply = 0x0C000009,             // the device did not answer a read
    kErrBusIo = 0x0C00000A,               // any other transfer failure
    kErrBufferTooSmall = 0x0C00000B,      // output truncated; the full count is reported
    kErrNoEdid = 0x0C00000C,              // no 128-byte base block from sysfs or the EEPROM
    kErrNotLocked = 0x0C00000D,           // Unlock without a Lock held by this thread
};

class IDisplayInfo;

class IDisplay {
public:
    /* 0 */ virtual int Write(byte address, const byte* data, byte length, int flags) = 0;
    // *received: the bytes the bus delivered; behind the USB adapter 5 marks an
    // acknowledge packet.
    /* 1 */ virtual int Read(byte address, byte* buffer, byte length, int flags, byte* received) = 0;
    // *readLength: in, the bytes to read; out, the bytes received.
    /* 2 */ virtual int WriteRead(byte writeAddress, byte readAddress, const byte* data, byte* buffer,
                                  byte writeLength, byte* readLength, int flags) = 0;
    /* 3 */ virtual int Lock() = 0;
    /* 4 */ virtual int Unlock() = 0;
    /* 5 */ virtual IDisplayInfo* GetDisplayInfo() = 0;
    /* 6 */ virtual unsigned AddRef() = 0;
    /* 7 */ virtual unsigned Release() = 0;

protected:
    ~IDisplay() = default;
};

class IDisplayInfo {
public:
    /* 0 */ virtual int GetDisplayName(char* buffer, unsigned size) = 0;
    /* 1 */ virtual int GetEDID(byte* buffer) = 0;  // fills the 128-byte base block
    /* 2 */ virtual int GetDeviceType(int* type) = 0;
    /* 3 */ virtual int GetDisplayID(unsigned* id) = 0;
    /* 4 */ virtual int GetAdapterID(int* id) = 0;
    /* 5 */ virtual unsigned AddRef() = 0;
    /* 6 */ virtual unsigned Release() = 0;

protected:
    ~IDisplayInfo() = default;
};

class IDisplayManager {
public:
    // Enumerates the displays (usbMode: the monitors behind USB virtual serial
    // ports, known by port number) and makes displayId the active one when it
    // is there. Initialising again refreshes the list.
    /*  0 */ virtual int Initialize(unsigned displayId, bool usbMode) = 0;
    /*  1 */ virtual int EnumerateDisplayDevices(unsigned* count) = 0;
    /*  2 */ virtual int GetAdapterID(int* id) = 0;
    /*  3 */ virtual int GetDisplayIDs(unsigned* ids, unsigned capacity, unsigned* count) = 0;
    /*  4 */ virtual int GetBackendName(char* buffer, unsigned size) = 0;
    /*  5 */ virtual unsigned AddRef() = 0;
    /*  6 */ virtual IDisplay* GetDisplay(unsigned displayId) = 0;
    /*  7 */ virtual IDisplay* GetDisplayByIndex(unsigned index) = 0;
    /*  8 */ virtual int SetActiveDisplay(unsigned displayId) = 0;
    /*  9 */ virtual IDisplay* GetActiveDisplay() = 0;
    /* 10 */ virtual bool IsUSBMode() = 0;
    /* 11 */ virtual int UnInitialize() = 0;
    /* 12 */ virtual unsigned Release() = 0;

protected:
    ~IDisplayManager() = default;
};

}  // namespace Corbisel

// Returns 0 and one reference in *out on success.
extern "C" __attribute__((visibility("default"))) int QueryInterface(int id, void** out);
