// The session record behind one CVantoric: the device-access objects it
// holds, the engine reference, the EDID object, the display table and the
// USB virtual serial ports.
#pragma once

#include "UsbPortTable.h"

#include <Talvane/ITalvane.h>

#include <cstdint>
#include <vector>

namespace Corbisel {
class IDisplayInfo;
class IDisplayManager;
}  // namespace Corbisel

class CCalibration;
class CColorSetting;
class CEDID;
class CPreference;
class IParentInterface;

struct SVantoricInternals {
    SVantoricInternals() = default;
    // Forgets what it holds without releasing it: a client ends the session
    // with UnInitializeSDK before it destroys the object.
    ~SVantoricInternals();
    SVantoricInternals(const SVantoricInternals&) = delete;
    SVantoricInternals& operator=(const SVantoricInternals&) = delete;

    // Device-access binding for the display (usbMode: through the serial ports).
    std::uint32_t InitDisplayCorbisel(std::uint32_t displayId, bool usbMode);
    void UnInitDisplayCorbisel();
    // Takes the display information of the display now active (none when no
    // display is active).
    void refreshDisplayInfo();
    // Reads the platform's active displays into the main and other IDs.
    void GetMonitorsInfo(std::uint32_t& mainDisplayId, std::uint32_t& otherDisplayId);
    // "LAPTOP" for a built-in panel, else the EDID's product name.
    void GetModelName(CEDID& edid, char* out);

    std::uint32_t GetTalvane(ITalvane** out);
    void ReleaseTalvane();
    std::uint32_t IntializeTLWithNoCapabilityString();
    std::uint32_t IntializeTL();
    std::uint32_t IntializeTL(const std::uint32_t* opcodes, std::uint32_t count);
    void UnIntializeTL();
    bool IsQVMonitor(bool logLetters);
    void ClearInterfaces();

    std::uint32_t PerformUSBInitalization(std::uint32_t displayId);

    // Fills a display-table entry (and a model-name field) from a display's
    // information; false when its EDID could not be read.
    bool describeDisplay(Corbisel::IDisplayInfo* info, std::uint32_t displayId, vantoric::DisplayTableEntry& entry,
                         char* modelField);

    IParentInterface* m_pLastInterface = nullptr;
    Corbisel::IDisplayManager* m_pDisplayManager = nullptr;
    Corbisel::IDisplayInfo* m_pDisplayInfo = nullptr;
    ITalvane* m_pTalvane = nullptr;
    bool m_bInitialized = false;
    CEDID* m_pEDID = nullptr;
    bool m_bEngineReady = false;
    std::uint32_t m_unMainDisplayID = 0;
    std::uint32_t m_unOtherDisplayID = 0;
    std::uint32_t m_unActiveDisplayID = 0;
    char m_szMainModelName[15] = {};
    char m_szOtherModelName[15] = {};
    std::uint32_t m_unDisplayCount = 0;
    std::vector<SVCP> m_vecCapabilities;
    CCalibration* m_pCalibration = nullptr;
    CColorSetting* m_pColorSetting = nullptr;
    CPreference* m_pPreference = nullptr;
    vantoric::UsbPortTable m_Ports;
    vantoric::DisplayTableEntry m_arrDisplayTable[vantoric::UsbPortTable::kCapacity];

private:
    enum class EngineStart { NoCapabilityString, Full, Listed };
    std::uint32_t startEngine(EngineStart how, const std::uint32_t* opcodes, std::uint32_t count);
    // Binds one serial port's monitor in USB mode; which = 0 or 1.
    std::uint32_t bindPort(unsigned which);

    bool m_bUsbEngine = false;  // which engine singleton this session holds
};
