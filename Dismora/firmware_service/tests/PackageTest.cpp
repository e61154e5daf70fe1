// Unpacking firmware packages with libzip: both encryptions with the
// model's password from the settings, the part mask, and every archive that
// must be refused whole, with nothing left of it and nothing written
// outside the package folder.
#include "Dismora/firmware_service/FirmwarePackage.h"
#include "Dismora/firmware_service/FirmwareServiceTables.h"
#include "Dismora/firmware_service/tests/PackageBuilder.h"
#include "platform/core/Paths.h"
#include "shared/PlistFile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace {

using fwtest::Entry;
using fwtest::writePackage;

// Stored in the settings by SetUp and joined into the password by password(), so both sides must
// use this one constant.
const char* const kTail = "test-tail-0001x";
const QString kModel = QStringLiteral("ZRT-TEST1");

// Gives each test a known model, a key in the settings and an empty package folder below a
// temporary one. unzipFile receives only paths and a model name, so the rest has to reach it
// through the installed tables and the settings file.
class Unpacking : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        FirmwareServiceTables t;
        // Being listed as an MStar scaler makes a /Scaler/ image of this model count as 0x80008 in
        // the part mask.
        t.models.insert(kModel, FirmwareModelRow{kModel, QStringLiteral("none"), QString(), false, false});
        t.mstarScaler.insert(kModel);
        FirmwareServiceTables::install(t);
        // The settings folder may not exist yet, and the write that follows needs it.
        dmr::Paths::ensureParentDir(dmr::Paths::appSettingsFile());
        PlistFile::setValueForKey(QString::fromStdString(dmr::Paths::appSettingsFile()), QString::fromLatin1(kTail),
                                  QStringLiteral("FirmwarePackageKeyTail"));
        // Sits one level below dir on purpose. From DMR/MODEL_BAD, the entry "../../escaped.txt"
        // would land directly in dir, where strayFiles() can find it and where cleaning up is
        // automatic.
        target = dir.filePath(QStringLiteral("DMR"));
        QDir().mkpath(target);
    }
    void TearDown() override { FirmwareServiceTables::install({}); }

    // Must be built just as the unpacker builds it, from model name, separator and stored tail;
    // otherwise even a good package would fail to open.
    std::string password() const { return kModel.toStdString() + "!" + kTail; }

    // Every file below the temporary folder, outside the package folder.
    QStringList strayFiles() const
    {
        QStringList out;
        // Hidden adds dot files, and System adds things such as FIFOs and dangling links, which a
        // plain file listing leaves out. The walk includes target, so a leftover there is reported
        // too.
        QDirIterator it(dir.path(), QDir::Files | QDir::System | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString f = it.next();
            // The archives the tests write lie in the same folder and are not leftovers.
            if (!f.endsWith(QLatin1String(".zip")))
                out.append(f);
        }
        return out;
    }

    QTemporaryDir dir;
    QString target;
};

TEST_F(Unpacking, BothEncryptionsUnpackWithTheModelsPassword)
{
    // Both rounds use the same file name, so the second archive replaces the first and is unpacked
    // where the first one's files still lie.
    for (zip_uint16_t method : {zip_uint16_t(ZIP_EM_AES_256), zip_uint16_t(ZIP_EM_TRAD_PKWARE)}) {
        const QString zip = dir.filePath(QStringLiteral("MODEL_PKG.zip"));
        const bool written = writePackage(zip,
                                          {{"images.txt", "ver=3.60\nimg=/Scaler/s.bin\nver=4.06\nIMG=/NXP/n.bin\n"},
                                           {"Scaler/", ""},
                                           {"Scaler/s.bin", "scaler"},
                                           {"NXP/n.bin", "nxp"}},
                                          password(), method);
        EXPECT_TRUE(written);
        // Continues instead of asserting, so a failure with one encryption still lets the other be
        // tried.
        if (!written)
            continue;
        // The mask is shared by the whole process. Clearing it first means the bits checked below
        // come from this package.
        FirmwarePackage::processPartMask() = 0;
        const FirmwarePackage::Result r = FirmwarePackage::unzipFile(zip, target, kModel);
        EXPECT_TRUE(r.ok) << qPrintable(r.error);
        if (!r.ok)
            continue;
        // The descriptor names a /Scaler/ image, 0x80008 for this model, and an /NXP/ image,
        // 0x40008. Joined they give 0xC0008; the upper-case IMG= line counts as well.
        EXPECT_EQ(FirmwarePackage::processPartMask().load(), 0x80008u | 0x40008u);
        QFile image(target + QStringLiteral("/MODEL_PKG/NXP/n.bin"));
        const bool opened = image.open(QIODevice::ReadOnly);
        EXPECT_TRUE(opened);
        if (!opened)
            continue;
        EXPECT_EQ(image.readAll(), QByteArray("nxp"));
        // In Qt's permission bits 0x0070 is the group and 0x0007 is everyone else, so unpacked
        // folders must be open to their owner alone.
        EXPECT_EQ(QFileInfo(target + QStringLiteral("/MODEL_PKG/NXP")).permissions() & 0x0077,
                  QFileDevice::Permissions());
    }
}

