#pragma once

#include "Dismora/core/DisplayInfo.h"
#include "Dismora/core/MonitorModelTable.h"
#include "platform/display/DisplayServices.h"

#include <QList>

#include <functional>
#include <memory>
#include <optional>

class RavelAddition;

using MonitorList = QList<std::shared_ptr<DisplayInfo>>;

// Builds the list of the maker's monitors among the active displays, with the
// identity of each and, on the second road, its model IDs. Touches no window:
// on the second road it runs off the main thread.
class MonitorListBuilder {
public:
    // The model IDs the main window keeps for the current monitor.
    struct MonitorIds {
        std::uint16_t monitorId = 0;
        std::uint16_t extendId = 0;
    };
    struct Result {
        MonitorList list;
        bool mirror = false;
        MonitorIds ids;
    };
    // A model-ID reading of a display service (1-based ordinal); the second
    // argument is a value that does not count as a sample.
    struct ModelIdReading {
        bool accepted = false;
        std::uint16_t modelId = 0;
        std::optional<std::uint16_t> extendId;
        bool fwSupported = false;
    };
    using ModelIdReader = std::function<ModelIdReading(int ordinal, std::optional<int> skipSample)>;
    // VCP 0xA1 through the monitor's USB bridge opened for a firmware model.
    using BridgeExtendIdReader = std::function<std::optional<std::uint32_t>(const QString& firmwareModel)>;

    MonitorListBuilder(const dmr::DisplayServices& services, const RavelAddition& identity,
                       const MonitorModelTable& table = MonitorModelTable::instance());

    void setModelIdReader(ModelIdReader reader) { m_readModelId = std::move(reader); }
    void setBridgeExtendIdReader(BridgeExtendIdReader reader) { m_readBridgeExtendId = std::move(reader); }

    // ids: the main window's model IDs before the build; the result carries
    // them as the build leaves them.
    Result build(MonitorIds ids) const;

    bool isQVMonitor(std::uint32_t displayId) const;
    QString monitorName(std::uint32_t displayId) const;

    // "(1)", "(2)"... appended to names that several monitors share.
    static void suffixDuplicateNames(MonitorList& list);

    // The one identity of a monitor that keys its settings and the stored
    // application-position monitor: name, model number and serial number,
    // the numbers as signed decimals.
    static QString storageID(const QString& name, std::uint32_t modelNumber, std::uint32_t serialNumber);
    static QString storageID(const DisplayInfo& record);

private:
    void resolveModelIds(const DisplayInfo& record, MonitorIds& ids) const;

    const dmr::DisplayServices& m_services;
    const RavelAddition& m_identity;
    const MonitorModelTable& m_table;
    ModelIdReader m_readModelId;
    BridgeExtendIdReader m_readBridgeExtendId;
};
