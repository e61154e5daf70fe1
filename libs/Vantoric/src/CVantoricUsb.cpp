// CVantoric: the monitor's USB virtual serial port.
#include <Vantoric/CVantoric.h>

#include "Log.h"
#include "SVantoricInternals.h"
#include "platform/serial/SerialPorts.h"

#include <Vantoric/CEDID.h>

#include <Corbisel/Corbisel.h>

#include <cstdio>
#include <new>

using vantoric::kLevelTrace;
using vantoric::kTagApp;

// The EDID's own answer wins: the model-name table is asked only when isUSBSupported returns
// nonzero, so a flag read as false ends the query even for a listed model.
bool CVantoric::IsSupportedUSBCommunication(Corbisel::IDisplay* display)
{
    if (!m_pInternals || !display)
        return false;
    CEDID edid(display->GetDisplayInfo());
    char model[15] = {};
    edid.GetModelNumber(model);
    bool supported = false;
    if (edid.isUSBSupported(supported) == 0) {
        vantoric::log(kTagApp, kLevelTrace, "CVantoric::IsSupportedUSBCommunication --> Found USB support in EDID.");
        return supported;
    }
    // Zero-filled because GetModelName leaves the buffer untouched when the display information or
    // device type is unavailable; the table then sees an empty name.
    char name[15] = {};
    m_pInternals->GetModelName(edid, name);
    return vantoric::UsbPortTable::isUsbModel(name);
}

// Appends one node per serial device behind the caller's last node and leaves head's own info
// untouched. A failed allocation stops early and keeps the nodes already linked.
void CVantoric::EnumerateAllVCOMDevices(VCOMList* head)
{
    std::vector<dmr::SerialDevice> devices;
    if (!head || !dmr::SerialPorts::instance().list(devices))
        return;
    VCOMList* tail = head;
    while (tail->pNext)
        tail = tail->pNext;
    for (const dmr::SerialDevice& device : devices) {
        auto* node = new (std::nothrow) VCOMList;
        if (!node)
            return;
        std::snprintf(node->info.VCOMDeviceName, sizeof node->info.VCOMDeviceName, "%s", device.ttyDevice.c_str());
        std::snprintf(node->info.VCOMCalloutPath, sizeof node->info.VCOMCalloutPath, "%s",
                      device.calloutPath.c_str());
        tail->pNext = node;
        tail = node;
    }
}

bool CVantoric::IsConfigurationsChanged()
{
    // Without a session record the answer is "changed"; with one but no USB support it is
    // "unchanged".
    if (!m_pInternals)
        return true;
    if (!m_bUSBSupported)
        return false;
    return m_pInternals->m_Ports.configurationsChanged();
}

bool CVantoric::IsUSBDisplayLinkAlive(std::uint32_t displayId)
{
    // Tested first, so a display without USB support counts as alive even when there is no session
    // record.
    if (!m_bUSBSupported)
        return true;
    if (!m_pInternals)
        return false;
    return m_pInternals->m_Ports.isAlive(displayId);
}
