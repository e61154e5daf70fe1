/*
 * Binds a session to a display, starts and stops its engine, and in USB mode pairs serial ports
 * with displays. The display binding comes first, because startEngine builds the EDID object from
 * m_pDisplayInfo before it asks the adapter ID which engine singleton to take.
 * PerformUSBInitalization also needs m_unDisplayCount and m_arrDisplayTable filled beforehand,
 * since it maps the ports against them. Results travel as codes with 0 for success, and codes from
 * the device-access layer are mostly handed on unchanged.
 */
#include "SVantoricInternals.h"

#include "ActiveDisplays.h"
#include "Log.h"

#include <Vantoric/CCalibration.h>
#include <Vantoric/CColorSetting.h>
#include <Vantoric/CEDID.h>
#include <Vantoric/CPreference.h>
#include <Vantoric/CVantoric.h>

#include <Corbisel/Corbisel.h>

#include <cstring>
#include <new>

using vantoric::kLevelInfo;
using vantoric::kLevelTrace;
using vantoric::kTagApp;
using vantoric::log;
using vantoric::logf;

std::int32_t g_enAdapterID = 0;

namespace {

constexpr std::uint32_t kBrightness = 0x10;
constexpr unsigned kMaxActiveDisplays = 5;
constexpr std::uint32_t kUsbMappingFailed = 34;

}  // namespace

SVantoricInternals::~SVantoricInternals()
{
    delete m_pEDID;
    log(kTagApp, kLevelInfo, "End of Destructor SVantoricInternals");
}

// When Initialize or the second query fails, the manager stays in m_pDisplayManager.
// UnInitDisplayCorbisel, called directly or by the next bind, releases it.
std::uint32_t SVantoricInternals::InitDisplayCorbisel(std::uint32_t displayId, bool usbMode)
{
    // A session left bound by a failed start-up binds afresh.
    UnInitDisplayCorbisel();
    void* object = nullptr;
    int result = QueryInterface(Corbisel::kDisplayManagerId, &object);
    if (result != 0)
        return static_cast<std::uint32_t>(result);
    m_pDisplayManager = static_cast<Corbisel::IDisplayManager*>(object);
    result = m_pDisplayManager->Initialize(displayId, usbMode);
    if (result != 0)
        return static_cast<std::uint32_t>(result);
    // The pointer still holds the manager here. Without the reset, a query that ends in
    // kErrNoDisplay and writes nothing would leave the manager stored as display information.
    object = nullptr;
    result = QueryInterface(Corbisel::kActiveDisplayInfoId, &object);
    // Without the requested display there is no active one yet: the
    // enumeration and the display lookup that follow tell the caller why.
    if (result != 0 && result != Corbisel::kErrNoDisplay)
        return static_cast<std::uint32_t>(result);
    m_pDisplayInfo = static_cast<Corbisel::IDisplayInfo*>(object);
    return 0;
}

void SVantoricInternals::refreshDisplayInfo()
{
    if (m_pDisplayInfo) {
        m_pDisplayInfo->Release();
        m_pDisplayInfo = nullptr;
    }
    void* object = nullptr;
    if (QueryInterface(Corbisel::kActiveDisplayInfoId, &object) == 0)
        m_pDisplayInfo = static_cast<Corbisel::IDisplayInfo*>(object);
}

// The display information goes before the manager it was obtained alongside, and the manager is
// uninitialized before its reference is dropped. Clearing both pointers makes a second call do
// nothing, which lets start-up call this unconditionally.
void SVantoricInternals::UnInitDisplayCorbisel()
{
    if (m_pDisplayInfo) {
        m_pDisplayInfo->Release();
        m_pDisplayInfo = nullptr;
    }
    if (m_pDisplayManager) {
        m_pDisplayManager->UnInitialize();
        m_pDisplayManager->Release();
        m_pDisplayManager = nullptr;
    }
}

