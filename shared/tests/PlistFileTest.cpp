#include "shared/PlistFile.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QPoint>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace {

QByteArray contentsOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& contents)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(contents);
}

class PlistFileTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString file = dir.filePath(QStringLiteral("Dismora2.plist"));
};

QVariantMap everyKind()
{
    const QDateTime when(QDate(2024, 2, 29), QTime(13, 45, 7), Qt::UTC);
    return {
        {"text", QStringLiteral("Brightness \"max\" <&> é ✓")},
        {"empty", QString()},
        {"yes", true},
        {"no", false},
        {"int", 42},
        {"negative", -7},
        {"big", qlonglong(1) << 40},
        {"real", 0.1},
        {"date", when},
        {"data", QByteArray("\x00\x01\xfe\xff", 4)},
        {"array", QVariantList{1, QStringLiteral("two"), QVariantList{true}}},
        {"strings", QStringList{"a", "b"}},
        {"dict", QVariantMap{{"inner", QVariantMap{{"deep", 3.5}}}, {"list", QVariantList{}}}},
    };
}

void expectSameValue(const QVariant& actual, const QVariant& expected, const QString& where)
{
    switch (expected.typeId()) {
    case QMetaType::QVariantMap: {
        ASSERT_EQ(actual.typeId(), QMetaType::QVariantMap) << where.toStdString();
        const QVariantMap a = actual.toMap();
        const QVariantMap e = expected.toMap();
        EXPECT_EQ(a.keys(), e.keys()) << where.toStdString();
        for (auto it = e.begin(); it != e.end(); ++it)
            expectSameValue(a.value(it.key()), it.value(), where + "." + it.key());
        return;
    }
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
        ASSERT_EQ(actual.typeId(), QMetaType::QVariantList) << where.toStdString();
        const QVariantList a = actual.toList();
        const QVariantList e = expected.toList();
        ASSERT_EQ(a.size(), e.size()) << where.toStdString();
        for (qsizetype i = 0; i < e.size(); ++i)
            expectSameValue(a[i], e[i], where + "[" + QString::number(i) + "]");
        return;
    }
    case QMetaType::Int:
        EXPECT_EQ(actual.typeId(), QMetaType::LongLong) << where.toStdString();
        EXPECT_EQ(actual.toLongLong(), expected.toLongLong()) << where.toStdString();
        return;
    default:
        EXPECT_EQ(actual.typeId(), expected.typeId()) << where.toStdString();
        EXPECT_EQ(actual, expected) << where.toStdString();
    }
}

