#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

// The per-model data of the maker's monitors, read from ModelTables.json:
// G-SYNC model names, the smart-monitor and MD model lists, the model numbers
// of monitors with a DSC chip, and the product-ID rows that give a monitor's
// model ID words.
class MonitorModelTable {
public:
    struct GSyncModel {
        QString name;
        int type = 0;  // 1 to 4
    };

    struct ProductRow {
        enum class Kind { AllMacs, Model, ReadExtendId, None };
        Kind kind = Kind::None;
        QList<int> productIds;
        std::uint16_t monitorId = 0;
        std::optional<std::uint16_t> extendId;
        QString firmwareModel;  // ReadExtendId: the bridge's model name
        // ReadExtendId: the two extended IDs the monitor may answer, each
        // with the model ID word it gives.
        struct ExtendMatch {
            std::uint16_t extendId = 0;
            std::uint16_t monitorId = 0;
        };
        QList<ExtendMatch> matches;

        // The match for a low-10-bit extended ID read from the monitor, or null.
        const ExtendMatch* match(std::uint16_t extendId) const;
    };

    QList<GSyncModel> gsyncModels;
    QStringList smartMonitors;
    QStringList mdModels;
    QList<std::uint32_t> dscModelNumbers;
    QList<ProductRow> productRows;

    // The first row that holds the product ID, or null.
    const ProductRow* findProduct(int productId) const;

    // None, with "<path>: <reason>", when the file is no regular file of
    // bounded size or no JSON object, a table is missing, unknown or not a
    // list, or a value has the wrong type or range.
    static std::optional<MonitorModelTable> load(const QString& path, QString* error);
    // Reads the shipped file once, at start-up before any other thread runs;
    // false with the reason when it cannot be used.
    static bool installShipped(QString* error);
    // The table installShipped() read; in a process that did not call it
    // (tests), the shipped file read on first use, empty when it cannot be read (logged).
    static const MonitorModelTable& instance();
};
