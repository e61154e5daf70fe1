#pragma once

#include <cstdint>

// A USB virtual serial port.
struct VcomDeviceInfo {
    std::int64_t VCOMVendorID = 0;
    std::int64_t VCOMProductID = 0;
    char VCOMDeviceName[256] = {};
    char VCOMCalloutPath[256] = {};
};

// One node of the list that CVantoric::EnumerateAllVCOMDevices appends to.
struct VCOMList {
    VcomDeviceInfo info;
    VCOMList* pNext = nullptr;
};
