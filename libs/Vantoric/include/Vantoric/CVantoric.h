// The monitor-control SDK: one session with one display. It binds the
// device-access library for the display, identifies the monitor from its
// EDID, starts the DDC/CI engine and offers VCP access, capability queries,
// parameter interfaces and the monitor's USB virtual serial port.
//
// Clients embed the object by value: the fields, their order and their widths
// are part of the library's interface. Call order: construct, one start-up,
// any use, UnInitializeSDK, destruct. Not thread-safe: one thread at a time.
#pragma once

#include <Talvane/ITalvane.h>
#include <Vantoric/IParentInterface.h>
#include <Vantoric/VantoricErrors.h>
#include <Vantoric/VantoricExport.h>
#include <Vantoric/VantoricTypes.h>
#include <Vantoric/VcomDeviceInfo.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Corbisel {
class IDisplay;
}

struct SVantoricInternals;

// The adapter type that the device manager reported at the last engine
// choice (9: the display is behind the monitor's USB adapter).
extern VANTORIC_EXPORT std::int32_t g_enAdapterID;

class VANTORIC_EXPORT CVantoric {
public:
    CVantoric();
    ~CVantoric();
    CVantoric(const CVantoric&) = delete;
    CVantoric& operator=(const CVantoric&) = delete;

    // Start-ups. applicationName is used only in a log line. A second
    // start-up without UnInitializeSDK between answers 29.
    // The agent's: the engine is opened without reading the capability string.
    std::uint32_t InitializeDDCCIStack(const wchar_t* applicationName, std::uint32_t displayId);
    // Reads the capability string; binds a second display when there is one and
    // may take the USB virtual serial path.
    std::uint32_t InitializeSDK(const wchar_t* applicationName, std::uint32_t displayId, bool enableUSB);
    std::uint32_t InitializeSDK(const wchar_t* applicationName, std::uint32_t displayId, const std::uint32_t* opcodes,
                                std::int32_t count, bool enableUSB);
    std::uint32_t ReInitialize(const wchar_t* applicationName, std::uint32_t displayId);
    // Ends the session; both arguments are ignored.
    std::uint32_t UnInitializeSDK(const wchar_t* applicationName, std::uint32_t displayId);

    bool IsQVMonitor();
    bool IsDDCCIMonitor();

    std::uint32_t SetActiveDisplay(const wchar_t* name, std::uint32_t displayId);
    std::uint32_t GetActiveDisplay(std::uint16_t& active);
    void GetMonitorsInfo(std::uint32_t& mainDisplayId, std::uint32_t& otherDisplayId);
    std::uint32_t GetDisplayCount();
    std::uint32_t EnableAdditionalInterface(DeviceInterfaceEnum value);
    void GetCapabilityVector();

    std::uint32_t GetProperty(T_E_OPCODE opcode, std::uint16_t& current, std::uint16_t& maximum, bool checkSupported);
    std::uint32_t SetProperty(T_E_OPCODE opcode, std::uint16_t value, bool checkSupported);
    bool IsSupported(T_E_OPCODE opcode);
    std::uint32_t GetMax(std::uint8_t opcode, std::uint16_t& maximum);
    std::uint32_t GetCurrent(std::uint8_t opcode, std::uint16_t& current);
    std::uint32_t GetSupportedValues(std::uint8_t opcode, bool& isContinuous, std::uint16_t* values,
                                     std::uint16_t capacity, std::uint16_t& count);
    std::uint32_t GetInputSourceType(std::uint8_t& type);
    // Copies the capability string's type value, cut to size - 1 characters.
    std::uint32_t GetMonitorTechType(char* text, std::size_t size);
    std::uint32_t SendLUTTable(void* table, std::uint64_t size, std::uint16_t kind);
    std::uint32_t OnHeartBeat();
    bool IsSettingsModified();
    void ResetDirtyFlag();

    bool IsAutoPivotSupported();
    bool IsFineWindowSupported();
    bool IsEzZoomingSupported();
    bool IsEyeFineWindowSupported();
    bool IsDualWebModeSupported();
    bool IsImageBoosterSupported();
    bool IsDualMonSupported();
    bool IsAutoBrightSupported();
    bool IsPowerLampSupported();

    // A parameter object for the interface ID; 0 and null for an ID without one.
    std::uint32_t GetInterface(IParentInterface** out, T_E_PARENTINTERFACEID id);

    bool IsSupportedUSBCommunication(Corbisel::IDisplay* display);
    void EnumerateAllVCOMDevices(VCOMList* head);
    bool IsConfigurationsChanged();
    bool IsUSBDisplayLinkAlive(std::uint32_t displayId);

private:
    bool featureSupported(std::uint32_t opcode);

    SVantoricInternals* m_pInternals;

public:
    DeviceInterfaceEnum m_eMonitorInterface;  // stored by EnableAdditionalInterface
    VcomDeviceInfo m_VCOMInfo;                // the session's virtual serial port
    bool m_bIsVCOMInterfaceAlive;             // kept for the layout; the SDK leaves it alone
    bool m_bUSBSupported;                     // the start-up took the USB virtual serial path
    std::vector<SVCP> m_vecCapabilityOpcode;  // filled by GetCapabilityVector
};
