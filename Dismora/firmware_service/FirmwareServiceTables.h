// The firmware service's configuration data, keyed by firmware model name
// (exact, case-sensitive): each updatable model's server folder, version
// reading and comparison, the legacy models, the package key rules and the
// part-mask lists. It lives with the flashing engine's model tables in one
// file, FirmwareService.json in the application's resources, which
// FirmwareModelData reads and checks; the application installs both when it
// starts. The service's Realtek PD flags and part-mask lists follow from the
// engine's tables there, so the two never disagree. Tests of single pieces
// install their own.
#pragma once

#include "Dismora/firmware/FirmwareModelData.h"

#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

struct FirmwareModelRow {
    QString folder;
    QString reading;     // a FirmwareVersionQueries reader, "legacy" or "none"
    QString comparison;  // a FirmwareVersionRules comparison
    bool resourceTag = false;
    bool realtekPd = false;
};

struct PdFixEntry {
    QString model;
    QString triggerVersion;
    QList<QPair<QString, QString>> serialListsAndFolders;  // (list path on the server, folder)
    QString folder;
    QString productLine;
};

struct FirmwareServiceTables {
    QMap<QString, FirmwareModelRow> models;
    QStringList legacyModels;
    QString doubleLinkModel;
    QSet<QString> shortKeyModels;
    QSet<QString> underscoreKeyModels;
    QMap<QString, QString> maskNames;
    QSet<QString> mstarScaler, realtekScaler, realtekPd;
    QList<PdFixEntry> pdFix;

    static constexpr qint64 kMaxDescriptorBytes = 1 << 20;

    bool isLegacy(const QString& model) const { return legacyModels.contains(model); }
    const FirmwareModelRow* row(const QString& model) const;
    // The name under which the part-mask lists know a model.
    QString maskName(const QString& model) const { return maskNames.value(model, model); }

    // The tables in force; empty until installed.
    static FirmwareServiceTables current();
    static void install(const FirmwareServiceTables& tables);
    // Reads the service's data and the engine's tables of one file through
    // FirmwareModelData. False with the file and the reason when it refuses
    // the file.
    static bool loadJson(const QString& path, FirmwareServiceTables* out, dmr::fw::FirmwareModelTables* engine,
                         QString* error);
    // Reads both files the application ships (FirmwareService.json and
    // FirmwareModels.json); false with the file and the reason.
    static bool readShipped(dmr::fw::FirmwareModelData* out, QString* error);
    // Reads them and installs the service's tables, the engine's and the
    // monitor-name table; false, with nothing installed, when they are refused.
    static bool installShipped(QString* error);
};
