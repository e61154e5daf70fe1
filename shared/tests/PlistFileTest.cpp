/*
 * Exercises the PlistFile store against real files in a temporary folder, from single entries up
 * to whole root dictionaries. Tests prepare a file through PlistFile or by writing raw bytes, call
 * one operation, then compare the value read back, the bytes on disk, the directory listing or the
 * warnings caught. Helpers build XML and binary lists by hand, so depth limits, NUL characters and
 * damaged input can be reached without going through the writer. Shared rules run through the
 * cases: a refused store leaves what stood at the path unchanged, and an unreadable file yields an
 * invalid value rather than a guess.
 */
#include "shared/PlistFile.h"

#include "shared/AtomicFile.h"
#include "shared/PlistGuard.h"
#include "util/Clock.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPoint>
#include <QProcess>
#include <QTemporaryDir>

#include <plist/plist.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A file that cannot be opened gives the same empty array as an empty file, so a test that must
// tell a missing file from an empty one asks QFile::exists as well.
QByteArray contentsOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The ASSERT returns from this helper alone: on a failed open the calling test is marked as failed
// but carries on. The bytes are on disk when the function returns, because the local QFile closes
// as it goes out of scope.
void writeFile(const QString& path, const QByteArray& contents)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(contents);
}

class PlistFileTest : public ::testing::Test {
protected:
    // Must stay declared before the path below, whose initialiser calls it; members are
    // initialised in declaration order. Each test gets a fresh folder, and the folder is deleted
    // with the fixture.
    QTemporaryDir dir;
    QString file = dir.filePath(QStringLiteral("Dismora2.plist"));
};