// An output is written only when a matching display is listed, so callers should preset both. With
// several secondary displays the last one wins: IDs 7, 3, 9 with main display 3 give main 3 and
// other 9.
void SVantoricInternals::GetMonitorsInfo(std::uint32_t& mainDisplayId, std::uint32_t& otherDisplayId)
{
    const std::vector<std::uint32_t> ids = vantoric::ActiveDisplays::list(kMaxActiveDisplays);
    const std::uint32_t mainId = vantoric::ActiveDisplays::mainDisplay();
    for (std::uint32_t id : ids) {
        if (id == mainId) {
            mainDisplayId = id;
            m_unMainDisplayID = id;
        } else {
            otherDisplayId = id;
            m_unOtherDisplayID = id;
        }
    }
}

// The device type comes from the bound m_pDisplayInfo, while the product name comes from the EDID
// passed in. On failure out is left as it was, so callers need a preset buffer; "LAPTOP" alone
// takes seven bytes with its terminator.
void SVantoricInternals::GetModelName(CEDID& edid, char* out)
{
    if (!m_pDisplayInfo) {
        log(kTagApp, kLevelTrace, "~GetModelName - Display Information is NULL");
        return;
    }
    int type = 0;
    if (m_pDisplayInfo->GetDeviceType(&type) != 0) {
        log(kTagApp, kLevelTrace, "~GetModelName - Device type could not be retrived");
        return;
    }
    if (type == Corbisel::kDeviceTypeBuiltIn)
        std::strcpy(out, "LAPTOP");
    else
        edid.GetModelNumber(out);
}

bool SVantoricInternals::describeDisplay(Corbisel::IDisplayInfo* info, std::uint32_t displayId,
                                         vantoric::DisplayTableEntry& entry, char* modelField)
{
    // Validity is tested before any output is touched, so a false return leaves entry and
    // modelField unchanged.
    CEDID edid(info);
    if (!edid.IsValid())
        return false;
    GetModelName(edid, modelField);
    entry = vantoric::DisplayTableEntry{};
    entry.displayId = displayId;
    edid.GetSerialNumber(entry.serial, false);
    // The table entry keeps the EDID's product name even for a built-in panel, where modelField
    // holds "LAPTOP".
    edid.GetModelNumber(entry.model);
    return true;
}

std::uint32_t SVantoricInternals::GetTalvane(ITalvane** out)
{
    // __DATE__ and __TIME__ are fixed when this source file is compiled, so the line dates this
    // file's build and not that of the whole program.
    log(vantoric::kTagTalvane, kLevelInfo, "Talvane build - Date: " __DATE__ "; Time: " __TIME__);
    void* object = nullptr;
    int result = QueryInterface(Corbisel::kDisplayManagerId, &object);
    if (result != 0)
        return static_cast<std::uint32_t>(result);
    auto* manager = static_cast<Corbisel::IDisplayManager*>(object);
    result = manager->GetAdapterID(&g_enAdapterID);
    // Released before the result is tested, so the failure path gives the reference back too. The
    // manager is needed here only for the adapter ID.
    manager->Release();
    if (result != 0)
        return static_cast<std::uint32_t>(result);
    // Recorded before GetInstance, so that ReleaseTalvane addresses the same singleton class that
    // is requested below.
    m_bUsbEngine = g_enAdapterID == Corbisel::kUsbAdapterId;
    if (m_bUsbEngine) {
        CUSBTalvane* engine = nullptr;
        const std::uint32_t code = CUSBTalvane::GetInstance(&engine);
        *out = engine;
        return code;
    }
    CTalvane* engine = nullptr;
    const std::uint32_t code = CTalvane::GetInstance(&engine);
    *out = engine;
    return code;
}

// Gives back the singleton that this session took, whatever another session
// has since written into g_enAdapterID.
void SVantoricInternals::ReleaseTalvane()
{
    if (m_bUsbEngine)
        CUSBTalvane::ReleaseInstance();
    else
        CTalvane::ReleaseInstance();
}

std::uint32_t SVantoricInternals::IntializeTLWithNoCapabilityString()
{
    return startEngine(EngineStart::NoCapabilityString, nullptr, 0);
}

