// The firmware history store: records appended per monitor and read newest
// first, the stored form of a record with and without a notice, the current
// language shown from a stored notice, and a damaged file set aside instead
// of swallowing every later record.
#include "Dismora/firmware_service/FWHistoryLog.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

#include <plist/plist.h>

#include <cstdlib>

namespace {

// Builds the entry through the model's own generateDictionaryWithData, so the tests save the form
// the model produces instead of a hand-made map. The monitor name is the same for each record; the
// tests tell records apart by their version.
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
    // An existing history is kept by this call, so the exact counts below need one that holds no
    // records yet when the test starts.
    FWHistoryLog::createHistoryFile();
    ASSERT_TRUE(FWHistoryLog::isLogFileExists());
    const QString key = QStringLiteral("ZRT-FWM05_12345");
    ASSERT_TRUE(FWHistoryLog::saveLog(record(100, "1.01"), key));
    ASSERT_TRUE(FWHistoryLog::saveLog(record(200, "1.02"), key));
    const QVariantList stored = FWHistoryLog::readAllLog().value(key).toList();
    // Ends the test on a wrong count, since at(0) on an empty list would be out of range.
    ASSERT_EQ(stored.size(), 2);
    EXPECT_EQ(stored.at(0).toMap().value(QStringLiteral("KEY_FW_UPDATE_VERSION")).toString(), QStringLiteral("1.01"));
    // The two readers differ in order: readAllLog gives the list as appended, with 1.01 at index
    // 0, while readLogForMonitor turns it round and has 1.02 there.
    const QVariantList newest = FWHistoryLog::readLogForMonitor(key);
    EXPECT_EQ(newest.at(0).toMap().value(QStringLiteral("KEY_FW_UPDATE_VERSION")).toString(), QStringLiteral("1.02"));

    // An existing history survives creation; an empty or path-like key changes nothing.
    FWHistoryLog::createHistoryFile();
    EXPECT_EQ(FWHistoryLog::readAllLog().value(key).toList().size(), 2);
    for (const char* bad : {"", "../x", "a/b", "a.b"})
        EXPECT_FALSE(FWHistoryLog::saveLog(record(1, "x"), QString::fromLatin1(bad))) << bad;
    // Still the one monitor: a refused key must not leave an empty list under its name either.
    EXPECT_EQ(FWHistoryLog::readAllLog().size(), 1);
}