TEST_F(Unpacking, HostileAndBrokenArchivesFailWholeAndLeaveNothing)
{
    const std::string good = "ver=1\nimg=/NXP/n.bin\n";
    struct Case {
        const char* what;
        std::vector<Entry> entries;
        std::string password;
    };
    // Apart from the case without images.txt, each archive carries a valid descriptor, so the one
    // odd trait has to cause the refusal. In an entry, the third value makes a link and the fourth
    // leaves the data unencrypted.
    const std::vector<Case> cases = {
        {"zip-slip", {{"images.txt", good}, {"../../escaped.txt", "x"}}, password()},
        {"nested zip-slip", {{"images.txt", good}, {"NXP/../../../escaped.txt", "x"}}, password()},
        {"absolute path", {{"images.txt", good}, {"/tmp/escaped-abs.txt", "x"}}, password()},
        {"symbolic link", {{"images.txt", good}, {"NXP/link", "/etc/passwd", true}}, password()},
        {"wrong password", {{"images.txt", good}, {"NXP/n.bin", "nxp"}}, "not-the-password"},
        {"no images.txt", {{"NXP/n.bin", "nxp"}}, password()},
        // Without the password anybody could have made the package.
        {"entry in clear", {{"images.txt", good}, {"NXP/n.bin", "nxp", false, true}}, password()},
        {"descriptor in clear", {{"images.txt", good, false, true}, {"NXP/n.bin", "nxp"}}, password()},
    };
    for (const Case& c : cases) {
        const QString zip = dir.filePath(QStringLiteral("MODEL_BAD.zip"));
        const bool written = writePackage(zip, c.entries, c.password);
        EXPECT_TRUE(written) << c.what;
        if (!written)
            continue;
        // Starts from a non-zero mask, as after an earlier success. The zero expected afterwards
        // shows that a failed unpacking clears it.
        FirmwarePackage::processPartMask() = 0x40008;
        EXPECT_FALSE(FirmwarePackage::unzipFile(zip, target, kModel).ok) << c.what;
        EXPECT_EQ(FirmwarePackage::processPartMask().load(), 0u) << c.what;
        EXPECT_FALSE(QFileInfo::exists(target + QStringLiteral("/MODEL_BAD"))) << c.what;
        EXPECT_TRUE(strayFiles().isEmpty()) << c.what << ": " << qPrintable(strayFiles().join(u' '));
    }
    // This path lies outside the temporary folder, where strayFiles() does not look.
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/tmp/escaped-abs.txt")));
}

