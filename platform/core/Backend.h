#pragma once

#include <string>

namespace dmr {

// Which hardware the suite talks to: the real devices of this machine or the
// virtual world. Decided once per process from DISMORA_BACKEND ("sim" or
// "linux"); without it, "linux" where the machine has an I2C adapter and a
// connected DRM connector, else "sim". Callers ask here and never branch on
// anything else.
class Backend {
public:
    enum class Kind { Linux, Sim };

    static Kind current();
    static bool isSim() { return current() == Kind::Sim; }
    // The backend that speaks DDC/CI to the monitors: current(), unless
    // DISMORA_DDC_BACKEND names one ("sim" or "linux"). A desktop rig runs the
    // Linux desktop's displays and windows with the virtual world's monitors
    // behind them, whose display IDs are the desktop's.
    static Kind ddc();
    static const char* name(Kind kind);

    // The rule behind current(), for a given setting and machine. An unknown
    // setting is ignored (and reported on standard error by current()).
    static Kind decide(const std::string& setting, bool devicesPresent, bool* settingValid = nullptr);

    // True when /dev (or devRoot) holds an i2c-N node and a DRM connector is connected.
    static bool devicesPresent(const std::string& devRoot = "/dev");
};

}  // namespace dmr
