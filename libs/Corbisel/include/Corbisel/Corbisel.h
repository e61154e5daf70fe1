// Device-access contract: the COM-like interface through which the DDC/CI
// engine and the SDK reach a display's I2C channel. The order of the virtual
// operations is part of the contract and must not change.
//
// Objects are reference counted and released through their own Release
// operation; none of them is destroyed through a destructor.
#pragma once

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
constexpr byte kDdcCiAddress = 0x37;
constexpr byte kEdidAddress = 0x50;

// Received length that marks an acknowledge packet of the USB adapter.
constexpr byte kAdapterAckLength = 5;

// Device type of a built-in panel.
constexpr int kDeviceTypeBuiltIn = 1;

class IDisplayInfo;

class IDisplay {
public:
    /* 0 */ virtual int Write(byte address, const byte* data, byte length, int flags) = 0;
    /* 1 */ virtual int Read(byte address, byte* buffer, byte length, int flags, byte* received) = 0;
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