// What the path names is opened once, as the file it is: a FIFO put there
// would block the interface thread in open(), a link could point anywhere.
TEST_F(Unpacking, OnlyARegularFileIsOpened)
{
    // A valid package, so the link to it is refused for being a link and not for its contents. The
    // last line of the test unpacks it directly to confirm this.
    const QString good = dir.filePath(QStringLiteral("GOOD.zip"));
    ASSERT_TRUE(writePackage(good, {{"images.txt", "ver=1\nimg=/NXP/n.bin\n"}}, password()));
    const QByteArray fifo = QFile::encodeName(dir.filePath(QStringLiteral("MODEL_FIFO.zip")));
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    const QString link = dir.filePath(QStringLiteral("MODEL_LINK.zip"));
    ASSERT_TRUE(QFile::link(good, link));
    const QString folder = dir.filePath(QStringLiteral("MODEL_DIR.zip"));
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const QString& zip : {QFile::decodeName(fifo), link, folder}) {
        SCOPED_TRACE(zip.toStdString());
        EXPECT_FALSE(FirmwarePackage::unzipFile(zip, target, kModel).ok);
        EXPECT_FALSE(QFileInfo::exists(target + u'/' + QFileInfo(zip).completeBaseName() + "/images.txt"));
    }
    EXPECT_TRUE(FirmwarePackage::unzipFile(good, target, kModel).ok);
}

