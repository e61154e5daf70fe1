// The package descriptor and the rules that pick the parts to install:
// descriptor lines, image paths kept inside the package, the version rules
// per part, the image reader, the downloaded-package choice and the time
// class of the scaler resource version.
#include <sys/stat.h>

#include <filesystem>

#include "Dismora/firmware/DMRFileCopyHelper.h"
#include "Dismora/firmware/FirmwareDefaults.h"
#include "Dismora/firmware/FirmwareLog.h"
#include "Dismora/firmware/FirmwareProtocol.h"
#include "Dismora/firmware/FirmwareUtility.h"
#include "Dismora/firmware/PackageDescriptor.h"
#include "Dismora/firmware/QVFileHash.h"
#include "Dismora/firmware/tests/BridgeFixture.h"

namespace dmr::fw::test {
namespace {

namespace fs = std::filesystem;

TEST(PackageDescriptor, LinesTagsAndValues)
{
    // Lines end at \r\n, \n or the Unicode line separator U+2028, and blank or unknown lines are
    // skipped. Tags are recognised whatever their case or accents, so all three spellings of "ver"
    // count as version lines.
    const PackageDescriptor d = PackageDescriptor::parse(
        "ver=1.0\r\nimg=/LED/a.bin\n\nVER=3.05\u2028img=/Scaler/s.bin\nvér=2.0\narea=2,3,7\narea=9\nres=1.02\n"
        "junk line\nimg=/PD/p.bin");
    ASSERT_EQ(d.versions().size(), 3u);
    EXPECT_EQ(d.versions()[1], "VER=3.05");  // the tag is removed only in lower case
    EXPECT_EQ(d.versions()[2], "vér=2.0");
    EXPECT_EQ(d.versionText(), "1.0, VER=3.05, vér=2.0");
    ASSERT_EQ(d.parts().size(), 3u);
    EXPECT_EQ(d.parts()[0].image, "/LED/a.bin");
    // The part takes the version line exactly as stored, with the tag still in front.
    EXPECT_EQ(d.parts()[1].version, "VER=3.05");
    EXPECT_EQ(d.parts()[2].image, "/PD/p.bin");
    // The first area line wins; the later "area=9" is ignored.
    EXPECT_EQ(d.area(), std::optional<std::string>("2,3,7"));
    EXPECT_EQ(d.resource(), std::optional<std::string>("1.02"));
    // With the tag left in the text it does not parse as a number and counts as 0, so such a
    // version loses against an installed one with a higher number.
    EXPECT_EQ(FirmwareUtility::versionNumber(d.versions()[1]), 0);
    EXPECT_EQ(PackageDescriptor::parse("").versionText(), "");
}

// Inside these tests the plain name PackageFolder means this fixture, so the program's own class
// of that name has to be written as dmr::fw::PackageFolder.
class PackageFolder : public BridgeFixture {
protected:
    // Lays out a package as the program finds it after unpacking: a folder below packageDir() with
    // its descriptor in images.txt. The images are left to the test, because some tests need them
    // missing.
    fs::path package(const std::string& name, const std::string& descriptor)
    {
        const fs::path dir = fs::path(packageDir()) / name;
        writeText(dir / "images.txt", descriptor);
        return dir;
    }
};

TEST_F(PackageFolder, ImagesAreOpenedInsideThePackageAndNeverThroughALink)
{
    const fs::path dir = package("MODEL-A", "");
    writeText(dir / "LED" / "a.bin", "led");
    writeText(dir / "PD" / "p.bin", "pd");
    writeText(dir / "PD" / "s.sig", "sig");
    writeText(fs::path(packageDir()) / "secret.bin", "s");
    // This link leads to the parent of the package, so one path through it reaches the secret file
    // and another comes back to a genuine image. Both have to be refused.
    fs::create_symlink(packageDir(), dir / "LED" / "up");
    fs::create_symlink(fs::path(packageDir()) / "secret.bin", dir / "LED" / "link.bin");
    // A relative target is resolved from the folder holding the link, so this one points at the
    // package's own PD folder and never leaves the package.
    fs::create_symlink("../PD", dir / "LED" / "pd");
    fs::create_symlink("p.bin", dir / "PD" / "same.bin");
    // The link names itself; following it would never reach a file.
    fs::create_symlink("loop", dir / "LED" / "loop");
    // Opening a pipe for reading normally blocks until someone writes to it, so the pipe must be
    // refused without hanging the caller.
    ASSERT_EQ(::mkfifo((dir / "LED" / "fifo").c_str(), 0600), 0);
    struct Case {
        const char* value;
        // The image's path inside the package and its bytes; null: refused.
        const char* image;
        const char* bytes;
        // The signature's bytes; null: no signature.
        const char* signature;
    };
    // Dots are worked out on the names before the disk is touched: "/LED/new/../a.bin" opens
    // although there is no folder "new". What counts is whether the path climbs above the package
    // on the way: "/LED/../../secret.bin" goes down one and up two, and is refused.
    const Case cases[] = {
        {"/LED/a.bin", "LED/a.bin", "led", nullptr},
        {"LED/a.bin", "LED/a.bin", "led", nullptr},
        {"/LED/./a.bin", "LED/a.bin", "led", nullptr},
        {"/LED/../LED/a.bin", "LED/a.bin", "led", nullptr},
        {"/LED/new/../a.bin", "LED/a.bin", "led", nullptr},
        {"/LED/../../secret.bin", nullptr, nullptr, nullptr},
        {"/PD/../../../etc/passwd", nullptr, nullptr, nullptr},
        {"//../secret.bin", nullptr, nullptr, nullptr},
        {"/LED/missing.bin", nullptr, nullptr, nullptr},
        {"/LED/", nullptr, nullptr, nullptr},
        {"/P8/../", nullptr, nullptr, nullptr},
        {"/LED/..", nullptr, nullptr, nullptr},
        {"/.", nullptr, nullptr, nullptr},
        {"/", nullptr, nullptr, nullptr},
        {"", nullptr, nullptr, nullptr},
        {"/LED/fifo", nullptr, nullptr, nullptr},
        // Links are not followed, whether they lead out of the package or
        // stay inside it, at the last name or on the way.
        {"/LED/up/secret.bin", nullptr, nullptr, nullptr},
        {"/LED/up/MODEL-A/LED/a.bin", nullptr, nullptr, nullptr},
        {"/LED/link.bin", nullptr, nullptr, nullptr},
        {"/LED/pd/p.bin", nullptr, nullptr, nullptr},
        {"/PD/same.bin", nullptr, nullptr, nullptr},
        {"/LED/loop", nullptr, nullptr, nullptr},
        {"\xff\x13./../LED/up/x", nullptr, nullptr, nullptr},
        // An image and its signature.
        {"/LED/a.bin:/PD/s.sig", "LED/a.bin", "led", "sig"},
        {"/PD/p.bin:", "PD/p.bin", "pd", nullptr},
        {"/LED/a.bin:/../secret.bin", nullptr, nullptr, nullptr},
        {"/LED/a.bin:/LED/link.bin", nullptr, nullptr, nullptr},
        {"/LED/a.bin:/PD/s.sig:/PD/p.bin", nullptr, nullptr, nullptr},
    };
    std::string why;
    const std::optional<dmr::fw::PackageFolder> folder = dmr::fw::PackageFolder::open(dir.string(), &why);
    ASSERT_TRUE(folder) << why;
    // A missing file and one without bytes both become "(none)", which cannot be confused with the
    // contents written above and stands for "no signature" in the comparison below.
    const auto text = [](const std::shared_ptr<const PackageImage>& file) {
        const std::vector<std::uint8_t>* bytes = file ? file->bytes() : nullptr;
        return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("(none)");
    };
    for (const Case& c : cases) {
        PartImage part;
        const bool opened = PackageDescriptor::openPartImage(*folder, c.value, &part, &why);
        EXPECT_EQ(opened, c.image != nullptr) << c.value;
        // EXPECT_EQ does not stop the test, so a row that opens or fails against expectation must
        // leave here too; the lines below use both part.image and c.image.
        if (!opened || !c.image) {
            EXPECT_TRUE(part.empty()) << c.value;
            EXPECT_FALSE(why.empty()) << c.value;
            continue;
        }
        EXPECT_EQ(part.image->path(), (dir / c.image).string()) << c.value;
        EXPECT_EQ(text(part.image), c.bytes) << c.value;
        // The colon alone marks a pair: "/PD/p.bin:" is paired although it has no signature, so a
        // caller can tell a left-out signature from a plain image.
        EXPECT_EQ(part.paired, std::string(c.value).find(':') != std::string::npos) << c.value;
        EXPECT_EQ(text(part.signature), c.signature ? c.signature : "(none)") << c.value;
    }
}

TEST_F(PackageFolder, WhatIsSwappedAfterTheDescriptorIsReadIsNeverRead)
{
    // The package holds "inside"; a folder outside it the same names with
    // "outside". A folder or file swapped for a link to its outside twin
    // before the descriptor is read is refused; swapped after it, the image
    // that the hash, the flash and the copy see is still the one inside.
    const fs::path outside = fs::path(packageDir()).parent_path() / "outside";
    writeText(outside / "LED" / "a.bin", "outside");
    writeText(outside / "images.txt", "ver=1\nimg=/LED/a.bin\n");
    struct Case {
        const char* name;
        const char* swapped;  // relative to the package; "" the package folder
        bool beforeReading;
    };
    const Case cases[] = {
        {"part folder after reading", "LED", false},
        {"image after reading", "LED/a.bin", false},
        {"package folder after reading", "", false},
        {"part folder before reading", "LED", true},
        {"image before reading", "LED/a.bin", true},
        {"package folder before reading", "", true},
    };
    bridge->unplug();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts from a new package. remove_all deletes links without following them, so
        // the files in the outside folder survive the swaps of earlier rows.
        fs::remove_all(packageDir());
        const fs::path dir = package("MODEL-S", "ver=1\nimg=/LED/a.bin\n");
        writeText(dir / "LED" / "a.bin", "inside");
        // The original is renamed and not deleted, then a link to the outside twin takes its name.
        // From then on, opening the old path again would read "outside", while a file already open
        // still gives "inside".
        const auto swap = [&] {
            const fs::path at = *c.swapped ? dir / c.swapped : dir;
            fs::rename(at, fs::path(at.string() + ".old"));
            fs::create_symlink(*c.swapped ? outside / c.swapped : outside, at);
        };
        if (c.beforeReading)
            swap();
        FirmwareUtility u;
        // Only the last name of the archive path matters: "MODEL-S.zip" leads to the folder
        // MODEL-S below packageDir(), and /somewhere need not exist.
        u.readFirmwareDetailsInSelectedFile("/somewhere/MODEL-S.zip", "M");
        if (c.beforeReading) {
            EXPECT_TRUE(u.NOVATEKLEDImageFile.empty());
            // A refused image takes its version with it, so the part does not look available
            // without a file to flash.
            EXPECT_TRUE(u.newNOVATEKLEDFirmwareVersion.empty());
            continue;
        }
        // The descriptor has been read by now, so whatever is used below must come from the image
        // it opened and not from a second look at the path.
        swap();
        const auto flashed = FirmwareUtility::readImage(u.NOVATEKLEDImageFile.image);
        ASSERT_TRUE(flashed);
        EXPECT_EQ(std::string(flashed->begin(), flashed->end()), "inside");
        // The copy onto the monitor's drive writes and checks those bytes.
        const fs::path target = fs::path(packageDir()).parent_path() / "drive-copy.bin";
        DMRFileCopyHelper copy;
        copy.copyFileAtPath(u.NOVATEKLEDImageFile.image, target.string());
        // The copy runs in the background; hashing the target before it has finished could see
        // only part of the file.
        copy.wait();
        // Comparing the hash of the copy with that of the flashed bytes shows that both uses see
        // the same contents.
        EXPECT_EQ(QVFileHash::sha512HashOfFileAtPath(target.string()), QVFileHash::sha512HashOfData(*flashed));
    }
    EXPECT_TRUE(logged("is a symbolic link"));
}

TEST_F(PackageFolder, DescriptorFillsThePartsOfTheModel)
{
    FirmwareModelTables t;
    // This table decides which controller the PD folder belongs to: for "RTK" the image fills the
    // RTKPD fields, for other models the PD fields.
    t.realtekPd = {"RTK"};
    FirmwareModelTables::install(t);
    const std::string text = "ver=1.20\nimg=/LED/a.bin\nver=3.05\nimg=/Scaler/s.bin\nver=7\nimg=/PD/p.bin\n"
                             "ver=9\nimg=/ScalerMstar/m.bin\nver=5\nimg=/../../x/TBT/t.bin\narea=2,3,4,7\nres=1.03\n";
    const fs::path dir = package("MODEL-A", text);
    for (const char* file : {"LED/a.bin", "Scaler/s.bin", "PD/p.bin", "ScalerMstar/m.bin"})
        writeText(dir / file, file);
    std::vector<std::string> warnings;
    // The sink keeps a reference to a local vector, so it is removed further down, before the
    // second model is read and before the vector goes away.
    FirmwareLog::setWarningSink([&warnings](const std::string& line) { warnings.push_back(line); });
    FirmwareUtility ti;
    std::string shown;
    ti.setVersionTextListener([&](const std::string& s) { shown = s; });
    ti.readDescriptor(text, dir.string(), "TI");
    // The text lists the versions of all five parts, including the one whose image is refused and
    // the one that is not for this model.
    EXPECT_EQ(shown, "1.20, 3.05, 7, 9, 5");
    EXPECT_EQ(ti.newNOVATEKLEDFirmwareVersion, "1.20");
    EXPECT_EQ(ti.NOVATEKLEDImageFile.describe(), dir.string() + "/LED/a.bin");
    // The value comes from the Scaler part; the 9 of the ScalerMstar part does not replace it for
    // this model.
    EXPECT_EQ(ti.newScalerFirmwareVersion, "3.05");
    EXPECT_EQ(ti.newScalerResourceFirmwareVersion, "1.03");
    EXPECT_EQ(ti.scalerAreaValue, "2,3,4,7");
    EXPECT_EQ(ti.newPDFirmwareVersion, "7");
    EXPECT_TRUE(ti.RTKPDImageFile.empty());
    EXPECT_TRUE(ti.TBTImageFile.empty());  // its path leaves the package
    EXPECT_TRUE(ti.newTBTFirmwareVersion.empty());
    FirmwareLog::setWarningSink(nullptr);
    // The refusal and its reason reach the user's log as a warning.
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("\"/../../x/TBT/t.bin\""), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[0].find("leaves the package folder"), std::string::npos) << warnings[0];

