// Enumerations of the SDK's interface.
#pragma once

#include <cstdint>

// An MCCS VCP code; the SDK hands it to the engine unchanged.
enum T_E_OPCODE : std::uint32_t {};

// Interface IDs of CVantoric::GetInterface.
enum T_E_PARENTINTERFACEID : std::uint32_t {
    CALIBRATION_INTERFACE = 1,
    COLORSETTING_INTERFACE = 2,
    ASSET_INTERFACE = 4,
    FACTORYSETTING_INTERFACE = 6,
    PREFERENCE_INTERFACE = 9,
    SETUP_INTERFACE = 10,
    EDIDINFO_INTERFACE = 11,
};

// Stored by CVantoric::EnableAdditionalInterface; the SDK defines no values.
enum DeviceInterfaceEnum : std::int32_t {};
