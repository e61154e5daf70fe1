// The firmware history store: records appended per monitor and read newest
// first, the stored form of a record with and without a notice, the current
// language shown from a stored notice, and a damaged file set aside instead
// of swallowing every later record.
#include "Dismora/firmware_service/FWHistoryLog.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

namespace {

QVariantMap record(qint64 seconds, const char* version)
{
    FWHistoryModel m;
    m.strMonitorName = QStringLiteral("ZRT 27Q900");
    m.lUpdateDateInMilliSecond = seconds;
    m.strUpdateVersion = QString::fromLatin1(version);
    return m.generateDictionaryWithData();
}

TEST(FirmwareHistory, RecordsAreAppendedAndReadNewestFirst)
{
    FWHistoryLog::createHistoryFile();
    ASSERT_TRUE(FWHistoryLog::isLogFileExists());
    const QString key = QStringLiteral("ZRT-FWM05_12345");
    ASSERT_TRUE(FWHistoryLog::saveLog(record(100, "1.01"), key));
    ASSERT_TRUE(FWHistoryLog::saveLog(record(200, "1.02"), key));
    const QVariantList stored = FWHistoryLog::readAllLog().value(key).toList();
    ASSERT_EQ(stored.size(), 2);
    EXPECT_EQ(stored.at(0).toMap().value(QStringLiteral("KEY_FW_UPDATE_VERSION")).toString(), QStringLiteral("1.01"));
    const QVariantList newest = FWHistoryLog::readLogForMonitor(key);
    EXPECT_EQ(newest.at(0).toMap().value(QStringLiteral("KEY_FW_UPDATE_VERSION")).toString(), QStringLiteral("1.02"));

    // An existing history survives creation; an empty or path-like key changes nothing.
    FWHistoryLog::createHistoryFile();
    EXPECT_EQ(FWHistoryLog::readAllLog().value(key).toList().size(), 2);
    for (const char* bad : {"", "../x", "a/b", "a.b"})
        EXPECT_FALSE(FWHistoryLog::saveLog(record(1, "x"), QString::fromLatin1(bad))) << bad;
    EXPECT_EQ(FWHistoryLog::readAllLog().size(), 1);
}

TEST(FirmwareHistory, ADamagedFileIsSetAsideAndANewOneStarted)
{
    FWHistoryLog::createHistoryFile();
    QFile file(FWHistoryLog::logFilePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("<plist><dict><key>broken");
    file.close();
    ASSERT_TRUE(FWHistoryLog::saveLog(record(5, "2.00"), QStringLiteral("M_1")));
    EXPECT_EQ(FWHistoryLog::readLogForMonitor(QStringLiteral("M_1")).size(), 1);
    QFile aside(FWHistoryLog::logFilePath() + QStringLiteral(".damaged"));
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll(), QByteArray("<plist><dict><key>broken"));
}

TEST(FirmwareHistory, StoredFormAndTheCurrentLanguage)
{
    FWHistoryModel offline;
    offline.strUpdateVersion = QStringLiteral("1.02,1.05");
    const QVariantMap plain = offline.generateDictionaryWithData();
    EXPECT_EQ(plain.value(QStringLiteral("KEY_FW_UPDATE_DATE")).toString(), QString());
    EXPECT_EQ(plain.value(QStringLiteral("KEY_FW_UPDATE_NOTICE")).toString(), QString());
    EXPECT_TRUE(plain.value(QStringLiteral("KEY_ALL_LANG_NOTICE")).toMap().isEmpty());
    EXPECT_FALSE(plain.contains(QStringLiteral("KEY_FW_UPDATE_DESC")));

    // The application runs in English (index 0): its stored notice wins over
    // the texts saved in another language; a missing version stays.
    QVariantMap stored = plain;
    stored.insert(QStringLiteral("KEY_FW_UPDATE_NOTICE"), QStringLiteral("-Korean item"));
    stored.insert(QStringLiteral("KEY_ALL_LANG_NOTICE"),
                  QVariantMap{{QStringLiteral("English"),
                               QVariantMap{{QStringLiteral("item"), QStringLiteral("-English item")},
                                           {QStringLiteral("release_date"), QStringLiteral("2026-01-05")}}}});
    FWHistoryModel shown;
    shown.dictionaryToModel(stored);
    EXPECT_EQ(shown.strUpdateNotice, QStringLiteral("-English item"));
    EXPECT_EQ(shown.strUpdateDate, QStringLiteral("2026-01-05"));
    EXPECT_EQ(shown.strUpdateVersion, QStringLiteral("1.02,1.05"));
}

TEST(FirmwareHistory, PendingFiles)
{
    const QString key = QStringLiteral("ZRT-FWM09_77");
    EXPECT_FALSE(FWHistoryLog::deleteFile(key));
    FWHistoryLog::createUSBFWUpdateConfigFile(key);
    ASSERT_TRUE(FWHistoryLog::isUSBFWUpdateConfigFileExists(key));
    ASSERT_TRUE(FWHistoryLog::saveUSBFWUpdateHistory(record(9, "3.00"), key));
    EXPECT_EQ(FWHistoryLog::readAllLog(key).value(key).toList().size(), 1);
    EXPECT_TRUE(FWHistoryLog::deleteFile(key));
    EXPECT_FALSE(FWHistoryLog::isUSBFWUpdateConfigFileExists(key));
}

}  // namespace