    FirmwareUtility rtk;
    // The same descriptor and folder as before, read for a model in the table: the one PD image
    // now goes to the other pair of fields.
    rtk.readDescriptor(text, dir.string(), "RTK");
    EXPECT_EQ(rtk.newRTKPDFirmwareVersion, "7");
    EXPECT_EQ(rtk.RTKPDImageFile.describe(), dir.string() + "/PD/p.bin");
    EXPECT_TRUE(rtk.PDImageFile.empty());
}

TEST_F(PackageFolder, OnlyOneDownloadedPackageIsRead)
{
    writeText(package("MODEL-OLD", "ver=1.00\nimg=/TBT/old.bin\n") / "TBT" / "old.bin", "old");
    const fs::path fresh = package("MODEL-NEW", "ver=2.00\nimg=/NXP/new.bin\n");
    writeText(fresh / "NXP" / "new.bin", "new");
    writeText(package("notes", "ver=9.99\nimg=/TBT/x.bin\n") / "TBT" / "x.bin", "x");
    // The folders are made within moments of each other, so their times could be too close to
    // order. An hour's lead makes this one clearly the newest.
    fs::last_write_time(fresh, fs::last_write_time(fresh) + std::chrono::hours(1));
    bridge->unplug();
    FirmwareUtility u;
    u.readFirmwareVersionInDownloadedTextFile("M");
    EXPECT_EQ(u.newDFUFirmwareVersion, "2.00");
    // An empty field shows that packages are not merged: neither the older package nor "notes",
    // which both carry a TBT part, adds anything to the chosen one.
    EXPECT_TRUE(u.newTBTFirmwareVersion.empty());

    FirmwareUtility named;
    // A model name found in a folder's name outweighs its age: "OLD" picks MODEL-OLD although
    // MODEL-NEW is an hour newer.
    named.readFirmwareVersionInDownloadedTextFile("OLD");
    EXPECT_EQ(named.newTBTFirmwareVersion, "1.00");
    EXPECT_TRUE(named.newDFUFirmwareVersion.empty());
}