// One entry for each kind of value the store is expected to carry, with awkward content: mark-up
// characters and non-ASCII letters in the text, a NUL and high bytes in the data, an integer that
// needs more than 32 bits, and empty containers. The keys hold no dot, so each one is also a valid
// single-level key path.
QVariantMap everyKind()
{
    // A leap day in UTC with no milliseconds: property-list XML writes dates to the whole second,
    // so a fraction would not survive the round trip.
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

// Compares recursively, allowing for the types a property list cannot keep apart: an int comes
// back as a 64-bit integer and a string list as a plain list. The place grows with each step down,
// for instance "dict.inner.deep" or "array[2][0]", so a failure names the exact entry. The ASSERTs
// leave the current level only; the levels above go on with their remaining entries.
void expectSameValue(const QVariant& actual, const QVariant& expected, const QString& where)
{
    switch (expected.typeId()) {
    case QMetaType::QVariantMap: {
        ASSERT_EQ(actual.typeId(), QMetaType::QVariantMap) << where.toStdString();
        const QVariantMap a = actual.toMap();
        const QVariantMap e = expected.toMap();
        // Keys are compared as whole lists first, so a surplus entry in the actual map is noticed
        // too; the loop below visits just the expected keys and would miss it.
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
        // Fatal at this level because the loop indexes both lists with the same counter; a shorter
        // actual list would be read past its end.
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
        // The type is checked apart from the value because QVariant equality converts between
        // numeric types, so a boolean and a number could otherwise pass as equal. An invalid
        // expected value lands here as well and demands an invalid actual one.
        EXPECT_EQ(actual.typeId(), expected.typeId()) << where.toStdString();
        EXPECT_EQ(actual, expected) << where.toStdString();
    }
}

TEST_F(PlistFileTest, EveryValueKindRoundTripsThroughAnXmlFileThatPlistutilReads)
{
    const QVariantMap values = everyKind();
    // The first store creates the file and the twelve after it rewrite it with one more entry, so
    // a rewrite that lost or altered earlier entries would show up in the reads below.
    for (auto it = values.begin(); it != values.end(); ++it)
        EXPECT_TRUE(PlistFile::createFileAtPath(file, it.value(), it.key())) << it.key().toStdString();

    EXPECT_TRUE(contentsOf(file).startsWith("<?xml")) << contentsOf(file).constData();
    for (auto it = values.begin(); it != values.end(); ++it)
        expectSameValue(PlistFile::getDataFromPath(file, it.key()), it.value(), it.key());

    // The independent tool reads our XML; its binary rendering reads back the same.
    const QString binary = dir.filePath(QStringLiteral("converted.bplist"));
    // The tool has to be found through the search path. Where it is not installed the test fails
    // instead of being skipped, since waitForFinished also returns false for a process that never
    // started.
    QProcess tool;
    tool.start(QStringLiteral("plistutil"), {"-i", file, "-o", binary, "-f", "bin"});
    ASSERT_TRUE(tool.waitForFinished(10000)) << "plistutil did not run";
    // Checked before the exit code, which means something only after a normal exit and not after a
    // crash.
    ASSERT_EQ(tool.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().constData();
    // Makes sure the reads below really go through the binary parser; an XML copy would satisfy
    // them without testing it.
    ASSERT_FALSE(contentsOf(binary).startsWith("<?xml"));
    for (auto it = values.begin(); it != values.end(); ++it)
        expectSameValue(PlistFile::getDataFromPath(binary, it.key()), it.value(), "binary " + it.key());
}

TEST_F(PlistFileTest, StoringIntoAMissingFileCreatesItWithTheOneEntry)
{
    ASSERT_TRUE(PlistFile::createFileAtPath(file, QStringLiteral("Quad"), QStringLiteral("ScreenSplitMode")));
    // A null key path names no entry, so the result is invalid rather than the root dictionary.
    expectSameValue(PlistFile::getDataFromPath(file, QString()), QVariant(), "no key");
    expectSameValue(PlistFile::getDataFromPath(file, QStringLiteral("ScreenSplitMode")), QStringLiteral("Quad"), "");
    // Adding and then updating the same key has to leave one entry holding the later value, 0,
    // with the entry from the first store still beside it.
    EXPECT_TRUE(PlistFile::addDataToPath(file, 1, QStringLiteral("AutoUpdate")));
    EXPECT_TRUE(PlistFile::updateDataToPath(file, 0, QStringLiteral("AutoUpdate")));
    EXPECT_EQ(PlistFile::getDataFromPath(file, QStringLiteral("AutoUpdate")).toInt(), 0);
    EXPECT_EQ(PlistFile::getDataFromPath(file, QStringLiteral("ScreenSplitMode")).toString(), "Quad");
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
    // The mask drops the file-type bits that stat puts in the same field, leaving the nine
    // permission bits to compare.
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "a new settings file is private";
}

TEST_F(PlistFileTest, RefusedStoresLeaveTheFileAsItWas)
{
    ASSERT_TRUE(PlistFile::createFileAtPath(file, QVariantMap{{"b", 1}}, QStringLiteral("a")));
    ASSERT_TRUE(PlistFile::createFileAtPath(file, QStringLiteral("text"), QStringLiteral("s")));
    ::chmod(QFile::encodeName(file).constData(), 0644);
    // Taken after both stores and the mode change, so it is the exact state that the refusals must
    // preserve. Mode 0644 differs from the 0600 of a newly created file, which lets the last check
    // tell a kept mode from a fresh one.
    const QByteArray before = contentsOf(file);

    struct Case {
        const char* what;
        QVariant value;
        QString keyPath;
    };
    // The file holds a = {b: 1} and s = "text". The first rows fail on the value or on an empty
    // path, the last three on the way down: "missing.b" finds no first level, "s.b" meets a text
    // where a dictionary is needed, and "a.missing.c" gets through a but not further. An invalid
    // value aimed at the existing "a" is refused too, not taken as a request to remove it.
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
    // Creating and updating are both tried on each row, because the two calls share these refusals
    // even though they treat a missing file differently.
    for (const Case& c : cases) {
        EXPECT_FALSE(PlistFile::createFileAtPath(file, c.value, c.keyPath)) << c.what;
        EXPECT_FALSE(PlistFile::updateDataToPath(file, c.value, c.keyPath)) << c.what;
        EXPECT_EQ(contentsOf(file), before) << c.what;
    }
    // Reading along the same broken paths gives an invalid value, matching the refused stores.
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
    // Intermediate dictionaries are never made up: with no file there is no "LG" to descend into,
    // so even the call that would create a file for a single-level key leaves the disk untouched.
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
    // In order: a well-formed list with the wrong root, a list cut off inside its dictionary, an
    // empty file, and plain text. The empty file matters because it is not treated like a missing
    // one: a store into a missing file creates it, while here the store is refused and the file
    // stays empty.
    const QByteArray cases[] = {arrayRoot, "<?xml version=\"1.0\"?><plist><dict><key>a</key>", "", "garbage"};
    for (const QByteArray& contents : cases) {
        writeFile(file, contents);
        EXPECT_FALSE(PlistFile::createFileAtPath(file, 1, QStringLiteral("a"))) << contents.constData();
        EXPECT_FALSE(PlistFile::removeDataFromPath(file, QStringLiteral("a"))) << contents.constData();
        EXPECT_FALSE(PlistFile::getDataFromPath(file, QStringLiteral("a")).isValid()) << contents.constData();
        EXPECT_EQ(contentsOf(file), contents);
    }
}

// The warnings a call gives, caught while the object lives.
class Warnings {
public:
    // Takes over the handler for the whole process. Objects of this class must end in the reverse
    // order of their creation, or the wrong handler would be put back.
    Warnings() { m_previous = qInstallMessageHandler(&Warnings::keep); }
    ~Warnings()
    {
        // The handler is restored before the list is cleared, so no later message lands in the
        // list and the next object starts empty.
        qInstallMessageHandler(m_previous);
        caught().clear();
    }
    QString text() const { return caught().join(u'\n'); }

private:
    // The lines are static because Qt's message handler is a plain function pointer and cannot
    // carry an object. Two objects alive together would share one list, and the first to end would
    // empty it for both.
    static QStringList& caught()
    {
        static QStringList lines;
        return lines;
    }
    // Keeps messages of every severity and does not pass them on, so they are missing from the
    // test output unless a failing check prints text().
    static void keep(QtMsgType, const QMessageLogContext&, const QString& message) { caught().append(message); }
    QtMessageHandler m_previous = nullptr;
};

// A change that cannot be saved is said, with what is wrong, instead of
// being lost in silence.
TEST_F(PlistFileTest, ChangesThatCannotBeSavedAreSaidWithTheReason)
{
    // Pseudo-random but the same on each run: the 32-bit arithmetic wraps around, and bits 16 to
    // 23 of each state become one byte. A failure can therefore be repeated.
    QByteArray noise(4096, '\0');
    std::uint32_t seed = 12345;
    for (char& c : noise) {
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>(seed >> 16);
    }
    noise[0] = '\x9c';  // no mark-up first, whatever the seed gave
    const QString blocked = dir.filePath(QStringLiteral("notAFolder"));
    // A regular file stands where a directory is needed, so a path below it can be neither opened
    // nor created, whatever rights the test runs with.
    writeFile(blocked, "a file where the folder belongs");
    struct Case {
        const char* what;
        QByteArray contents;  // of the settings file; null: the folder is unusable
        const char* said;
    };
    // The nesting row turns 4200 filler characters, seven at a time, into 600 opening array tags,
    // 601 levels with the root dictionary. The tags are never closed, yet the expected reason is
    // the depth and not damage, so the depth has to be noticed first.
    const Case cases[] = {
        {"random bytes", noise, "is damaged"},
        {"text", "garbage, not a list", "is damaged"},
        {"cut short", "<?xml version=\"1.0\"?><plist><dict><key>a</key>", "is damaged"},
        {"an array at the root", "<plist version=\"1.0\"><array/></plist>", "root is no dictionary"},
        {"nested too deep", QByteArray("<plist><dict><key>a</key>") + QByteArray(600 * 7, 'x').replace("xxxxxxx", "<array>")
                                + "</dict></plist>",
         "nests deeper"},
        {"folder unusable", QByteArray(), "are not saved"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QString path = file;
        // Asks for null and not for empty: an empty array would still be written as an empty
        // settings file, while null selects the path below the blocking file.
        if (c.contents.isNull())
            path = blocked + QStringLiteral("/Dismora2.plist");
        else
            writeFile(file, c.contents);
        // Created after the file is prepared, so the caught text comes from the store alone.
        Warnings warnings;
        EXPECT_FALSE(PlistFile::setValueForKey(path, true, QStringLiteral("AutoUpdate")));
        EXPECT_TRUE(warnings.text().contains(QLatin1String(c.said))) << warnings.text().toStdString();
        EXPECT_TRUE(warnings.text().contains(path)) << warnings.text().toStdString();
        // A folder that cannot be used must not be blamed on the content of a file that was never
        // read.
        if (c.contents.isNull()) {
            EXPECT_FALSE(warnings.text().contains(QLatin1String("nests deeper")));
        }
    }
}

// A setting of another type is ignored, never converted: a number where a
// text belongs must not turn into that text.
TEST_F(PlistFileTest, ASettingOfAnotherTypeIsIgnored)
{
    ASSERT_TRUE(PlistFile::setValueForKey(file, 123456, QStringLiteral("Tail")));
    ASSERT_TRUE(PlistFile::setValueForKey(file, QStringLiteral("yes"), QStringLiteral("Flag")));
    ASSERT_TRUE(PlistFile::setValueForKey(file, QStringLiteral("text"), QStringLiteral("Text")));
    // "Tail" is asked for twice: as a text it gives an invalid value, as a 64-bit integer it gives
    // 123456. That shows the first result comes from the type and not from a lost entry. A
    // mismatch and a missing key look the same to the caller.
    const struct {
        const char* key;
        QMetaType::Type type;
        QVariant read;
    } cases[] = {
        {"Tail", QMetaType::QString, QVariant()},
        {"Flag", QMetaType::Bool, QVariant()},
        {"Text", QMetaType::QString, QStringLiteral("text")},
        {"Tail", QMetaType::LongLong, qlonglong(123456)},
        {"Missing", QMetaType::QString, QVariant()},
    };
    for (const auto& c : cases) {
        Warnings warnings;
        EXPECT_EQ(PlistFile::valueForKey(file, QString::fromLatin1(c.key), c.type), c.read) << c.key;
    }
}

// Unlike the reads by key, which need a dictionary at the root, rootValue hands back an array root
// as a list. Damaged, empty and missing files still give an invalid value.
TEST_F(PlistFileTest, TheWholeListIsReadWhateverItsRoot)
{
    const struct {
        QByteArray contents;
        QVariant value;
    } cases[] = {
        {"<?xml version=\"1.0\"?><plist version=\"1.0\"><array><dict><key>a</key><integer>30</integer></dict>"
         "<string>x</string></array></plist>",
         QVariantList{QVariantMap{{"a", qlonglong(30)}}, QStringLiteral("x")}},
        {"<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key><true/></dict></plist>",
         QVariantMap{{"a", true}}},
        {"<?xml version=\"1.0\"?><plist><dict><key>a</key>", QVariant()},
        {"garbage", QVariant()},
        {"", QVariant()},
    };
    for (const auto& c : cases) {
        writeFile(file, c.contents);
        EXPECT_EQ(PlistFile::rootValue(file), c.value) << c.contents.constData();
    }
    EXPECT_FALSE(PlistFile::rootValue(dir.filePath(QStringLiteral("missing.plist"))).isValid());
}

TEST_F(PlistFileTest, RemoveTakesOutOneRootEntry)
{
    ASSERT_TRUE(PlistFile::createFileAtPath(file, 1, QStringLiteral("keep")));
    ASSERT_TRUE(PlistFile::createFileAtPath(file, 2, QStringLiteral("drop")));
    // Removal reports success only if there was a file to change; the last check asks for a
    // removal from a missing file and expects false.
    EXPECT_TRUE(PlistFile::removeDataFromPath(file, QStringLiteral("drop")));
    EXPECT_FALSE(PlistFile::getDataFromPath(file, QStringLiteral("drop")).isValid());
    EXPECT_EQ(PlistFile::getDataFromPath(file, QStringLiteral("keep")).toInt(), 1);
    EXPECT_FALSE(PlistFile::removeDataFromPath(dir.filePath(QStringLiteral("missing.plist")), QStringLiteral("keep")));
}

TEST_F(PlistFileTest, ReplacingTheRootLeavesTheEntriesAndTheLockOnly)
{
    ASSERT_TRUE(PlistFile::createFileAtPath(file, 1, QStringLiteral("old")));
    const QString nested = dir.filePath(QStringLiteral("Support/Tracker.plist"));
    const QVariantMap entries{{"MESSAGE", QStringLiteral("JSON_KEY_LAUNCHED_WITHOUT_POPUP")}, {"COUNT", 2}};
    // The first pass replaces a file that holds another entry, the second has to create the folder
    // "Support" on the way, and the third replaces what the first one wrote.
    for (const QString& path : {file, nested, file}) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_TRUE(PlistFile::replaceRootDictionary(path, entries));
        // The key comparison inside also proves that "old" is gone: a replacement does not merge
        // with what was there.
        expectSameValue(PlistFile::rootDictionary(path), entries, path);
        const QFileInfo info(path);
        // The listing includes hidden files, so a leftover temporary file would show up.
        // Directories are left out, which is why "Support" does not disturb the third pass.
        EXPECT_EQ(info.dir().entryList(QDir::Files | QDir::Hidden, QDir::Name),
                  (QStringList{info.fileName(), info.fileName() + ".lock"}));
    }
    EXPECT_FALSE(PlistFile::replaceRootDictionary(QString(), entries));
}

// An XML list whose root dictionary holds, under "a", arrays nested so that
// the whole list is depth levels deep.
QByteArray deepXml(int depth)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict><key>a</key>";
    // The root dictionary is level one, leaving depth - 1 arrays: depth 3 puts two arrays, one
    // inside the other, under "a".
    xml += QByteArray("<array>").repeated(depth - 1);
    xml += QByteArray("</array>").repeated(depth - 1);
    xml += "</dict>\n</plist>\n";
    return xml;
}

// Appends the low size bytes of the value, highest first: 0x0102 with size 4 becomes 00 00 01 02.
// Higher bytes that do not fit are dropped, so the caller must choose a size wide enough.
void appendBigEndian(QByteArray* bytes, quint64 value, int size)
{
    for (int i = size - 1; i >= 0; --i)
        bytes->append(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// The same shape in the binary form: object 0 the root dictionary, 1 its key,
// 2 onwards one array inside the next, the last one empty.
QByteArray deepBinary(int depth)
{
    QByteArray bytes = "bplist00";
    std::vector<quint64> offsets;
    // Each object's position is noted just before its bytes are appended, in object order, because
    // the offset table written later is indexed by object number. The root lands at 8, right after
    // the header.
    offsets.push_back(bytes.size());
    bytes.append(char(0xD1));
    // References take four bytes because the deepest list in the tests has 100001 objects, more
    // than the 65536 that two bytes can number.
    appendBigEndian(&bytes, 1, 4);
    appendBigEndian(&bytes, 2, 4);
    offsets.push_back(bytes.size());
    // The literal is split because a hexadecimal escape takes in every hex digit that follows, and
    // the letter a is one; joined, the two bytes would be read as a single escape.
    bytes.append("\x51" "a", 2);
    // One dictionary, one key and depth - 1 arrays. Depth 3 gives four objects: array 2 refers to
    // array 3, which is empty. The depth must be at least 2, since the root always refers to
    // object 2 as its value.
    const quint64 objects = static_cast<quint64>(depth) + 1;
    for (quint64 index = 2; index < objects; ++index) {
        offsets.push_back(bytes.size());
        const bool last = index + 1 == objects;
        bytes.append(char(last ? 0xA0 : 0xA1));
        if (!last)
            appendBigEndian(&bytes, index + 1, 4);
    }
    const quint64 table = bytes.size();
    for (quint64 offset : offsets)
        appendBigEndian(&bytes, offset, 4);
    // The trailer has a fixed size of 32 bytes: six zeros, the width of an offset, the width of a
    // reference, then the object count, the root's number and the position of the offset table in
    // eight bytes each. Both widths have to match the 4 used above.
    bytes.append(QByteArray(6, '\0'));
    bytes.append(char(4));
    bytes.append(char(4));
    appendBigEndian(&bytes, objects, 8);
    appendBigEndian(&bytes, 0, 8);
    appendBigEndian(&bytes, table, 8);
    return bytes;
}

// Nested lists as deep as asked, scalar at the bottom.
QVariant deepValue(int depth)
{
    // The scalar is not a level of its own: depth 0 returns the bare number, depth 2 a list
    // holding a list holding 1.
    QVariant value = 1;
    for (int i = 0; i < depth; ++i)
        value = QVariantList{value};
    return value;
}

TEST_F(PlistFileTest, ListsNestedBeyondTheLimitAreRefusedBeforeTheyAreParsed)
{
    const int limit = PlistGuard::kMaxDepth;
    struct Case {
        const char* form;
        int depth;
        bool readable;
    };
    // The limit is inclusive: a list exactly that deep is still read, one level more is refused,
    // and both forms must agree on where the line runs.
    const Case cases[] = {
        {"xml", limit, true},   {"xml", limit + 1, false},   {"xml", 100000, false},
        {"binary", limit, true}, {"binary", limit + 1, false}, {"binary", 100000, false},
    };
    for (const Case& c : cases) {
        const std::string what = std::string(c.form) + " nested " + std::to_string(c.depth);
        const QByteArray contents = std::string(c.form) == "xml" ? deepXml(c.depth) : deepBinary(c.depth);
        writeFile(file, contents);
        const QVariant a = PlistFile::getDataFromPath(file, QStringLiteral("a"));
        EXPECT_EQ(a.isValid(), c.readable) << what;
        // A store has to read the old entries before it can write them back, so it succeeds just
        // where the read does. That success rewrites the file, hence the byte comparison is made
        // for refused files alone.
        EXPECT_EQ(PlistFile::createFileAtPath(file, 1, QStringLiteral("b")), c.readable) << what;
        if (!c.readable) {
            EXPECT_EQ(contentsOf(file), contents) << what << ": a refused file is left alone";
        }
    }
}

// A binary list of one root dictionary entry, the key and value objects as
// given (one-byte references and offsets).
QByteArray binaryEntry(const QByteArray& key, const QByteArray& value)
{
    QByteArray bytes = "bplist00";
    const QByteArray dict("\xD1\x01\x02", 3);
    // The root sits behind the eight-byte header, the key behind the root's three bytes and the
    // value behind the key: with a two-byte key the offsets are 8, 11 and 13.
    const char offsets[3] = {8, char(8 + dict.size()), char(8 + dict.size() + key.size())};
    bytes += dict + key + value;
    // The table's position has to fit in one byte, so key and value together may take at most 244
    // bytes. It passes through an unsigned byte further down, because a plain char may be signed
    // and would spread its sign over the eight-byte field.
    const char table = char(bytes.size());
    bytes.append(offsets, 3);
    bytes.append(QByteArray(6, '\0'));
    bytes.append(char(1));
    bytes.append(char(1));
    appendBigEndian(&bytes, 3, 8);
    appendBigEndian(&bytes, 0, 8);
    appendBigEndian(&bytes, static_cast<quint8>(table), 8);
    return bytes;
}

// Key and value go in unescaped, so character references and raw NUL bytes reach the reader
// exactly as the test wrote them.
QByteArray xmlEntry(const QByteArray& key, const QByteArray& value)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict><key>" + key
           + "</key><string>" + value + "</string></dict>\n</plist>\n";
}

// libplist aborts the process on a text holding NUL; such files are refused.
TEST_F(PlistFileTest, TextsHoldingANulCharacterAreRefused)
{
    struct Case {
        const char* what;
        QByteArray contents;
        bool readable;
    };
    // Rows holding a NUL pass explicit lengths, as a plain literal would end there. The readable
    // rows are near misses: &#10; and &#100; contain a zero digit but mean a line feed and the
    // letter d, and the last text has the UTF-16 units 0x0076 and 0x0100, with zero bytes but no
    // NUL character.
    const Case cases[] = {
        {"xml raw NUL in a text", xmlEntry("a", QByteArray("x\0y", 3)), false},
        {"xml reference to NUL in a text", xmlEntry("a", "x&#0;y"), false},
        {"xml padded hex reference to NUL in a key", xmlEntry("a&#x00;", "v"), false},
        {"xml other references", xmlEntry("a", "x&#10;&#x41;&#100;"), true},
        {"binary ASCII text with NUL", binaryEntry("\x51" "a", QByteArray("\x53x\0y", 4)), false},
        {"binary UTF-16 key with NUL", binaryEntry(QByteArray("\x62\0a\0\0", 5), "\x51v"), false},
        {"binary plain texts", binaryEntry("\x51" "a", QByteArray("\x62\0v\x01\0", 5)), true},
    };
    for (const Case& c : cases) {
        writeFile(file, c.contents);
        EXPECT_EQ(PlistFile::getDataFromPath(file, QStringLiteral("a")).isValid(), c.readable) << c.what;
        // For the rows with a NUL in the key the failed read of "a" alone would prove little, as
        // the key may simply differ; the refused store shows that the whole file was turned down.
        EXPECT_EQ(PlistFile::createFileAtPath(file, 1, QStringLiteral("b")), c.readable) << c.what;
    }
}

// -1 and 18446744073709551615 are the same 64 bits to libplist: the second
// must not read as the first, to be written back as -1.
TEST_F(PlistFileTest, IntegersReadAsTheFileWroteThem)
{
    // The rows sit on both sides of the borders of the signed range. 9223372036854775807 is the
    // largest value read as signed, one more is read as unsigned, and -1 has the same bits as the
    // first row, so only the type tells them apart.
    const struct {
        const char* text;
        QMetaType::Type type;
        qulonglong bits;
    } cases[] = {
        {"18446744073709551615", QMetaType::ULongLong, ~qulonglong(0)},
        {"9223372036854775808", QMetaType::ULongLong, qulonglong(1) << 63},
        {"9223372036854775807", QMetaType::LongLong, (qulonglong(1) << 63) - 1},
        {"-1", QMetaType::LongLong, ~qulonglong(0)},
        {"-9223372036854775808", QMetaType::LongLong, qulonglong(1) << 63},
        {"5", QMetaType::LongLong, 5},
    };
    for (const auto& c : cases) {
        writeFile(file, QByteArray("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>n</key><integer>") + c.text
                            + "</integer></dict></plist>");
        const QVariant n = PlistFile::getDataFromPath(file, QStringLiteral("n"));
        EXPECT_EQ(n.typeId(), c.type) << c.text;
        // Converting a negative signed value to unsigned keeps its 64 bits, which allows one
        // expected column for both types.
        EXPECT_EQ(n.toULongLong(), c.bits) << c.text;
        // What is read is written back as it was, or refused.
        EXPECT_EQ(PlistFile::setValueForKey(file, n, QStringLiteral("m")), c.type == QMetaType::LongLong) << c.text;
        // A value in the signed range is copied to a second key and must come back equal; the
        // unsigned ones were refused by the store, so there is nothing to read.
        if (c.type == QMetaType::LongLong) {
            EXPECT_EQ(PlistFile::getDataFromPath(file, QStringLiteral("m")).toLongLong(), n.toLongLong()) << c.text;
        }
    }
}

TEST_F(PlistFileTest, BinaryListsWithinTheLimitReadAsBefore)
{
    // Built with libplist itself, as a counterpart to the lists assembled by hand. Arrays and
    // dictionaries take over the nodes added to them, so freeing the root frees the whole tree.
    plist_t root = plist_new_dict();
    plist_t inner = plist_new_array();
    plist_array_append_item(inner, plist_new_string("x"));
    plist_array_append_item(inner, plist_new_dict());
    plist_dict_set_item(root, "list", inner);
    plist_dict_set_item(root, "n", plist_new_uint(7));
    char* bin = nullptr;
    uint32_t length = 0;
    plist_to_bin(root, &bin, &length);
    // The tree can go at once because the binary form is a separate buffer; that buffer is
    // released further down, after its bytes have been written to the file.
    plist_free(root);
    writeFile(file, QByteArray(bin, static_cast<qsizetype>(length)));
    std::free(bin);

    EXPECT_EQ(PlistFile::getDataFromPath(file, QStringLiteral("n")).toLongLong(), 7);
    EXPECT_EQ(PlistFile::getDataFromPath(file, QStringLiteral("list")).toList(),
              (QVariantList{QStringLiteral("x"), QVariantMap()}));
}

TEST_F(PlistFileTest, ValuesThatWouldNestBeyondTheLimitAreNotStored)
{
    const int limit = PlistGuard::kMaxDepth;
    ASSERT_TRUE(PlistFile::createFileAtPath(file, QVariantMap(), QStringLiteral("d")));
    const QByteArray before = contentsOf(file);
    // The root dictionary is the first level, each key of a path one more.
    EXPECT_FALSE(PlistFile::createFileAtPath(file, deepValue(limit), QStringLiteral("a")));
    // One list fewer than the line above, but the path goes through the dictionary "d", which adds
    // a level: root, d and limit - 1 lists make limit + 1.
    EXPECT_FALSE(PlistFile::createFileAtPath(file, deepValue(limit - 1), QStringLiteral("d.a")));
    EXPECT_FALSE(PlistFile::createFileAtPath(file, deepValue(5000), QStringLiteral("a")));
    EXPECT_EQ(contentsOf(file), before);

    // With the root as one level, limit - 1 lists fill the limit exactly, so this store has to
    // succeed.
    ASSERT_TRUE(PlistFile::createFileAtPath(file, deepValue(limit - 1), QStringLiteral("a")));
    QVariant read = PlistFile::getDataFromPath(file, QStringLiteral("a"));
    int depth = 0;
    // Unwraps one list per turn until the scalar is reached. An empty list would give an invalid
    // value and end the loop as well, so a truncated result shows as too small a count.
    for (; read.typeId() == QMetaType::QVariantList; read = read.toList().value(0))
        ++depth;
    EXPECT_EQ(depth, limit - 1);
}

class PlistFileLinkTest : public PlistFileTest {
protected:
    // Uses lstat, which looks at the link itself; stat would follow it and report the target. A
    // missing path counts as no link.
    static bool isLink(const QString& path)
    {
        struct stat st {};
        return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
    }
    // The target is stored as text and need not exist. A relative one is resolved from the folder
    // that holds the link, not from the working directory.
    static void link(const QString& target, const QString& at)
    {
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(at).constData()), 0);
    }
};

TEST_F(PlistFileLinkTest, StoresThroughALinkUpdateItsTargetAndKeepTheLink)
{
    struct Case {
        const char* what;
        bool relative;
        bool targetExists;
    };
    const Case cases[] = {
        {"absolute link", false, true},
        {"relative link", true, true},
        {"link to a file not made yet", false, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        // The number gives each case its own pair of folders, so nothing from an earlier case can
        // satisfy a later one. It is raised on the next line, after both names have used it.
        const QString repo = dir.filePath(QStringLiteral("dotfiles%1").arg(n));
        const QString settings = dir.filePath(QStringLiteral("config%1").arg(n++));
        const bool made = QDir().mkpath(repo) && QDir().mkpath(settings);
        EXPECT_TRUE(made);
        // Goes on to the next row rather than ending the test, so one failed preparation does not
        // hide the other results.
        if (!made)
            continue;
        const QString target = repo + QStringLiteral("/Dismora2.plist");
        const QString linked = settings + QStringLiteral("/Dismora2.plist");
        if (c.targetExists) {
            const bool written = PlistFile::createFileAtPath(target, QStringLiteral("kept"), QStringLiteral("old"));
            EXPECT_TRUE(written);
            if (!written)
                continue;
        }
        // For the second row the link text is "../dotfiles1/Dismora2.plist", which leads from
        // config1 to its neighbour folder.
        link(c.relative ? QStringLiteral("../") + QFileInfo(repo).fileName() + QStringLiteral("/Dismora2.plist")
                        : target,
             linked);

        const bool written = PlistFile::createFileAtPath(linked, 3, QStringLiteral("AutoUpdate"));
        EXPECT_TRUE(written) << c.what;
        if (!written)
            continue;
        EXPECT_TRUE(isLink(linked)) << c.what;
        EXPECT_EQ(PlistFile::getDataFromPath(target, QStringLiteral("AutoUpdate")).toInt(), 3) << c.what;
        EXPECT_EQ(PlistFile::getDataFromPath(linked, QStringLiteral("AutoUpdate")).toInt(), 3) << c.what;
        if (c.targetExists) {
            EXPECT_EQ(PlistFile::getDataFromPath(target, QStringLiteral("old")).toString(), "kept") << c.what;
        }
        // Even the lock file must not appear here, so locking and writing have to happen where the
        // link leads. System entries are included because Qt lists a dangling link under that
        // filter.
        EXPECT_EQ(QDir(settings).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{"Dismora2.plist"})
            << c.what << ": nothing is written beside the link";
    }
}

TEST_F(PlistFileLinkTest, ALockFileThatIsALinkIsNotFollowed)
{
    ASSERT_TRUE(PlistFile::createFileAtPath(file, 1, QStringLiteral("a")));
    const QByteArray before = contentsOf(file);
    const QString elsewhere = dir.filePath(QStringLiteral("elsewhere"));
    // The first store left a real lock file; a symbolic link cannot be created over an existing
    // name.
    QFile::remove(file + QStringLiteral(".lock"));
    link(elsewhere, file + QStringLiteral(".lock"));

    EXPECT_FALSE(PlistFile::createFileAtPath(file, 2, QStringLiteral("a")));
    // The link's target does not exist beforehand, so following the link while creating the lock
    // would leave a new file there.
    EXPECT_FALSE(QFile::exists(elsewhere)) << "the lock's link target was created";
    EXPECT_EQ(contentsOf(file), before);
}

TEST_F(PlistFileTest, ModifyMergesIntoTheEntryAsStoredNow)
{
    auto mergeScreen = [](const QString& screen, double ratio) {
        // The inner function copies both values, because it is called after mergeScreen has
        // returned and its parameters are gone.
        return [screen, ratio](const QVariant& current) {
            // On the first call there is no entry yet and the map starts empty; on the second it
            // already holds screen "1", which has to survive.
            QVariantMap all = current.toMap();
            all[screen] = QVariantMap{{"Quad", QVariantMap{{"verticalPivotRatio", ratio}}}};
            return QVariant(all);
        };
    };
    ASSERT_TRUE(PlistFile::modifyDataAtPath(file, "ScreenSettings", mergeScreen("1", 0.25)));
    ASSERT_TRUE(PlistFile::modifyDataAtPath(file, "ScreenSettings", mergeScreen("2", 0.75)));
    const QVariantMap all = PlistFile::getDataFromPath(file, "ScreenSettings").toMap();
    EXPECT_EQ(all.keys(), (QStringList{"1", "2"}));
    EXPECT_EQ(PlistFile::getDataFromPath(file, "ScreenSettings.1.Quad.verticalPivotRatio").toDouble(), 0.25);

    const QByteArray before = contentsOf(file);
    // An invalid result from the callback means nothing is stored; it does not delete the entry.
    EXPECT_FALSE(PlistFile::modifyDataAtPath(file, "ScreenSettings", [](const QVariant&) { return QVariant(); }));
    EXPECT_FALSE(PlistFile::modifyDataAtPath(file, "a.b", mergeScreen("3", 0.5)));
    EXPECT_EQ(contentsOf(file), before);

    // The folder does not exist yet, so modifying has to create the directory as well as the file.
    const QString nested = dir.filePath("DMRMultiMonitor/UserDefaults.plist");
    EXPECT_TRUE(PlistFile::modifyDataAtPath(nested, "ScreenSettings", mergeScreen("1", 0.5)));
    EXPECT_EQ(PlistFile::getDataFromPath(nested, "ScreenSettings.1.Quad.verticalPivotRatio").toDouble(), 0.5);
}

}  // namespace

TEST_F(PlistFileTest, LiteralKeysKeepTheirDots)
{
    // setValueForKey and valueForKey take the whole string as one root key, whereas
    // getDataFromPath splits it at the dot and looks for "v2_1234_AutoPivot" inside a dictionary
    // "DMR 27Q".
    const QString key = QStringLiteral("DMR 27Q.v2_1234_AutoPivot");
    ASSERT_TRUE(PlistFile::setValueForKey(file, true, key));
    ASSERT_TRUE(PlistFile::setValueForKey(file, 7, QStringLiteral("Plain")));
    EXPECT_EQ(PlistFile::valueForKey(file, key), QVariant(true));
    EXPECT_EQ(PlistFile::valueForKey(file, QStringLiteral("Plain")).toInt(), 7);
    // Read as a path the dot would name a dictionary that does not exist.
    EXPECT_FALSE(PlistFile::getDataFromPath(file, key).isValid());
    EXPECT_FALSE(PlistFile::valueForKey(file, QStringLiteral("DMR 27Q")).isValid());
    EXPECT_FALSE(PlistFile::setValueForKey(file, true, QString()));
}

namespace {

// What a user or a broken tool may leave at the settings path: read as no
// settings at once, named in a warning, and never replaced by a store.
TEST_F(PlistFileTest, WhatIsNoRegularFileOfBoundedSizeIsNeitherReadNorReplaced)
{
    // Opening a FIFO for reading normally blocks until a writer appears, so a reader that opened
    // it without precaution would hang this test rather than fail it.
    const auto fifo = [](const QString& path) { return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0; };
    const auto linkTo = [](const char* target) {
        return [target](const QString& path) { return ::symlink(target, QFile::encodeName(path).constData()) == 0; };
    };
    // Resizing sets a length of 2147483648 bytes without writing data, so the size check is met by
    // a file that needs next to no disk space on a file system with sparse files.
    const auto sparse = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.resize(qint64(2) << 30);
    };
    const auto folder = [](const QString& path) { return QDir().mkdir(path); };
    const struct {
        const char* what;
        std::function<bool(const QString&)> make;
        const char* said;
    } cases[] = {
        {"a FIFO", fifo, "is not a regular file"},
        {"a link to /dev/zero", linkTo("/dev/zero"), "is not a regular file"},
        {"a 2 GiB sparse file", sparse, "is larger than 16777216 bytes"},
        {"a folder", folder, "is not a regular file"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = dir.filePath(QStringLiteral("Dismora2-%1.plist").arg(n++));
        const bool made = c.make(path);
        EXPECT_TRUE(made);
        if (!made)
            continue;
        // What stands at the path, as a user would look at it.
        const auto kind = [&path] {
            const QFileInfo info(path);
            return std::make_tuple(info.isSymLink(), info.isFile(), info.isDir(), info.size());
        };
        const auto before = kind();
        {
            // The reads get their own scope, so their warnings are cleared before the stores below
            // are watched. Otherwise a message from a read could stand in for one a store failed
            // to give.
            Warnings warnings;
            EXPECT_FALSE(PlistFile::getDataFromPath(path, QStringLiteral("AutoUpdate")).isValid());
            EXPECT_TRUE(PlistFile::rootDictionary(path).isEmpty());
            EXPECT_TRUE(warnings.text().contains(path + QLatin1Char(' ') + QLatin1String(c.said)))
                << warnings.text().toStdString();
        }
        Warnings warnings;
        EXPECT_FALSE(PlistFile::setValueForKey(path, true, QStringLiteral("AutoUpdate")));
        EXPECT_FALSE(PlistFile::replaceRootDictionary(path, {{QStringLiteral("AutoUpdate"), true}}));
        EXPECT_FALSE(PlistFile::modifyDataAtPath(path, QStringLiteral("AutoUpdate"),
                                                 [](const QVariant&) { return QVariant(true); }));
        EXPECT_TRUE(warnings.text().contains(QLatin1String("not saved"))) << warnings.text().toStdString();
        // A refused store must not have swapped the object for a regular file, which a rename over
        // the path would do to a FIFO or a link.
        EXPECT_EQ(kind(), before);
        EXPECT_TRUE(QDir(dir.path()).entryList({QStringLiteral("*.tmp-*")}, QDir::Files | QDir::Hidden).isEmpty());
    }
    // Confirms that the loop reached each row; a row added to the table needs this number raised.
    EXPECT_EQ(n, 4);
}

// Another program holding the lock delays a store by a bounded wait on the
// process clock, after which the store fails with the reason and changes
// nothing; once the lock is free the store goes through.
TEST_F(PlistFileTest, ALockHeldElsewhereIsWaitedForABoundedTime)
{
    // Also creates the lock file, which the open below relies on, as it does not pass O_CREAT.
    ASSERT_TRUE(PlistFile::setValueForKey(file, 1, QStringLiteral("a")));
    const int holder = ::open(QFile::encodeName(file + QStringLiteral(".lock")).constData(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    // A flock belongs to the open file description, so this separate descriptor conflicts with the
    // store's own one even inside the same process and can play the other program.
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    {
        auto manual = std::make_shared<dmr::ManualClock>();
        dmr::ScopedClock clock(manual);
        Warnings warnings;
        EXPECT_FALSE(PlistFile::setValueForKey(file, 2, QStringLiteral("a")));
        EXPECT_TRUE(warnings.text().contains(QLatin1String("held by another program")))
            << warnings.text().toStdString();
        // The wait is read from the manual clock as time slept. It has to reach the full limit but
        // stay below twice that, so neither giving up early nor waiting a second round passes.
        EXPECT_GE(manual->slept(), std::chrono::milliseconds(AtomicFile::kLockWaitMs));
        EXPECT_LT(manual->slept(), std::chrono::milliseconds(2 * AtomicFile::kLockWaitMs));
        // While that waiter still waits, later stores wait as long and fail
        // alike, and no waiting thread joins it.
        const auto threads = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (int store = 1; store <= 3; ++store) {
            // The slept time adds up over the life of the clock, so each store is measured as a
            // difference.
            const auto before = manual->slept();
            EXPECT_FALSE(PlistFile::setValueForKey(file, 3, QStringLiteral("a")));
            EXPECT_GE(manual->slept() - before, std::chrono::milliseconds(AtomicFile::kLockWaitMs));
            EXPECT_LT(manual->slept() - before, std::chrono::milliseconds(2 * AtomicFile::kLockWaitMs));
        }
        EXPECT_EQ(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(),
                  threads.size());
    }
    // Neither the value 2 nor the value 3 from the timed-out stores got through.
    EXPECT_EQ(PlistFile::getDataFromPath(file, QStringLiteral("a")).toInt(), 1);
    // The waiter given up on takes the lock once it is free and lets it go.
    ::close(holder);
    // Closing the only descriptor of that lock released it, so this store can get its turn within
    // the bounded wait, even if the earlier waiter takes the lock first.
    EXPECT_TRUE(PlistFile::setValueForKey(file, 2, QStringLiteral("a")));
    EXPECT_EQ(PlistFile::getDataFromPath(file, QStringLiteral("a")).toInt(), 2);
}

}  // namespace