// The directory is checked before anything is written: a small file that
// announces a gigabyte is refused at once, not after writing it out.
TEST_F(Unpacking, TooMuchAnnouncedIsRefusedBeforeWriting)
{
    struct Case {
        const char* what;
        int entries;
        std::size_t size;
    };
    // The first case announces 4000 x 307200 = 1228800000 bytes, more than a gibibyte. The second
    // has one-byte entries, so their number is what exceeds the limit, not their size.
    const Case cases[] = {
        {"4000 entries of 300 KB", 4000, 300 * 1024},
        {"more entries than allowed", static_cast<int>(FirmwarePackage::kMaxEntries) + 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Entry> entries{{"images.txt", "ver=1\nimg=/NXP/n.bin\n"}};
        // A non-zero size makes the builder use its shared block of zeros, which deflates to
        // almost nothing, so no large buffer is needed per entry.
        for (int i = 0; i < c.entries; ++i)
            entries.push_back({"NXP/" + std::to_string(i) + ".bin", std::string(), false, false, c.size});
        const QString zip = dir.filePath(QStringLiteral("MODEL_BIG.zip"));
        const bool written = writePackage(zip, entries, password(), ZIP_EM_TRAD_PKWARE);
        EXPECT_TRUE(written);
        if (!written)
            continue;
        // 8 << 20 is 8 MiB. Staying below it shows that the refusal rests on what the directory
        // announces, not on the size of the archive itself.
        EXPECT_LT(QFileInfo(zip).size(), 8 << 20);
        if (!(QFileInfo(zip).size() < 8 << 20))
            continue;
        // A file in the way of the first entry: an unpacker that writes
        // before it looks at the whole directory fails on it instead.
        const QString folder = dir.filePath(QStringLiteral("into"));
        // Repeated in each round, because a refused extraction may leave the folder empty or
        // remove it.
        const bool made = QDir().mkpath(folder);
        EXPECT_TRUE(made);
        if (!made)
            continue;
        QFile blocker(folder + QStringLiteral("/images.txt"));
        const bool opened = blocker.open(QIODevice::WriteOnly);
        EXPECT_TRUE(opened);
        if (!opened)
            continue;
        blocker.close();
        // Calls extract() directly, since it writes into the folder it is given and so meets the
        // blocking file.
        const FirmwarePackage::Result r =
            FirmwarePackage::extract(zip, folder, QString::fromStdString(password()));
        EXPECT_FALSE(r.ok);
        EXPECT_FALSE(r.error.startsWith(QLatin1String("cannot create"))) << qPrintable(r.error);
        // The blocking file has to be gone as well: a refusal clears the destination, not just
        // what it wrote there.
        EXPECT_TRUE(QDir(folder).isEmpty());
    }
}

TEST_F(Unpacking, ATruncatedArchiveFails)
{
    const QString zip = dir.filePath(QStringLiteral("MODEL_CUT.zip"));
    ASSERT_TRUE(writePackage(zip, {{"images.txt", "ver=1\nimg=/NXP/n.bin\n"}, {"NXP/n.bin", std::string(5000, 'n')}},
                             password()));
    QFile f(zip);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // A zip keeps its central directory at the end, so cutting the file in half loses the list of
    // entries.
    ASSERT_TRUE(f.resize(f.size() / 2));
    f.close();
    EXPECT_FALSE(FirmwarePackage::unzipFile(zip, target, kModel).ok);
    EXPECT_FALSE(QFileInfo::exists(target + QStringLiteral("/MODEL_CUT")));
}

TEST_F(Unpacking, WithoutAKeyInTheSettingsNothingIsUnpacked)
{
    // Takes away the stored part of the password, while the package itself is correct. SetUp
    // writes the key again for each later test.
    PlistFile::removeDataFromPath(QString::fromStdString(dmr::Paths::appSettingsFile()),
                                  QStringLiteral("FirmwarePackageKeyTail"));
    const QString zip = dir.filePath(QStringLiteral("MODEL_PKG.zip"));
    ASSERT_TRUE(writePackage(zip, {{"images.txt", "ver=1\nimg=/NXP/n.bin\n"}}, password()));
    EXPECT_FALSE(FirmwarePackage::unzipFile(zip, target, kModel).ok);
    // This model also has no row in the installed tables.
    EXPECT_FALSE(FirmwarePackage::unzipFile(zip, target, QStringLiteral("ZRT-UNKNOWN")).ok);
}

TEST(PackageRules, EntryNames)
{
    // A name is refused, not repaired: "a//b" and "a/./x" are turned down although they could be
    // shortened. The one change made is dropping a folder's final slash, so "NXP/" becomes "NXP".
    const struct {
        const char* name;
        const char* written;  // nullptr: refused
    } cases[] = {
        {"images.txt", "images.txt"},
        {"NXP/n.bin", "NXP/n.bin"},
        {"NXP/", "NXP"},
        {"../x", nullptr},
        {"a/../../x", nullptr},
        {"a/./x", nullptr},
        {"/etc/passwd", nullptr},
        {"C:/x", nullptr},
        {"a\\..\\x", nullptr},
        {"a//b", nullptr},
        {"", nullptr},
        {"/", nullptr},
        {"a/b\x01", nullptr},
        {"..", nullptr},
    };
    for (const auto& c : cases) {
        const auto r = FirmwarePackage::checkEntryName(c.name);
        if (c.written) {
            EXPECT_TRUE(r) << c.name;
            // Leaves before the dereference below, which needs a value.
            if (!r)
                continue;
            EXPECT_EQ(*r, c.written);
        } else {
            EXPECT_FALSE(r) << c.name;
        }
    }
}

TEST(PackageRules, PartMask)
{
    // Handed to partMask directly, so nothing is installed here. P is in two lists: its PD image
    // gives 0x400008, while M, an MStar model without Realtek PD, gets 0x20008.
    FirmwareServiceTables t;
    t.mstarScaler = {QStringLiteral("M"), QStringLiteral("P")};
    t.realtekScaler = {QStringLiteral("R")};
    t.realtekPd = {QStringLiteral("P")};
    // Folder names must match whole and in case, so /scaler/ and /ScalerMstar/ add nothing, and a
    // line without img= is ignored. X is in no list and gets 0 for a scaler, yet its seven other
    // images combine to 0xF30000C. A lone carriage return also ends a line there.
    const struct {
        const char* descriptor;
        const char* model;
        std::uint32_t mask;
    } cases[] = {
        {"img=/Audio/a.bin\nIMG=/Audio/b.bin", "M", 0x1},
        {"img=/PD/p.bin", "P", 0x400008},
        {"img=/PD/p.bin", "M", 0x20008},
        {"img=/Scaler/s.bin", "M", 0x80008},
        {"img=/Scaler/s.bin", "R", 0x10008},
        {"img=/Scaler/s.bin", "X", 0},
        {"img=/scaler/s.bin", "M", 0},
        {"img=/ScalerMstar/s.bin", "M", 0},
        {"img=/Hub/h.bin\rimg=/TBT/t.bin\nimg=/LED/l\nimg=/DSC/d\nimg=/MIC/m\nimg=/VB/v\nimg=/US/u", "X",
         0x4 | 0x100008 | 0x200008 | 0x1000008 | 0x2000008 | 0x4000008 | 0x8000008},
        {"ver=1\n/NXP/n.bin", "M", 0},
        {"", "M", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FirmwarePackage::partMask(QString::fromLatin1(c.descriptor), QString::fromLatin1(c.model), t), c.mask)
            << c.descriptor << " / " << c.model;
}

}  // namespace