TEST_F(PackageFolder, ChosenArchiveNamesItsFolder)
{
    writeText(package("MODEL-X", "ver=4.00\nimg=/NXP/n.bin\n") / "NXP" / "n.bin", "n");
    bridge->unplug();
    struct Case {
        const char* zip;
        const char* version;
    };
    // Taking ".zip" off "...zip" leaves "..", which would name the parent of the package folder.
    // That name, a bare ".." and a name without the extension all have to end with nothing read.
    const Case cases[] = {{"/somewhere/MODEL-X.zip", "4.00"}, {"/somewhere/zip", ""}, {"/a/...zip", ""}, {"/a/..", ""}};
    for (const Case& c : cases) {
        FirmwareUtility u;
        u.readFirmwareDetailsInSelectedFile(c.zip, "M");
        EXPECT_EQ(u.newDFUFirmwareVersion, c.version) << c.zip;
    }
}

// One row of the version rule: the part's bit, the two version texts, whether the user chose the
// file by hand, and whether the part should be installed.
struct RuleCase {
    int bit;
    const char* installed;
    const char* package;
    bool chosen;
    bool answer;
};

// Fills the two version fields that belong to a part's bit, so that a table row can stay free of
// field names.
void setPair(FirmwareUtility& u, int bit, const char* installed, const char* package)
{
    switch (bit) {
    // Both scaler kinds share one pair of fields; the bit passed to the comparison is what
    // separates their rules.
    case FirmwarePart::kRealtekScaler:
    case FirmwarePart::kMstarScaler:
        u.installedScalerFirmwareVersion = installed;
        u.newScalerFirmwareVersion = package;
        break;
    case FirmwarePart::kTiPd:
        u.installedPDFirmwareVersion = installed;
        u.newPDFirmwareVersion = package;
        break;
    case FirmwarePart::kDfu:
        u.installedDFUFirmwareVersion = installed;
        u.newDFUFirmwareVersion = package;
        break;
    case FirmwarePart::kLed:
        u.installedNOVATEKLEDFirmwareVersion = installed;
        u.newNOVATEKLEDFirmwareVersion = package;
        break;
    case FirmwarePart::kDsc:
        u.installedDSCMSTARFirmwareVersion = installed;
        u.newDSCMSTARFirmwareVersion = package;
        break;
    case FirmwarePart::kUsbScaler:
        u.installedUsbScalerFirmwareVersion = installed;
        u.newUsbScalerFirmwareVersion = package;
        break;
    // Parts without a case here, such as the audio and bridge family bits in the table, leave the
    // fields empty.
    default:
        break;
    }
}

