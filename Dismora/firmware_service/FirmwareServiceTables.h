// The firmware service's configuration data, keyed by firmware model name
// (exact, case-sensitive): each updatable model's server folder, version
// reading and comparison, the legacy models, the package key rules and the
// part-mask lists. Read once from FirmwareService.json in the application's
// resources; tests install their own.
#pragma once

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

    static FirmwareServiceTables current();
    static void install(const FirmwareServiceTables& tables);
    static bool loadJson(const QString& path, FirmwareServiceTables* out, QString* error);
};