std::uint32_t SVantoricInternals::IntializeTL()
{
    return startEngine(EngineStart::Full, nullptr, 0);
}

std::uint32_t SVantoricInternals::IntializeTL(const std::uint32_t* opcodes, std::uint32_t count)
{
    return startEngine(EngineStart::Listed, opcodes, count);
}

// Common path of the three start variants. The opcodes and count matter only for Listed; the other
// variants pass null and 0.
std::uint32_t SVantoricInternals::startEngine(EngineStart how, const std::uint32_t* opcodes, std::uint32_t count)
{
    if (how != EngineStart::Listed)
        log(kTagApp, kLevelInfo, "SVantoricInternals::InitializeTL Entered");

    // A restart replaces the EDID object of the earlier start. The nothrow form sends a failed
    // allocation into the same branch as an unreadable EDID, which also clears the pointer so that
    // IsQVMonitor and the destructor never meet a dangling one.
    delete m_pEDID;
    m_pEDID = new (std::nothrow) CEDID(m_pDisplayInfo);
    if (!m_pEDID || !m_pEDID->IsValid()) {
        delete m_pEDID;
        m_pEDID = nullptr;
        log(kTagApp, kLevelInfo, "InitializeTLAppMng EDID failed");
        return eMONERR_EDID_READ_FAILED;
    }

    // Turns an exception from the engine calls or from filling the capability vector into a code,
    // so none leaves through the session's start functions.
    try {
        // Another manufacturer's monitor is only logged; start-up goes on. The check reads
        // m_pEDID, so it has to follow the creation above.
        if (how != EngineStart::Listed && !IsQVMonitor(false))
            log(kTagApp, kLevelInfo, "SVantoricInternals::IntializeTL : Non QV Monitor");

        ITalvane* engine = nullptr;
        const std::uint32_t chosen = GetTalvane(&engine);
        if (chosen != 0) {
            log(kTagApp, kLevelTrace, "~InitializeTLAppMng - Could not retrieve Talvane");
            return chosen;
        }
        if (!engine)
            return eMONERR_NULL_POINTER;
        m_pTalvane = engine;

        std::uint32_t result = 0;
        switch (how) {
        case EngineStart::NoCapabilityString:
            // The adapter's engine checks every Get and Set against the codes
            // it started with, so brightness alone would shut out every other
            // control; it reads the monitor's capability string anyway, and
            // takes the monitor's whole list from it.
            result = m_bUsbEngine ? engine->Initialize() : engine->Initialize(&kBrightness, 1, false);
            break;
        case EngineStart::Full: result = engine->Initialize(); break;
        case EngineStart::Listed: result = engine->Initialize(opcodes, count, true); break;
        }
        // The singleton is released and the pointer cleared together. If the pointer stayed,
        // UnIntializeTL would release the same reference again.
        if (result != 0) {
            log(kTagApp, kLevelInfo, "ApplicationManager::InitializeTLAppMng-m_pTalvane->Initialize  failed");
            m_bEngineReady = false;
            ReleaseTalvane();
            m_pTalvane = nullptr;
            return eMONERR_ENGINE_INIT_FAILED;
        }
        m_bEngineReady = true;
        // NoCapabilityString skips this query and leaves m_vecCapabilities as it was. If the query
        // fails, m_pTalvane stays set, unlike after a failed Initialize, so UnIntializeTL still
        // has to uninitialize and release the engine.
        if (how != EngineStart::NoCapabilityString && engine->GetStaticCapabilityVector(m_vecCapabilities) != 0) {
            log(kTagApp, kLevelTrace, "~InitializeTLAppMng - Could not retrive static capability vector");
            m_bEngineReady = false;
            return eMONERR_ENGINE_INIT_FAILED;
        }
        return 0;
    } catch (...) {
        return eMONERR_EXCEPTION;
    }
}