TEST(VersionRule, PerPartAndPath)
{
    // Versions are compared as numbers with the dots taken out: "3.05" to "3.10" is 305 against
    // 310. A file chosen by hand may also go back, as 305 to 300 does, but an equal version is
    // refused on both paths. DSC differs: a change in either direction is enough even without a
    // choice, and "1.2" equals "12".
    const RuleCase cases[] = {
        {FirmwarePart::kRealtekScaler, "3.05", "3.05", false, false},
        {FirmwarePart::kRealtekScaler, "3.05", "3.10", false, true},
        {FirmwarePart::kRealtekScaler, "3.05", "3.00", false, false},
        {FirmwarePart::kRealtekScaler, "3.05", "3.00", true, true},
        {FirmwarePart::kRealtekScaler, "3.05", "3.05", true, false},
        {FirmwarePart::kTiPd, "1.2.3", "1.2.4", false, true},
        {FirmwarePart::kDfu, "", "4.05", false, true},
        {FirmwarePart::kDfu, "4.05", "4.5", false, false},  // 405 against 45
        {FirmwarePart::kLed, "7", "6", false, false},
        {FirmwarePart::kLed, "7", "6", true, true},
        {FirmwarePart::kDsc, "12", "11", false, true},
        {FirmwarePart::kDsc, "12", "11", true, true},
        {FirmwarePart::kDsc, "12", "12", false, false},
        {FirmwarePart::kDsc, "1.2", "12", false, false},
        {FirmwarePart::kUsbScaler, "0.00", "1.01", false, true},
        {FirmwarePart::kAudio, "1", "2", false, false},
        {FirmwarePart::kBridgeFamily, "1", "2", true, false},
    };
    for (const RuleCase& c : cases) {
        // A new object for each row keeps versions set for one part from reaching the next.
        FirmwareUtility u;
        setPair(u, c.bit, c.installed, c.package);
        EXPECT_EQ(u.compareFirmwareVersionForFileSelect(c.bit, c.chosen), c.answer)
            << std::hex << c.bit << " " << c.installed << " -> " << c.package << (c.chosen ? " chosen" : "");
    }
}

