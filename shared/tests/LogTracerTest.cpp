/*
 * Checks the JSON records that LogTracer posts as notifications: their exact text, the escaping of
 * awkward characters and complete delivery from two threads. The fixture installs an in-process
 * center as the default one and collects the object string of each notification. Tests post first,
 * wait with spinUntil for the expected number of records, and only then read them. Member order is
 * checked on the raw text, because a parsed QJsonObject does not keep it.
 */
#include "shared/LogTracer.h"

#include "platform/notify/InProcessNotificationCenter.h"
#include "testsupport/QtTestApp.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <thread>
#include <vector>

namespace {

const char* const kOrder[] = {"time",       "priority", "module",   "errorCode",   "message",
                              "fileName",   "lineNumber", "filePath", "functionName"};

class LogTracerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureQtApp();
        auto center = std::make_shared<dmr::InProcessNotificationCenter>();
        dmr::DistributedNotificationCenter::setDefaultCenter(center);
        center->observe(QLatin1String(LogTracer::kNotificationName), &context,
                        [this](const QString&, const QString& object, const QVariantMap& userInfo) {
                            EXPECT_TRUE(userInfo.isEmpty());
                            records.push_back(object);
                        });
    }
    // The callback holds this, so the center is taken out of use before the fixture is destroyed.
    void TearDown() override { dmr::DistributedNotificationCenter::setDefaultCenter(nullptr); }

    // A broken record fails the test but does not end it: the caller gets an object without the
    // expected members, and its own checks then report the mismatch.
    QJsonObject parse(const QString& record)
    {
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(record.toUtf8(), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << record.toStdString();
        EXPECT_TRUE(doc.isObject()) << record.toStdString();
        return doc.object();
    }

    QObject context;
    std::vector<QString> records;
};

TEST_F(LogTracerTest, RecordIsOneLineWithTheNineMembersInOrder)
{
    LogTracer::tracerNotificationWithPriority(2, QStringLiteral("AppDelegate"), QStringLiteral("App did launch"), 10,
                                              120, "-[AppDelegate applicationDidFinishLaunching:]",
                                              "AppDelegate.mm");
    // Ends the test when nothing arrives, because front() needs at least one record.
    ASSERT_TRUE(spinUntil([&] { return !records.empty(); }));
    const QString record = records.front();
    const QJsonObject json = parse(record);
    const QString time = json.value(QStringLiteral("time")).toString();
    ASSERT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$")).match(time).hasMatch())
        << time.toStdString();
    // Allows a minute between writing the record and reading the clock. The text carries no zone
    // and is parsed as local time, which is also what currentDateTime() gives.
    EXPECT_LE(qAbs(QDateTime::fromString(time, QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                       .secsTo(QDateTime::currentDateTime())),
              60);

    // The time is taken from the record itself since it cannot be known beforehand. Passing both
    // texts to one arg call fills both places in a single pass, so a path that contains "%1" is
    // left as it is.
    const QString expected =
        QStringLiteral("{\"time\": \"%1\",\"priority\": 2,\"module\": \"AppDelegate\",\"errorCode\": 10,"
                       "\"message\": \"App did launch\",\"fileName\": \"AppDelegate.mm\",\"lineNumber\": 120,"
                       "\"filePath\": \"%2\",\"functionName\": \"-[AppDelegate applicationDidFinishLaunching:]\"}")
            .arg(time, QCoreApplication::applicationFilePath());
    EXPECT_EQ(record.toStdString(), expected.toStdString());
}

TEST_F(LogTracerTest, AwkwardTextsStayValidJson)
{
    const QString messages[] = {
        QStringLiteral("say \"hi\""),
        QStringLiteral("first line\nsecond line\r\n"),
        QStringLiteral("C:\\path\\file"),
        QStringLiteral("tab\there, bell\a, nul") + QChar(0) + QStringLiteral(" end"),
        QStringLiteral("Écran ✓ 表示"),
        QString(),
    };
    // Covers the edges of the other arguments too: a null function name has to come out as empty
    // text, and the error code is the smallest int, written as a subtraction because 2147483648
    // does not fit an int.
    for (const QString& message : messages)
        LogTracer::tracerNotificationWithPriority(-1, QStringLiteral("mod\"ule"), message, -2147483647 - 1, 0,
                                                  nullptr, "file \"x\".mm");
    ASSERT_TRUE(spinUntil([&] { return records.size() == std::size(messages); }));
    for (std::size_t i = 0; i < std::size(messages); ++i) {
        const QString& record = records[i];
        // Line breaks have to be escaped inside the text; a raw one would spread the record over
        // two lines.
        EXPECT_FALSE(record.contains(QLatin1Char('\n')) || record.contains(QLatin1Char('\r'))) << i;
        const QJsonObject json = parse(record);
        EXPECT_EQ(json.value(QStringLiteral("message")).toString(), messages[i]) << record.toStdString();
        EXPECT_EQ(json.value(QStringLiteral("module")).toString(), "mod\"ule");
        EXPECT_EQ(json.value(QStringLiteral("fileName")).toString(), "file \"x\".mm");
        EXPECT_EQ(json.value(QStringLiteral("functionName")).toString(), "");
        EXPECT_EQ(json.value(QStringLiteral("errorCode")).toInteger(), -2147483647LL - 1);
        EXPECT_EQ(json.value(QStringLiteral("priority")).toInt(), -1);
        EXPECT_EQ(json.keys().size(), 9);
    }
}

TEST_F(LogTracerTest, TwoThreadsPostCompleteRecordsInTheirOwnOrder)
{
    const int perThread = 25;
    auto poster = [](const char* module) {
        for (int i = 0; i < perThread; ++i)
            LogTracer::tracerNotificationWithPriority(6, QLatin1String(module), QString::number(i), 0, i, __func__,
                                                      __FILE__);
    };
    std::thread first(poster, "first");
    std::thread second(poster, "second");
    first.join();
    second.join();
    ASSERT_TRUE(spinUntil([&] { return records.size() == 2 * perThread; }));

    // Holds the message number due next from each module, starting at 0. The threads may
    // interleave freely: first 0, second 0, first 1 passes, but first 1 ahead of first 0 fails
    // because "1" is compared with "0".
    std::map<QString, int> next;
    for (const QString& record : records) {
        const QJsonObject json = parse(record);
        EXPECT_EQ(json.keys().size(), 9) << record.toStdString();
        if (json.keys().size() != 9)
            continue;
        int position = -1;
        for (const char* key : kOrder) {
            // A missing member gives -1, which is never greater than position, so absence fails
            // here as well as wrong order.
            const int at = record.indexOf(QLatin1Char('"') + QLatin1String(key) + QLatin1String("\": "));
            EXPECT_GT(at, position) << key << " in " << record.toStdString();
            position = at;
        }
        const QString module = json.value(QStringLiteral("module")).toString();
        EXPECT_EQ(json.value(QStringLiteral("message")).toString(), QString::number(next[module]++));
    }
    // The total of 50 alone would also allow 24 records from one thread and 26 from the other.
    EXPECT_EQ(next[QStringLiteral("first")], perThread);
    EXPECT_EQ(next[QStringLiteral("second")], perThread);
}

}  // namespace
