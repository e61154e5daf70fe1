#pragma once

#include "Dismora/core/MonitorModelTable.h"
#include "platform/display/DisplayServices.h"

#include <QString>

#include <functional>
#include <optional>

class RavelAddition;

// Which kind of the maker's monitor a display is, apart from its G-SYNC type:
// tiled (only the screen-split and monitor-settings pages), smart, MD, with a
// DSC chip; and, on the second road, the position of its display service.
class MonitorClassifier {
public:
    // The model IDs the main window keeps for the current monitor.
    struct MonitorIds {
        std::uint16_t monitorId = 0;
        std::uint16_t extendId = 0;
    };
    // The tiled-test cache of a display record.
    struct TiledCache {
        bool m_bIsTiledMonitor = false;
        bool m_bIsTiledMonitorChecked = false;
    };
    // Readings that the test may need on the second road.
    struct TiledProbes {
        // VCP 0xA1 through the monitor's USB-HID-to-I2C bridge opened for a
        // firmware model; none when the reading fails.
        std::function<std::optional<std::uint32_t>(const QString& firmwareModel)> readExtendIdThroughBridge;
        // The model ID read over the display's I2C service has the firmware-update bit.
        std::function<bool()> checkModelIDforM1;
    };

    // The tiled test of the current monitor: screenProductId is the product ID
    // of the current display's screen, recordProductId that of its record.
    // May write the main window's monitor IDs and the record's cache.
    static bool isCurrentTiledDisplayMonitor(int screenProductId, int recordProductId, bool appleSilicon,
                                             TiledCache& cache, MonitorIds& ids, const TiledProbes& probes,
                                             const MonitorModelTable& table = MonitorModelTable::instance());

    // YES when a screen with that display ID has a model name of the smart-monitor list.
    static bool isSlateOSSupportedMonitor(std::uint32_t displayId, const RavelAddition& identity,
                                          const dmr::DisplayServices& services,
                                          const MonitorModelTable& table = MonitorModelTable::instance());
    static bool isMDMonitor(const QString& edidValue, const MonitorModelTable& table = MonitorModelTable::instance());
    static bool isDSCModel(std::uint32_t modelNumber, const MonitorModelTable& table = MonitorModelTable::instance());

    // The 1-based position, among the registry's display services that carry
    // an "EDID UUID", of the first whose product serial number ("%d") equals
    // the record's; -1 when none does.
    static int findSiliconDisplayID(const QString& serialNumber, const dmr::DisplayServices& services);
};