TEST(VersionRule, ResourceVersionsGoToTheirOwnFields)
{
    FirmwareUtility u;
    u.newScalerResourceFirmwareVersion = "1.03";
    u.newNOVATEKLEDFirmwareVersion = "2.01";
    u.installedDSCMSTARFirmwareVersion = "12";
    u.newDSCMSTARFirmwareVersion = "1.1";
    u.installedScalerResourceFirmwareVersion = FirmwareUtility::kNoResourceVersion;
    // These two calls are made for the fields they fill, so their answers are not looked at.
    u.compareFirmwareVersionForFileSelect(FirmwarePart::kMstarScaler, false);
    u.compareFirmwareVersionForFileSelect(FirmwarePart::kLed, false);
    EXPECT_EQ(u.scalerResourceVersion, "1.03");  // the LED row does not overwrite it
    // The LED part stores its new version with the dots removed, "2.01" as "201", while the scaler
    // field above keeps its text "1.03" unchanged.
    EXPECT_EQ(u.novatekledResourceVersion, "201");
    EXPECT_TRUE(u.compareFirmwareVersionForFileSelect(FirmwarePart::kDsc, false));
    EXPECT_EQ(u.dscmstarResourceVersion, "11");
    u.newDSCMSTARFirmwareVersion = "12";
    EXPECT_FALSE(u.compareFirmwareVersionForFileSelect(FirmwarePart::kDsc, false));
    // The field still holds the 11 of the earlier yes: the comparison that answers no, 12 against
    // 12, does not write it.
    EXPECT_EQ(u.dscmstarResourceVersion, "11");
}