TEST_F(PlistFileTest, EveryValueKindRoundTripsThroughAnXmlFileThatPlistutilReads)
{
    const QVariantMap values = everyKind();
    for (auto it = values.begin(); it != values.end(); ++it)
        ASSERT_TRUE(PlistFile::createFileAtPath(file, it.value(), it.key())) << it.key().toStdString();

    EXPECT_TRUE(contentsOf(file).startsWith("<?xml")) << contentsOf(file).constData();
    for (auto it = values.begin(); it != values.end(); ++it)
        expectSameValue(PlistFile::getDataFromPath(file, it.key()), it.value(), it.key());

    // The independent tool reads our XML; its binary rendering reads back the same.
    const QString binary = dir.filePath(QStringLiteral("converted.bplist"));
    QProcess tool;
    tool.start(QStringLiteral("plistutil"), {"-i", file, "-o", binary, "-f", "bin"});
    ASSERT_TRUE(tool.waitForFinished(10000)) << "plistutil did not run";
    ASSERT_EQ(tool.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().constData();
    ASSERT_FALSE(contentsOf(binary).startsWith("<?xml"));
    for (auto it = values.begin(); it != values.end(); ++it)
        expectSameValue(PlistFile::getDataFromPath(binary, it.key()), it.value(), "binary " + it.key());
}

TEST_F(PlistFileTest, StoringIntoAMissingFileCreatesItWithTheOneEntry)
{
    ASSERT_TRUE(PlistFile::createFileAtPath(file, QStringLiteral("Quad"), QStringLiteral("ScreenSplitMode")));
    expectSameValue(PlistFile::getDataFromPath(file, QString()), QVariant(), "no key");
    expectSameValue(PlistFile::getDataFromPath(file, QStringLiteral("ScreenSplitMode")), QStringLiteral("Quad"), "");
    EXPECT_TRUE(PlistFile::addDataToPath(file, 1, QStringLiteral("AutoUpdate")));
    EXPECT_TRUE(PlistFile::updateDataToPath(file, 0, QStringLiteral("AutoUpdate")));
    EXPECT_EQ(PlistFile::getDataFromPath(file, QStringLiteral("AutoUpdate")).toInt(), 0);
    EXPECT_EQ(PlistFile::getDataFromPath(file, QStringLiteral("ScreenSplitMode")).toString(), "Quad");
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "a new settings file is private";
}

TEST_F(PlistFileTest, RefusedStoresLeaveTheFileAsItWas)
{
    ASSERT_TRUE(PlistFile::createFileAtPath(file, QVariantMap{{"b", 1}}, QStringLiteral("a")));
    ASSERT_TRUE(PlistFile::createFileAtPath(file, QStringLiteral("text"), QStringLiteral("s")));
    ::chmod(QFile::encodeName(file).constData(), 0644);
    const QByteArray before = contentsOf(file);

    struct Case {
        const char* what;
        QVariant value;
        QString keyPath;
    };
    const Case cases[] = {
        {"no value", QVariant(), QStringLiteral("a")},
        {"no key path", 5, QString()},
        {"not a property-list value", QPoint(1, 2), QStringLiteral("p")},
        {"list holding a non-property-list value", QVariantList{1, QPoint()}, QStringLiteral("p")},
        {"integer beyond the signed range", QVariant::fromValue(~qulonglong(0)), QStringLiteral("p")},
        {"missing first level", 5, QStringLiteral("missing.b")},
        {"first level is no dictionary", 5, QStringLiteral("s.b")},
        {"missing middle level", 5, QStringLiteral("a.missing.c")},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(PlistFile::createFileAtPath(file, c.value, c.keyPath)) << c.what;
        EXPECT_FALSE(PlistFile::updateDataToPath(file, c.value, c.keyPath)) << c.what;
        EXPECT_EQ(contentsOf(file), before) << c.what;
    }
    EXPECT_FALSE(PlistFile::getDataFromPath(file, QStringLiteral("missing.b")).isValid());
    EXPECT_FALSE(PlistFile::getDataFromPath(file, QStringLiteral("s.b")).isValid());

    // An existing dictionary on the way takes the value; its other entries stay.
    ASSERT_TRUE(PlistFile::createFileAtPath(file, 2, QStringLiteral("a.c")));
    EXPECT_EQ(PlistFile::getDataFromPath(file, QStringLiteral("a")).toMap(), (QVariantMap{{"b", 1LL}, {"c", 2LL}}));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u) << "a rewrite keeps the file's mode";
}

TEST_F(PlistFileTest, DottedPathIntoAMissingFileCreatesNothing)
{
    EXPECT_FALSE(PlistFile::createFileAtPath(file, 5, QStringLiteral("LG.Ultra_1_2.x")));
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_FALSE(PlistFile::updateDataToPath(file, 5, QStringLiteral("plain")));
    EXPECT_FALSE(QFile::exists(file)) << "update never creates the file";
    EXPECT_FALSE(PlistFile::getDataFromPath(file, QStringLiteral("plain")).isValid());
}

TEST_F(PlistFileTest, FilesThatAreNoDictionaryAreNeitherReadNorReplaced)
{
    const QByteArray arrayRoot =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><array><string>x</string></array></plist>\n";
    const QByteArray cases[] = {arrayRoot, "<?xml version=\"1.0\"?><plist><dict><key>a</key>", "", "garbage"};
    for (const QByteArray& contents : cases) {
        writeFile(file, contents);
        EXPECT_FALSE(PlistFile::createFileAtPath(file, 1, QStringLiteral("a"))) << contents.constData();
        EXPECT_FALSE(PlistFile::removeDataFromPath(file, QStringLiteral("a"))) << contents.constData();
        EXPECT_FALSE(PlistFile::getDataFromPath(file, QStringLiteral("a")).isValid()) << contents.constData();
        EXPECT_EQ(contentsOf(file), contents);
    }
}

TEST_F(PlistFileTest, RemoveTakesOutOneRootEntry)
{
    ASSERT_TRUE(PlistFile::createFileAtPath(file, 1, QStringLiteral("keep")));
    ASSERT_TRUE(PlistFile::createFileAtPath(file, 2, QStringLiteral("drop")));
    EXPECT_TRUE(PlistFile::removeDataFromPath(file, QStringLiteral("drop")));
    EXPECT_FALSE(PlistFile::getDataFromPath(file, QStringLiteral("drop")).isValid());
    EXPECT_EQ(PlistFile::getDataFromPath(file, QStringLiteral("keep")).toInt(), 1);
    EXPECT_FALSE(PlistFile::removeDataFromPath(dir.filePath(QStringLiteral("missing.plist")), QStringLiteral("keep")));
}

}  // namespace
