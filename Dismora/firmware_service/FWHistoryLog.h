// The firmware history: for every monitor (by its history key, the firmware
// model name, "_" and the serial number) the list of its successful updates,
// oldest first, each with the whole release notice; and the pending files of
// updates delivered to the monitor's USB drive, which enter the history once
// the monitor reports the new version. Every write goes through PlistFile
// (locked, written to a temporary file and renamed). A history file that can
// no longer be read is set aside beside itself as "<file>.damaged" and a new
// one is started, so later records are not lost.
#pragma once

#include <QString>
#include <QVariantList>
#include <QVariantMap>

class FWHistoryLog {
public:
    static QString logFilePath();
    static QString supportFolder();
    static bool isLogFileExists();
    static void createHistoryFile();
    static void createFile(const QString& folder, const QString& file);

    // Appends a stored record under key; false when nothing was written.
    static bool saveLog(const QVariantMap& record, const QString& key);
    static QVariantMap readAllLog();
    // The records of key, newest first; empty when there are none.
    static QVariantList readLogForMonitor(const QString& key);
    static QVariantList readLogForCurrentMonitor();

    // Pending files, one per history key.
    static QString pendingFilePath(const QString& key);
    static void createUSBFWUpdateConfigFile(const QString& key);
    static bool saveUSBFWUpdateHistory(const QVariantMap& record, const QString& key);
    static bool isUSBFWUpdateConfigFileExists(const QString& key);
    static bool deleteFile(const QString& key);
    static QVariantMap readAllLog(const QString& key);

    // A history key names a file: it must be a plain name.
    static bool isUsableKey(const QString& key);

private:
    static bool append(const QString& file, const QVariantMap& record, const QString& key);
};

// One history record.
class FWHistoryModel {
public:
    QString strMonitorName;
    QString strUpdateDate;
    qint64 lUpdateDateInMilliSecond = 0;  // whole seconds since 1970, despite the name
    QString strUpdateVersion;
    QString strUpdateNotice;
    QString strUpdateDesc;
    bool hasUpdateDesc = false;
    qint64 iSavedLanguage = 0;
    QVariantMap dictionaryAllLanguage;

    QVariantMap generateDictionaryWithData() const;
    void dictionaryToModel(const QVariantMap& stored);
    void updateModelData(const QVariantMap& data);
};
