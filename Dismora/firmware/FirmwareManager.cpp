/*
 * Runs one firmware update request part by part in the stored flow order.
 * initializeFirmwareClasses reads the package's versions, lets resetFirmwareByteValue choose and
 * count the parts, and for each flow name takes a row from selectRow, creates the part object and
 * flashes through runFwUpdate. Waits and bridge resets follow each part as its name requires, and
 * the first failure ends the run. The part count and progress live in the shared FirmwareProgress,
 * which is updated through the host's main thread while parts run.
 */
#include "Dismora/firmware/FirmwareManager.h"

#include <cstdio>
#include <vector>

#include "Dismora/firmware/BridgeLock.h"
#include "Dismora/firmware/FirmwareFactory.h"
#include "Dismora/firmware/FirmwareLog.h"
#include "Dismora/firmware/FirmwareModelTables.h"
#include "Dismora/firmware/FirmwareProgress.h"
#include "util/Clock.h"

namespace dmr::fw {

// Ties a flow name and part bit to the image to flash. The image is a pointer to a member of
// FirmwareUtility, so the table can be static and is applied to the manager's own utility later. A
// null area leaves scalerAreaValue as it is.
struct FirmwareManager::Row {
    const char* flowName;
    int bit;
    PartImage FirmwareUtility::*image;
    const char* area;
    bool realtekPdOnly;
};

namespace {

constexpr int kBridgeFamilyClass = 8;

// A list and not a map, because Scalar appears twice and the order counts: the Realtek scaler is
// tried before the Mstar one.
const std::vector<std::pair<const char*, int>>& countPairs()
{
    static const std::vector<std::pair<const char*, int>> pairs = {
        {"Scalar", FirmwarePart::kRealtekScaler}, {"PD", FirmwarePart::kTiPd},
        {"DFU", FirmwarePart::kDfu},              {"Scalar", FirmwarePart::kMstarScaler},
        {"TBT", FirmwarePart::kThunderbolt},      {"NOVATEKLED", FirmwarePart::kLed},
        {"RTKPD", FirmwarePart::kRealtekPd},      {"DSCMSTAR", FirmwarePart::kDsc},
        {"MICMSTAR", FirmwarePart::kMic},         {"VB", FirmwarePart::kVisionBoard},
        {"US", FirmwarePart::kUsbScaler}};
    return pairs;
}

void sleepSeconds(int s)
{
    dmr::clock().sleepMs(s * 1000);
}

}  // namespace

// A null host is replaced by a plain IFirmwareUpdateHost, so the other methods use m_host without
// checking it. The listener captures this, so the manager must stay at its address while the
// utility can call it.
FirmwareManager::FirmwareManager(std::shared_ptr<IFirmwareUpdateHost> host)
    : m_host(host ? std::move(host) : std::make_shared<IFirmwareUpdateHost>())
{
    m_objFirmwareUtility.setVersionTextListener(
        [this](const std::string& versions) { m_host->updateFWUpdatingVer(versions); });
}

// Tells whether the latest selection, kept in the shared progress object, counted a part.
bool FirmwareManager::getTotalFW_IC_Available()
{
    return FirmwareProgress::shared().lastPartCount() != 0;
}

// Returns the first row whose name and bit both match, or null. PD has two rows: the TI one wins
// when its bit is set, and the Realtek one is reached only for models in the realtekPd table. The
// rows are static, so the pointer stays valid.
const FirmwareManager::Row* FirmwareManager::selectRow(const std::string& name, int mask, const std::string& model)
{
    using U = FirmwareUtility;
    static const Row rows[] = {
        {"DFU", FirmwarePart::kDfu, &U::DFUImageFile, nullptr, false},
        {"PD", FirmwarePart::kTiPd, &U::PDImageFile, nullptr, false},
        {"Scalar", FirmwarePart::kRealtekScaler, &U::scalerImageFile, nullptr, false},
        {"Scalar", FirmwarePart::kMstarScaler, &U::scalerImageFile, nullptr, false},
        {"TBT", FirmwarePart::kThunderbolt, &U::TBTImageFile, nullptr, false},
        {"NOVATEKLED", FirmwarePart::kLed, &U::NOVATEKLEDImageFile, "LED", false},
        {"DSCMSTAR", FirmwarePart::kDsc, &U::DSCMSTARImageFile, "DSC", false},
        {"MICMSTAR", FirmwarePart::kMic, &U::MICMSTARImageFile, "MIC", false},
        {"VB", FirmwarePart::kVisionBoard, &U::VisionBoardImageFile, "VB", false},
        {"US", FirmwarePart::kUsbScaler, &U::UsbScalerImageFile, "US", false},
        {"PD", FirmwarePart::kRealtekPd, &U::RTKPDImageFile, nullptr, true},
    };
    const bool realtekPdModel = FirmwareModelTables::has(FirmwareModelTables::current().realtekPd, model);
    for (const Row& row : rows) {
        if (name == row.flowName && (row.bit & mask) != 0 && (!row.realtekPdOnly || realtekPdModel))
            return &row;
    }
    return nullptr;
}

// Walks the flow order and selects a part when it was requested and passes the version comparison.
// The break lets one flow name count for one part at most: if the Realtek scaler qualifies, the
// Mstar one is not considered. With DFU and TBT requested and only TBT passing, the count is 1 and
// the mask holds the TBT bit.
int FirmwareManager::resetFirmwareByteValue(int requestMask, bool packageChosen)
{
    m_totalFirmwareIC = 0;
    int mask = 0;
    for (const std::string& name : FirmwareUtility::getFirmwareOrder()) {
        for (const auto& [flowName, bit] : countPairs()) {
            if (name == flowName && (bit & requestMask) != 0 &&
                m_objFirmwareUtility.compareFirmwareVersionForFileSelect(bit, packageChosen)) {
                mask |= bit | FirmwarePart::kBridgeFamily;
                ++m_totalFirmwareIC;
                break;
            }
        }
    }
    FirmwareProgress::shared().setLastPartCount(m_totalFirmwareIC);
    // The family bit was added with each selected part; this keeps it only if the request had it
    // too.
    return mask & requestMask;
}

// Needs m_delegate to be set. The progress callback captures the host and the part count by value,
// so reports still waiting for the main thread do not depend on the manager.
bool FirmwareManager::runFwUpdate(int partBit, int requestMask, const PartImage& image,
                                  const std::string& monitorID, const std::string& areaValue, const std::string& resVer)
{
    m_delegate->initialize(partBit, image, requestMask, monitorID, areaValue, resVer);
    const int parts = m_totalFirmwareIC;
    std::shared_ptr<IFirmwareUpdateHost> host = m_host;
    return m_delegate->startFirmwareUpdate([host, parts](int percent, bool isFileCopy) {
        host->runOnMainThread([percent, isFileCopy, parts] { FirmwareProgress::shared().partReport(percent, isFileCopy, parts); },
                              false);
    });
}

// Does nothing, and does not wait, unless the utility says the bridge firmware needs the command.
// The command is the five letters without a terminating zero; the pause then gives the bridge time
// before the next access.
void FirmwareManager::resetBridge(const std::string& model, int waitMs)
{
    if (!m_objFirmwareUtility.nxpResetCommandRequired())
        return;
    FirmwareLog::line("NXP firmware higher than 4.XX, So, Start to reset NXP!");
    static const std::uint8_t kReset[] = {'r', 'e', 's', 'e', 't'};
    FirmwareUtility::ResetI2CCommand(model, sizeof kReset, kReset);
    dmr::clock().sleepMs(waitMs);
}

// Runs after a successful flash and blocks until the wait for that part is over, so the next part
// starts later. Names without a branch, such as DFU and TBT, go on at once.
void FirmwareManager::afterPart(const std::string& name, const std::string& model)
{
    if (name == "Scalar") {
        resetBridge(model, 7000);
    } else if (name == "PD") {
        FirmwareLog::line("In case of PD, wait 20 more seconds");
        sleepSeconds(20);
    } else if (name == "NOVATEKLED") {
        FirmwareLog::line("In case of NovatekLED, wait 7 more seconds");
        sleepSeconds(7);
    } else if (name == "DSCMSTAR" || name == "MICMSTAR" || name == "VB") {
        const char* what = name == "DSCMSTAR" ? "DSC" : name == "MICMSTAR" ? "MIC" : "VB";
        FirmwareLog::line("In case of %s, wait 7 more seconds", what);
        sleepSeconds(7);
    } else if (name == "US") {
        // The same command, 0xF2 or 242 with value 6, goes out by writeCommand on Apple silicon
        // and through the monitor control call on every machine.
        if (m_host->isAppleSiliconChip())
            m_host->writeCommand(0xF2, 6);
        char display[32];
        std::snprintf(display, sizeof display, "%ld", m_host->currentMonitorDisplayId());
        m_host->postUpdateMonitorControlCmd(display, 242, "6");
        FirmwareLog::line("In case of US, wait 7 more seconds");
        sleepSeconds(7);
    }
}

// Covers only the wait after a failed part. A failed Scalar is handled by the caller, which resets
// the bridge instead.
void FirmwareManager::afterFailure(const std::string& name)
{
    if (name == "NOVATEKLED") {
        FirmwareLog::line("In case of LED, wait 7 more seconds");
        sleepSeconds(7);
    } else if (name == "DSCMSTAR" || name == "MICMSTAR" || name == "VB" || name == "US") {
        const char* what = name == "DSCMSTAR" ? "DSC" : name == "MICMSTAR" ? "MIC" : name == "VB" ? "VB" : "US";
        FirmwareLog::line("In case of %s, wait 7 more seconds", what);
        sleepSeconds(7);
    }
}

bool FirmwareManager::initializeFirmwareClasses(const FirmwareUpdateRequest& request)
{
    // Held until the method returns, so the waits and bridge resets between parts are covered too.
    BridgeLock::Hold bridge(BridgeLock::Mode::Update);
    FirmwareProgress& progress = FirmwareProgress::shared();
    m_delegate.reset();
    progress.reset(m_host);
    // Without a UIValue the mask is 0: no part is selected, nothing is flashed and the run answers
    // true.
    const int requestMask = request.UIValue.value_or(0);
    const std::string& model = request.MonitorID;

    m_totalFirmwareIC = 1;
    FirmwareUtility::setFirmwareOrder();
    const bool chosen = !request.zipFilePath.empty();
    if (chosen)
        m_objFirmwareUtility.readFirmwareDetailsInSelectedFile(request.zipFilePath, model);
    else
        m_objFirmwareUtility.readFirmwareVersionInDownloadedTextFile(model);
    // The flow order and the version details must be loaded by now, since the selection walks the
    // one and compares the other.
    const int partMask = resetFirmwareByteValue(requestMask, chosen);

    int flashed = 0;
    for (const std::string& name : FirmwareUtility::getFirmwareOrder()) {
        m_delegate.reset();
        const Row* row = selectRow(name, partMask, model);
        if (!row)
            continue;
        m_delegate = FirmwareFactory::initWithClassType(kBridgeFamilyClass);
        if (row->area)
            m_objFirmwareUtility.scalerAreaValue = row->area;
        const PartImage image = m_objFirmwareUtility.*(row->image);
        if (!m_delegate)
            continue;

        // Only the value -1 matters here: it ends the whole run before this part's progress or
        // flashing begins.
        const int timeClass = FirmwareUtility::getScalerUpdateTimeInterval(model, m_objFirmwareUtility.scalerResourceVersion);
        if (timeClass == -1) {
            FirmwareLog::line("-- Stop running FW Update----");
            return false;
        }
        const int bit = row->bit;
        const int parts = m_totalFirmwareIC;
        m_host->runOnMainThread([bit, parts] { FirmwareProgress::shared().beforePart(bit, parts); }, false);

        const std::string area = m_objFirmwareUtility.scalerAreaValue;
        // The scaler's version is the default; an area text naming another part replaces it with
        // that part's own version.
        std::string resource = m_objFirmwareUtility.scalerResourceVersion;
        if (area == "LED")
            resource = m_objFirmwareUtility.novatekledResourceVersion;
        else if (area == "DSC")
            resource = m_objFirmwareUtility.dscmstarResourceVersion;
        else if (area == "MIC")
            resource = m_objFirmwareUtility.micmstarResourceVersion;
        else if (area == "VB")
            resource = m_objFirmwareUtility.visionboardResourceVersion;
        else if (area == "US")
            resource = m_objFirmwareUtility.usbscalerResourceVersion;
        if (area == "DSC" && FirmwareModelTables::has(FirmwareModelTables::current().dscWait, model))
            sleepSeconds(20);
        if (area == "US" && m_host->isAppleSiliconChip())
            m_host->initializeEngine(1);

        if (runFwUpdate(bit, requestMask, image, model, area, resource)) {
            // Recorded only after success, for the check at the end of the run.
            flashed |= bit;
            m_host->runOnMainThread([] { FirmwareProgress::shared().commit(); }, true);
            afterPart(name, model);
            continue;
        }
        FirmwareLog::line("FirmwareManager:- initializeFirmwareClasses -> Failed Firmware Update -> Stoped Firmware "
                          "Update Process");
        m_delegate.reset();
        m_host->runOnMainThread([] { FirmwareProgress::shared().stopTimer(); }, true);
        // The bridge gets 10 seconds here, against 7 after a successful Scalar update.
        if (name == "Scalar")
            resetBridge(model, 10000);
        afterFailure(name);
        FirmwareUtility::deleteFirmwareFile();
        return false;
    }
    m_delegate.reset();
    FirmwareUtility::deleteFirmwareFile();
    // A part that was selected but that no flow entry flashed is not
    // installed: the run must not report it as done.
    const int missed = partMask & ~flashed & ~FirmwarePart::kBridgeFamily;
    // If DFU and MIC were selected and only DFU was flashed, missed holds the MIC bit and the run
    // fails. The family bit is masked out because no row flashes it by itself.
    if (missed != 0) {
        FirmwareLog::line("Selected part 0x%x was not flashed: firmware update not complete", missed);
        return false;
    }
    return true;
}

}  // namespace dmr::fw