void SVantoricInternals::UnIntializeTL()
{
    // m_pTalvane doubles as the mark that a reference is held: it is null after a failed
    // Initialize or an earlier call, and the release is then skipped. The engine is uninitialized
    // while the reference is still held.
    if (m_pTalvane) {
        m_pTalvane->UnInitialize();
        ReleaseTalvane();
        m_pTalvane = nullptr;
    }
    delete m_pEDID;
    m_pEDID = nullptr;
}

// False also when no EDID object exists, so the answer means something only after startEngine has
// created one.
bool SVantoricInternals::IsQVMonitor(bool logLetters)
{
    if (!m_pEDID)
        return false;
    // The zero fill provides the terminator that strcmp needs behind the three letters.
    char letters[4] = {};
    m_pEDID->GetManufacturerName(letters);
    if (logLetters)
        logf(kTagApp, kLevelTrace, "Monitor name: %c%c%c", letters[0], letters[1], letters[2]);
    return std::strcmp(letters, "ZRT") == 0;
}

void SVantoricInternals::ClearInterfaces()
{
    delete m_pCalibration;
    delete m_pColorSetting;
    delete m_pPreference;
    m_pCalibration = nullptr;
    m_pColorSetting = nullptr;
    m_pPreference = nullptr;
    // Only forgotten, not deleted, unlike the three objects above.
    m_pLastInterface = nullptr;
}

// Uses the record's port number as the manager's display number, and needs m_pDisplayManager
// bound. On success the record holds the monitor's serial and model, and this port's display is
// left active, so the caller must select the wanted display afterwards.
std::uint32_t SVantoricInternals::bindPort(unsigned which)
{
    vantoric::PortRecord& record = m_Ports.records[which];
    const auto port = static_cast<unsigned>(record.portNumber);
    const bool first = which == 0;
    Corbisel::IDisplay* display = m_pDisplayManager->GetDisplay(port);
    if (!display) {
        if (first)
            logf(kTagApp, kLevelTrace, "~Initialize() - [%s] - Display device is NULL", record.name);
        else
            log(kTagApp, kLevelTrace, "~Initialize() - Monitor2 - Display Information is NULL");
        return eMONERR_DISPLAY_DEVICE_NULL;
    }
    Corbisel::IDisplayInfo* info = display->GetDisplayInfo();
    if (!info) {
        log(kTagApp, kLevelTrace,
            first ? "~Initialize() - Monitor1 - Display Information is NULL"
                  : "~Initialize() - Monitor2 - DisplayName could not be retrieved");
        return eMONERR_DISPLAY_DEVICE_NULL;
    }
    const int result = m_pDisplayManager->SetActiveDisplay(port);
    if (result != 0) {
        log(kTagApp, kLevelTrace, "~Initialize() - Active display could not be set to []");
        return static_cast<std::uint32_t>(result);
    }
    CEDID edid(info);
    if (!edid.IsValid()) {
        if (!first)
            log(kTagApp, kLevelTrace, "~Initialize() - Monitor2 - Model Number could not be retrieved");
        return eMONERR_EDID_READ_FAILED;
    }
    edid.GetSerialNumber(record.serial, false);
    edid.GetModelNumber(record.model);
    logf(kTagApp, kLevelInfo, first ? "Monitor1 [%s] processed" : "Monitor2 [%s] processed", record.serial);
    return 0;
}