TEST(VersionRule, MstarResourceRule)
{
    struct Case {
        const char* installedResource;
        const char* installed;
        const char* package;
        bool answer;
    };
    // The package's resource version is 1.03 in each row. An older one in the monitor asks for an
    // update even with equal scaler versions, 102 against 103. 80.00 counts as a reason too,
    // although 8000 is larger. In the last row the monitor's resource is newer, but 305 to 310
    // decides.
    const Case cases[] = {
        {"65535", "3.05", "3.05", false},  // no resource version: the version rule alone
        {"1.02", "3.05", "3.05", true},    // older resource in the monitor
        {"1.03", "3.05", "3.05", false},
        {"80.00", "3.05", "3.05", true},   // the 8000 marker
        {"1.04", "3.05", "3.10", true},
    };
    for (const Case& c : cases) {
        FirmwareUtility u;
        u.installedScalerResourceFirmwareVersion = c.installedResource;
        u.newScalerResourceFirmwareVersion = "1.03";
        u.installedScalerFirmwareVersion = c.installed;
        u.newScalerFirmwareVersion = c.package;
        EXPECT_EQ(u.compareFirmwareVersionForFileSelect(FirmwarePart::kMstarScaler, false), c.answer)
            << c.installedResource;
    }
}

TEST_F(PackageFolder, ImageFilesAndBankAreas)
{
    const std::vector<std::uint8_t> image = pattern(0x60000);
    const fs::path file = fs::path(packageDir()) / "img.bin";
    writeFile(file, image);
    const auto opened = PartImage::fromFile(file.string()).image;
    // Without an area the whole file is returned.
    EXPECT_EQ(FirmwareUtility::readFile(opened, nullptr), image);
    const std::string area237 = "2,3,7";
    const auto banks = FirmwareUtility::readFile(opened, &area237);
    ASSERT_TRUE(banks);
    // An area list picks one bank of 0x10000 bytes per entry, so three entries give 0x30000. This
    // has to hold before the comparison below, which steps 0x20000 into the result.
    ASSERT_EQ(banks->size(), 0x30000u);
    // The number 7 does not mean offset 0x70000: the third bank comes from 0x50000, the last
    // 0x10000 bytes of this 0x60000-byte file.
    EXPECT_TRUE(std::equal(banks->begin() + 0x20000, banks->end(), image.begin() + 0x50000));
    const std::string other = "1";
    // An area list it has no banks for gives no data at all, and does not fall back to the whole
    // image.
    EXPECT_EQ(FirmwareUtility::readFile(opened, &other), std::nullopt);
    EXPECT_EQ(FirmwareUtility::readFile(PartImage::fromFile(packageDir() + "/missing.bin").image, nullptr),
              std::nullopt);
    EXPECT_TRUE(logged("FirmWare File is not present at"));
}