TEST(FirmwareHistory, ADamagedFileIsSetAsideAndANewOneStarted)
{
    FWHistoryLog::createHistoryFile();
    QFile file(FWHistoryLog::logFilePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Cut off inside a key, so it does not parse as a property list. The bytes go in past the
    // store, and close() has to flush them before saveLog reads the file.
    file.write("<plist><dict><key>broken");
    file.close();
    ASSERT_TRUE(FWHistoryLog::saveLog(record(5, "2.00"), QStringLiteral("M_1")));
    EXPECT_EQ(FWHistoryLog::readLogForMonitor(QStringLiteral("M_1")).size(), 1);
    QFile aside(FWHistoryLog::logFilePath() + QStringLiteral(".damaged"));
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    // Compared byte for byte: the damaged file has to be kept as it was, not as a parser might
    // have repaired it.
    EXPECT_EQ(aside.readAll(), QByteArray("<plist><dict><key>broken"));
}

// One entry of the wrong type must not make every later record of that
// monitor fail, nor show as a record: the file as it was is kept aside, the
// sound records stay.
TEST(FirmwareHistory, EntriesOfTheWrongTypeAreDroppedAndTheFileKeptAside)
{
    // The least that counts as a sound record here: a version text and an integer time. Monitor
    // name and notice may be absent.
    const QByteArray good = "<dict><key>KEY_FW_UPDATE_VERSION</key><string>1.00</string>"
                            "<key>KEY_FW_UPDATE_DATE_IN_MILLI</key><integer>1</integer></dict>";
    // Puts the entry under test below M_1 and a sound list below OTHER_2, so each case can also
    // check that repairing one monitor leaves the other's records alone.
    const auto xml = [&good](const QByteArray& entry) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict><key>M_1</key>" + entry
               + "<key>OTHER_2</key><array>" + good + "</array></dict></plist>";
    };
    // A binary list can hold a reference (UID), which the store has no value for.
    const auto withReference = [&xml, &good] {
        // The text at index 1 is a placeholder that keeps the slot; it is replaced below, once the
        // XML has become a node tree.
        const QByteArray text = xml("<array>" + good + "<string>reference</string></array>");
        plist_t root = nullptr;
        plist_from_xml(text.constData(), static_cast<std::uint32_t>(text.size()), &root);
        // libplist frees the item it replaces and the array takes over the new node, so freeing
        // root later releases both trees' worth of nodes.
        plist_array_set_item(plist_dict_get_item(root, "M_1"), plist_new_uid(1), 1);
        char* bytes = nullptr;
        std::uint32_t length = 0;
        plist_to_bin(root, &bytes, &length);
        // Copies the bytes, so the library's buffer can be freed next. The length must be passed
        // because binary data may contain zero bytes.
        const QByteArray binary(bytes, static_cast<qsizetype>(length));
        std::free(bytes);
        plist_free(root);
        return binary;
    };
    struct Case {
        const char* what;
        QByteArray contents;
        int kept;  // sound records of the monitor that stay
    };
    // The first two cases keep 0 records because M_1 holds no list at all; a dictionary that would
    // be a sound record by itself does not count outside one. The others keep the sound record at
    // index 0 and lose the one after it. The oversized time is 2^64 - 1, above the signed 64-bit
    // maximum of 9223372036854775807.
    const Case cases[] = {
        {"a text instead of the list", xml("<string>oops</string>"), 0},
        {"a dictionary instead of the list", xml(good), 0},
        {"a text among the records", xml("<array>" + good + "<string>oops</string></array>"), 1},
        {"a record the store cannot write back", withReference(), 1},
        {"a record whose time is a text",
         xml("<array>" + good
             + "<dict><key>KEY_FW_UPDATE_VERSION</key><string>1.01</string>"
               "<key>KEY_FW_UPDATE_DATE_IN_MILLI</key><string>1700000000</string></dict></array>"),
         1},
        {"a record whose time is past what the store writes back",
         xml("<array>" + good
             + "<dict><key>KEY_FW_UPDATE_VERSION</key><string>1.01</string>"
               "<key>KEY_FW_UPDATE_DATE_IN_MILLI</key><integer>18446744073709551615</integer></dict></array>"),
         1},
        {"a record without a time",
         xml("<array>" + good + "<dict><key>KEY_FW_UPDATE_VERSION</key><string>1.01</string></dict></array>"), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = FWHistoryLog::logFilePath();
        // Without this, a copy set aside by the case before could stand in for one that this case
        // failed to make.
        QFile::remove(path + QStringLiteral(".damaged"));
        const QByteArray& contents = c.contents;
        FWHistoryLog::createHistoryFile();
        QFile file(path);
        const bool opened = file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        EXPECT_TRUE(opened);
        // Skips to the next case where an ASSERT would end the whole test, so one failure does not
        // hide the results of the rest.
        if (!opened)
            continue;
        file.write(contents);
        file.close();
        // Damaged records are not shown, not even before a write drops them.
        EXPECT_EQ(FWHistoryLog::readLogForMonitor(QStringLiteral("M_1")).size(), c.kept);
        EXPECT_TRUE(FWHistoryLog::saveLog(record(10, "2.00"), QStringLiteral("M_1")));
        // A second save shows that the list written by the first one is sound again and can be
        // appended to.
        EXPECT_TRUE(FWHistoryLog::saveLog(record(20, "2.01"), QStringLiteral("M_1")));
        const QVariantList shown = FWHistoryLog::readLogForMonitor(QStringLiteral("M_1"));
        // With one sound record kept, 1 + 2 = 3 are shown; with none, 0 + 2 = 2.
        EXPECT_EQ(shown.size(), c.kept + 2);
        if (shown.size() != c.kept + 2)
            continue;
        EXPECT_EQ(shown.at(0).toMap().value(QStringLiteral("KEY_FW_UPDATE_VERSION")).toString(), QStringLiteral("2.01"));
        EXPECT_EQ(FWHistoryLog::readLogForMonitor(QStringLiteral("OTHER_2")).size(), 1);
        QFile aside(path + QStringLiteral(".damaged"));
        const bool openedAside = aside.open(QIODevice::ReadOnly);
        EXPECT_TRUE(openedAside);
        if (!openedAside)
            continue;
        // Checked after two saves: the second one, which finds a repaired file, must not have
        // replaced the copy of the damaged one.
        EXPECT_EQ(aside.readAll(), contents);
    }
}

TEST(FirmwareHistory, TheFileIsPrivateAndAKilledWritesLeftoversGoAtStart)
{
    const QString path = FWHistoryLog::logFilePath();
    // Removed first so that the permissions checked below come from creation and not from a file
    // that was already there.
    QFile::remove(path);
    FWHistoryLog::createHistoryFile();
    ASSERT_TRUE(QFileInfo::exists(path));
    // Masks out the group and other read and write bits and expects none of them set. Owner and
    // execute bits are not looked at.
    EXPECT_EQ(QFileInfo(path).permissions() & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther
                                               | QFileDevice::WriteOther),
              QFileDevice::Permissions());
    // What a write killed between its temporary file and the rename leaves.
    QFile leftover(path + QStringLiteral(".tmp-Ab12Cd"));
    ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
    leftover.write("<plist>half");
    leftover.close();
    // The history file already exists at this point, so the leftovers have to go even when there
    // is nothing to create.
    FWHistoryLog::createHistoryFile();
    EXPECT_FALSE(leftover.exists());
}