// The ports are enumerated before binding, because without a port there is nothing to bind in USB
// mode. A failed bind is undone at once; after a later failure the binding stays until
// UnInitDisplayCorbisel or the next start drops it.
std::uint32_t SVantoricInternals::PerformUSBInitalization(std::uint32_t displayId)
{
    UnInitDisplayCorbisel();
    if (!m_Ports.enumerate())
        return eMONERR_NO_DISPLAY_DEVICE;
    std::uint32_t result = InitDisplayCorbisel(displayId, true);
    if (result != 0) {
        UnInitDisplayCorbisel();
        return result;
    }

    // The port count is kept apart because m_Ports.count is overwritten below. The copy in listed
    // goes into the manager as the number of ports and is read back as the number of devices.
    const unsigned found = m_Ports.count;
    unsigned listed = found;
    const int enumerated = m_pDisplayManager->EnumerateDisplayDevices(&listed);
    if (enumerated != 0) {
        log(kTagApp, kLevelTrace, "~Initialize() - EnumerateDisplayDevices failed");
        return static_cast<std::uint32_t>(enumerated);
    }
    // This count is not set here; it belongs to the display table that the session filled earlier
    // and that map uses below.
    if (m_unDisplayCount == 0) {
        log(kTagApp, kLevelTrace, "PerformUSBInitalization::~Initialize() - No Display Device found");
        return eMONERR_NO_DISPLAY_DEVICE;
    }
    logf(kTagApp, kLevelInfo, "Enumeration completed - [%d] devices found", m_unDisplayCount);
    // Capped at the port table's capacity before it becomes m_Ports.count.
    if (listed > vantoric::UsbPortTable::kCapacity)
        listed = vantoric::UsbPortTable::kCapacity;
    m_Ports.count = listed;

    // Fewer monitors than ports: keep the ports whose monitor the manager knows.
    if (listed < found) {
        // The kept ports are packed to the front in their old order, read from a copy while the
        // table is rewritten. With two ports, 4 and 6, and one listed device known under 6, record
        // 0 takes over port 6 and the count is 1.
        vantoric::PortRecord remembered[vantoric::UsbPortTable::kCapacity];
        for (unsigned i = 0; i < found; ++i)
            remembered[i] = m_Ports.records[i];
        unsigned kept = 0;
        for (unsigned i = 0; i < found && kept < listed; ++i) {
            if (m_pDisplayManager->GetDisplay(static_cast<unsigned>(remembered[i].portNumber)))
                m_Ports.records[kept++] = remembered[i];
        }
    }

    // The second port is bound only after the first succeeded, and any failure ends start-up.
    // After two binds the second port's display is the active one, whichever display was
    // requested.
    result = bindPort(0);
    if (result == 0 && m_Ports.count > 1)
        result = bindPort(1);
    if (result != 0)
        return result;

    // Runs after bindPort, which fills in the serials and models of the records.
    if (!m_Ports.map(m_arrDisplayTable, m_unDisplayCount)) {
        log(kTagApp, kLevelInfo, "Failed to map USB with Display");
        return kUsbMappingFailed;
    }

    // Only the first two records are compared, as bindPort handles no others. If both carried the
    // requested ID, the first would be taken.
    int chosen = -1;
    if (m_Ports.records[0].displayId == displayId)
        chosen = 0;
    else if (m_Ports.records[1].displayId == displayId)
        chosen = 1;
    if (chosen < 0) {
        // An empty name shows that no port was chosen and removes one left by an earlier start.
        m_Ports.chosen[0] = '\0';
        return kUsbMappingFailed;
    }
    const vantoric::PortRecord& port = m_Ports.records[chosen];
    // Needed although bindPort already activated displays: the last one bound need not be the
    // requested one.
    const int active = m_pDisplayManager->SetActiveDisplay(static_cast<unsigned>(port.portNumber));
    if (active != 0) {
        logf(kTagApp, kLevelTrace, "~Initialize() - Active display could not be set to [%d]", displayId);
        return static_cast<std::uint32_t>(active);
    }
    std::memcpy(m_Ports.chosen, port.name, sizeof m_Ports.chosen);
    // The information held so far was taken before this selection, so it is fetched again for the
    // display now active.
    refreshDisplayInfo();

    // Port 0 is copied in every case, port 1 only with more than one display: a count of 1 copies
    // one entry, a count of 3 copies two.
    for (unsigned i = 0; i < 2 && (i == 0 || m_unDisplayCount > 1); ++i) {
        std::memcpy(m_Ports.mapped[i].name, m_Ports.records[i].name, sizeof m_Ports.mapped[i].name);
        m_Ports.mapped[i].displayId = m_Ports.records[i].displayId;
    }
    return 0;
}