TEST_F(PackageFolder, DeletingEmptiesThePackageFolderOnly)
{
    package("MODEL-A", "ver=1\nimg=/NXP/a.bin\n");
    writeText(fs::path(packageDir()) / "MODEL-A.zip", "zip");
    const fs::path outside = fs::path(packageDir()).parent_path() / "keep.txt";
    writeText(outside, "keep");
    // The link points at the folder above the package folder. Deleting has to remove the link
    // itself; following it would take keep.txt as well.
    fs::create_symlink(outside.parent_path(), fs::path(packageDir()) / "link");
    FirmwareUtility::deleteFirmwareFile();
    // is_empty fails on a path that does not exist, so this also shows that the folder itself is
    // kept.
    EXPECT_TRUE(fs::is_empty(packageDir()));
    EXPECT_TRUE(fs::exists(outside));
}

TEST_F(PackageFolder, TimeClassOfTheScalerResource)
{
    FirmwareModelTables t;
    t.resourceChecked = {"CHECKED", "LISTED"};
    t.resourceVersion = {"LISTED"};
    FirmwareModelTables::install(t);
    scaler->setVcp(0xCF, 0xFFFF, 0x0102);
    // 0 means the model is not in the checked table, whatever the package holds. For a checked
    // model, 2 means the monitor already has the package's resource version and 1 that it differs.
    EXPECT_EQ(FirmwareUtility::getScalerUpdateTimeInterval("OTHER", "1.02"), 0);
    EXPECT_EQ(FirmwareUtility::getScalerUpdateTimeInterval("CHECKED", "1.02"), 2);
    EXPECT_EQ(FirmwareUtility::getScalerUpdateTimeInterval("CHECKED", "1.03"), 1);
    scaler->setVcp(0xCF, 0xFFFF, 0);
    // A resource version of 0 from the monitor gives -1 for a model that is only checked; a model
    // also in the resourceVersion table still gets 1.
    EXPECT_EQ(FirmwareUtility::getScalerUpdateTimeInterval("CHECKED", "1.03"), -1);
    EXPECT_EQ(FirmwareUtility::getScalerUpdateTimeInterval("LISTED", "1.03"), 1);
    EXPECT_TRUE(FirmwareUtility::refusesResourceVersion("CHECKED", std::string("0.0")));
    // A version that could not be read at all is not refused; only a reading of zero is.
    EXPECT_FALSE(FirmwareUtility::refusesResourceVersion("CHECKED", std::nullopt));
}