TEST(FirmwareHistory, StoredFormAndTheCurrentLanguage)
{
    FWHistoryModel offline;
    offline.strUpdateVersion = QStringLiteral("1.02,1.05");
    const QVariantMap plain = offline.generateDictionaryWithData();
    // A missing key also reads as an empty text, so this check and the two after it accept either
    // form. The contains() check on KEY_FW_UPDATE_DESC is the one that tells absent from empty.
    EXPECT_EQ(plain.value(QStringLiteral("KEY_FW_UPDATE_DATE")).toString(), QString());
    EXPECT_EQ(plain.value(QStringLiteral("KEY_FW_UPDATE_NOTICE")).toString(), QString());
    EXPECT_TRUE(plain.value(QStringLiteral("KEY_ALL_LANG_NOTICE")).toMap().isEmpty());
    EXPECT_FALSE(plain.contains(QStringLiteral("KEY_FW_UPDATE_DESC")));

    // The application runs in English (index 0): its stored notice wins over
    // the texts saved in another language; a missing version stays.
    QVariantMap stored = plain;
    // The text saved at the top level, which must lose to the English entry in the map of
    // languages below.
    stored.insert(QStringLiteral("KEY_FW_UPDATE_NOTICE"), QStringLiteral("-Korean item"));
    stored.insert(QStringLiteral("KEY_ALL_LANG_NOTICE"),
                  QVariantMap{{QStringLiteral("English"),
                               QVariantMap{{QStringLiteral("item"), QStringLiteral("-English item")},
                                           {QStringLiteral("release_date"), QStringLiteral("2026-01-05")}}}});
    FWHistoryModel shown;
    shown.dictionaryToModel(stored);
    EXPECT_EQ(shown.strUpdateNotice, QStringLiteral("-English item"));
    // The stored date was empty, so this one can come from nowhere but the English entry's
    // release_date. That entry has no version, which is why the version of the record itself has
    // to survive.
    EXPECT_EQ(shown.strUpdateDate, QStringLiteral("2026-01-05"));
    EXPECT_EQ(shown.strUpdateVersion, QStringLiteral("1.02,1.05"));
}

TEST(FirmwareHistory, PendingFiles)
{
    const QString key = QStringLiteral("ZRT-FWM09_77");
    // Nothing is pending under this key yet, and deleting a file that does not exist reports
    // false.
    EXPECT_FALSE(FWHistoryLog::deleteFile(key));
    FWHistoryLog::createUSBFWUpdateConfigFile(key);
    ASSERT_TRUE(FWHistoryLog::isUSBFWUpdateConfigFileExists(key));
    ASSERT_TRUE(FWHistoryLog::saveUSBFWUpdateHistory(record(9, "3.00"), key));
    // Given a key, readAllLog reads that monitor's pending file, which has the same shape as the
    // history: a list of records under the monitor's key.
    EXPECT_EQ(FWHistoryLog::readAllLog(key).value(key).toList().size(), 1);
    EXPECT_TRUE(FWHistoryLog::deleteFile(key));
    EXPECT_FALSE(FWHistoryLog::isUSBFWUpdateConfigFileExists(key));
}

}  // namespace