TEST_F(PackageFolder, TheFlowOrderStore)
{
    std::vector<std::string> stored;
    // The store is replaced by a local vector that both functions capture by reference, so it has
    // to be uninstalled again before the vector goes out of scope.
    FirmwareDefaults::install([&](const std::string&) { return std::optional<std::vector<std::string>>(stored); },
                              [&](const std::string&, const std::vector<std::string>& list) { stored = list; });
    FirmwareUtility::setFirmwareOrder();
    FirmwareDefaults::install(nullptr, nullptr);
    // The order of these names matters as well as their presence, because the installed versions
    // are read by going through this list.
    EXPECT_EQ(stored, (std::vector<std::string>{"DFU", "Scalar", "PD", "TBT", "NOVATEKLED", "RTKPD", "DSCMSTAR",
                                                "MICMSTAR", "VB", "US"}));
}

TEST_F(PackageFolder, InstalledVersionsFollowTheFlowOrder)
{
    FirmwareModelTables t;
    t.led = {"M"};
    t.resourceVersion = {"M"};
    FirmwareModelTables::install(t);
    // Has to come before getFirmwareICVersion, which takes the parts to read from the stored
    // order.
    FirmwareUtility::setFirmwareOrder();
    scaler->setSubChip(5, {0, 3, 0, 0, 0, 0, 0, 0});
    FirmwareUtility u;
    u.getFirmwareICVersion("M");
    EXPECT_EQ(u.installedDFUFirmwareVersion, "4.05");
    EXPECT_EQ(u.installedScalerFirmwareVersion, "3.05");
    EXPECT_EQ(u.installedScalerResourceFirmwareVersion, "1.02");
    EXPECT_EQ(u.installedPDFirmwareVersion, "0.1.2");
    EXPECT_EQ(u.installedTBTFirmwareVersion, "20");
    EXPECT_EQ(u.installedNOVATEKLEDFirmwareVersion, "3");
    // The order list names this part too, but the model is in no table for it, so it is not read
    // and its field stays empty.
    EXPECT_TRUE(u.installedDSCMSTARFirmwareVersion.empty());

    // Empty tables take the model out of resourceVersion, so the second object gets the "no
    // resource version" value and not "1.02".
    FirmwareModelTables::install({});
    // Far more than the reads below can use up, so that each repeated attempt fails as well.
    scaler->corruptNextReplies(100);
    FirmwareUtility failing;
    failing.getFirmwareICVersion("M");
    EXPECT_EQ(failing.installedScalerFirmwareVersion, "0.00");
    EXPECT_EQ(failing.installedScalerResourceFirmwareVersion, FirmwareUtility::kNoResourceVersion);
    // One request came from the good run and five from the failing one. The client asks once per
    // call, so the five attempts are made by getFirmwareICVersion. Sub-chip requests also name
    // 0xC9, but they are set frames and are not counted here.
    EXPECT_EQ(scaler->getRequests(0xC9), 1 + 5);
}

}  // namespace
}  // namespace dmr::fw::test
