/*
 * Collects the versions installed in the monitor and those of an unpacked package, then decides
 * for each part whether to flash it. A run first needs a stored flow order, since
 * getFirmwareICVersion asks the monitor only for the names in it. The two package readers fill the
 * installed fields that way, find a package folder and pass its descriptor to readDescriptor,
 * which fills the package versions and opens the images. compareFirmwareVersionForFileSelect then
 * works on those fields alone, so it has to come last. The static helpers for image bytes,
 * resource versions and clean-up don't touch this record.
 */
#include "Dismora/firmware/FirmwareUtility.h"

#include <climits>
#include <filesystem>
#include <system_error>

#include "Dismora/firmware/FirmwareDefaults.h"
#include "Dismora/firmware/FirmwareLog.h"
#include "Dismora/firmware/FirmwareModelTables.h"
#include "Dismora/firmware/FirmwareProtocol.h"
#include "Dismora/firmware/NXP_Slave_Devices.h"
#include "Dismora/firmware/PackageDescriptor.h"
#include "platform/core/Paths.h"
#include "util/Clock.h"

namespace dmr::fw {
namespace {

namespace fs = std::filesystem;

bool contains(const std::string& s, const char* part)
{
    return s.find(part) != std::string::npos;
}

// The descriptor of the package folder at path, read through the folder
// opened once; none with the reason when either cannot be read.
std::optional<std::pair<PackageFolder, std::string>> openDescriptor(const std::string& path, std::string* why)
{
    // The opened folder is returned with the text, so that the images are later opened through the
    // same folder and not by looking up its path again.
    std::optional<PackageFolder> folder = PackageFolder::open(path, why);
    std::string text;
    if (folder && folder->readText("images.txt", PackageDescriptor::kMaxBytes, &text, why))
        return std::make_pair(std::move(*folder), std::move(text));
    return std::nullopt;
}

std::string orEmpty(const std::optional<std::string>& s)
{
    return s ? *s : std::string();
}

// Reads a sub-chip version up to five times while it answers a failure
// text; each failure reads as `replacement`, so five failures leave it.
std::string retrySubChip(const std::function<std::optional<std::string>()>& read,
                         const std::vector<std::string>& failures, const std::string& replacement, int pauseMs)
{
    std::string value;
    for (int i = 0; i < 5; ++i) {
        const std::optional<std::string> v = read();
        // No answer at all ends the retries at once. The result is then empty on the first read,
        // or the replacement if an earlier read had failed.
        if (!v)
            return value;
        bool failed = false;
        for (const std::string& f : failures)
            failed = failed || *v == f;
        if (!failed)
            return *v;
        value = replacement;
        // The pause also follows the fifth failure, so a pause of 1000 ms can hold the caller for
        // five seconds.
        if (pauseMs)
            dmr::clock().sleepMs(pauseMs);
    }
    return value;
}

}  // namespace

void FirmwareUtility::setFirmwareOrder()
{
    // These names are matched letter for letter in getFirmwareICVersion; a name changed in only
    // one of the two places means that its part's version is no longer read.
    FirmwareDefaults::setStringList(kFlowKey,
                                    {"DFU", "Scalar", "PD", "TBT", "NOVATEKLED", "RTKPD", "DSCMSTAR", "MICMSTAR", "VB", "US"});
}

std::vector<std::string> FirmwareUtility::getFirmwareOrder()
{
    // Without a stored order the list is empty, and getFirmwareICVersion then leaves every
    // installed field as it was.
    return FirmwareDefaults::stringList(kFlowKey).value_or(std::vector<std::string>());
}

std::string FirmwareUtility::packageFolder()
{
    return dmr::Paths::downloadDir();
}

void FirmwareUtility::getFirmwareICVersion(const std::string& model)
{
    // One copy of the tables serves the whole loop, so all parts are judged by the same tables
    // even if others are installed meanwhile.
    const FirmwareModelTables t = FirmwareModelTables::current();
    NXP_Slave_Devices client(model);
    for (const std::string& name : getFirmwareOrder()) {
        if (name == "DFU") {
            installedDFUFirmwareVersion = orEmpty(client.getNXPFWCurrentVersion());
        } else if (name == "PD") {
            // Only the field of the controller the model has is written. readDescriptor picks the
            // package field by the same table, so that both sides of the comparison belong to the
            // same controller.
            if (FirmwareModelTables::has(t.realtekPd, model))
                installedRTKPDFirmwareVersion = orEmpty(client.getRTKPDFWCurrentVersion());
            else
                installedPDFirmwareVersion = orEmpty(client.getPDFWCurrentVersion(model));
        } else if (name == "Scalar") {
            std::optional<std::string> v;
            // Reads once and repeats only while the answer is "0.00", five reads at most. A
            // missing answer stops the loop and is stored as empty text, while a fifth "0.00" is
            // kept as the version.
            for (int i = 0; i < 5 && (i == 0 || (v && *v == "0.00")); ++i)
                v = client.getScalerFirmwareVersion();
            installedScalerFirmwareVersion = orEmpty(v);
            // Set before any reading, so that a model without a resource version, or a failed
            // read, makes the MStar comparison skip its resource rule instead of using a value
            // from an earlier call.
            installedScalerResourceFirmwareVersion = kNoResourceVersion;
            // The models that report a resource version keep the one read,
            // so that their resource rule applies; an unreadable one counts
            // as none.
            if (FirmwareModelTables::has(t.resourceVersion, model)) {
                std::optional<std::string> r;
                for (int i = 0; i < 5 && (i == 0 || (r && *r == "ff.ff")); ++i)
                    r = client.getScalerFirmwareCurrentResourceVersion();
                // The loop above may end with the fifth "ff.ff", which must not be stored:
                // versionNumber reads it as 0, and nearly any package resource would then count as
                // newer.
                if (r && *r != "ff.ff")
                    installedScalerResourceFirmwareVersion = *r;
            }
        } else if (name == "TBT") {
            installedTBTFirmwareVersion = orEmpty(client.getTBTFWCurrentVersion());
        } else if (name == "NOVATEKLED" && FirmwareModelTables::has(t.led, model)) {
            // After five answers of "-1" the version is "0", so any package version above zero
            // counts as newer. The same fallback serves the DSC and microphone parts below.
            installedNOVATEKLEDFirmwareVersion =
                retrySubChip([&] { return client.getNOVATEKLEDFWCurrentVersion(); }, {"-1"}, "0", 0);
        } else if (name == "DSCMSTAR" && FirmwareModelTables::has(t.dsc, model)) {
            installedDSCMSTARFirmwareVersion =
                retrySubChip([&] { return client.getDSCMSTARFWCurrentVersion(); }, {"-1"}, "0", 0);
        } else if (name == "MICMSTAR" && FirmwareModelTables::has(t.mic, model)) {
            installedMICMSTARFirmwareVersion =
                retrySubChip([&] { return client.getMICMSTARFWCurrentVersion(); }, {"-1"}, "0", 0);
        } else if (name == "VB" && FirmwareModelTables::has(t.visionBoard, model)) {
            // "0.00" counts as a failure here too, and a second passes between reads. Five
            // failures leave "0.00".
            installedVisionBoardFirmwareVersion =
                retrySubChip([&] { return client.getVisionBoardFWCurrentVersion(); }, {"-1", "0.00"}, "0.00", 1000);
        } else if (name == "US" && FirmwareModelTables::has(t.usbScaler, model)) {
            std::optional<std::string> v;
            for (int i = 0; i < 5 && (i == 0 || (v && *v == "0.00")); ++i)
                v = client.getUsbScalerFirmwareVersion();
            installedUsbScalerFirmwareVersion = orEmpty(v);
        }
    }
}

void FirmwareUtility::readDescriptor(const std::string& text, const std::string& packageFolder,
                                     const std::string& model)
{
    std::string why;
    // For callers that hold only a path. The readers in this class use the other overload, with
    // the folder they opened to get the text.
    const std::optional<PackageFolder> folder = PackageFolder::open(packageFolder, &why);
    if (folder)
        readDescriptor(text, *folder, model);
    else
        FirmwareLog::warning("The package folder %s is refused (%s)", packageFolder.c_str(), why.c_str());
}

void FirmwareUtility::readDescriptor(const std::string& text, const PackageFolder& folder, const std::string& model)
{
    const PackageDescriptor d = PackageDescriptor::parse(text);
    // The listener hears the version text before any image is opened, so it is told even if every
    // part is then left out.
    if (m_versionText)
        m_versionText(d.versionText());
    const bool realtekPd = FirmwareModelTables::has(FirmwareModelTables::current().realtekPd, model);
    for (const PackageDescriptor::Part& part : d.parts()) {
        const std::string& img = part.image;
        std::string* version = nullptr;
        PartImage* image = nullptr;
        // The directory inside the image path decides the part, and the first match wins. The test
        // needs both slashes and exact case: "x/PD/a.bin" is a PD image, "PD/a.bin" is not.
        if (contains(img, "/Scaler/")) {
            version = &newScalerFirmwareVersion;
            image = &scalerImageFile;
        } else if (contains(img, "/PD/")) {
            version = realtekPd ? &newRTKPDFirmwareVersion : &newPDFirmwareVersion;
            image = realtekPd ? &RTKPDImageFile : &PDImageFile;
        } else if (contains(img, "/NXP/")) {
            version = &newDFUFirmwareVersion;
            image = &DFUImageFile;
        } else if (contains(img, "/TBT/")) {
            version = &newTBTFirmwareVersion;
            image = &TBTImageFile;
        } else if (contains(img, "/LED/")) {
            version = &newNOVATEKLEDFirmwareVersion;
            image = &NOVATEKLEDImageFile;
        } else if (contains(img, "/DSC/")) {
            version = &newDSCMSTARFirmwareVersion;
            image = &DSCMSTARImageFile;
        } else if (contains(img, "/MIC/")) {
            version = &newMICMSTARFirmwareVersion;
            image = &MICMSTARImageFile;
        } else if (contains(img, "/VB/")) {
            version = &newVisionBoardFirmwareVersion;
            image = &VisionBoardImageFile;
        } else if (contains(img, "/US/")) {
            version = &newUsbScalerFirmwareVersion;
            image = &UsbScalerImageFile;
        }
        // A path with none of the known directories is passed over without a log line.
        if (!version)
            continue;
        PartImage opened;
        std::string why;
        // Version and image are stored only once the image is open, so a refused part changes
        // neither field. If two entries name the same part, the later accepted one replaces the
        // earlier.
        if (!PackageDescriptor::openPartImage(folder, img, &opened, &why)) {
            FirmwareLog::warning("The image \"%s\" of the package %s is refused (%s); its part is left out",
                                 img.c_str(), folder.path().c_str(), why.c_str());
            continue;
        }
        *version = part.version;
        *image = std::move(opened);
        // Resource version and area belong to the descriptor as a whole but describe the scaler,
        // so they are taken only along with an accepted scaler image.
        if (image == &scalerImageFile) {
            if (d.resource())
                newScalerResourceFirmwareVersion = *d.resource();
            if (d.area())
                scalerAreaValue = *d.area();
        }
    }
}

void FirmwareUtility::readFirmwareVersionInDownloadedTextFile(const std::string& model)
{
    // Runs before the search, so the installed versions are filled in even when no package is
    // found.
    getFirmwareICVersion(model);
    struct Candidate {
        PackageFolder folder;
        std::string text;
        fs::file_time_type modified;
    };
    std::vector<Candidate> candidates;
    std::error_code ec;
    // With the error code, a download folder that can't be opened gives an empty loop instead of
    // an exception, and the method ends with no candidates.
    for (const fs::directory_entry& entry : fs::directory_iterator(packageFolder(), ec)) {
        const std::string name = entry.path().filename().string();
        std::string extension = entry.path().extension().string();
        for (char& c : extension)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // The extension was lowered, so ".ZIP" is skipped as well; "MODEL" must appear in
        // capitals.
        if (extension == ".zip" || name.find("MODEL") == std::string::npos)
            continue;
        std::string why;
        std::optional<std::pair<PackageFolder, std::string>> descriptor = openDescriptor(entry.path().string(), &why);
        if (!descriptor || descriptor->second.empty())
            continue;
        candidates.push_back({std::move(descriptor->first), std::move(descriptor->second), entry.last_write_time(ec)});
    }
    if (candidates.empty())
        return;
    // One package is installed per run: the one named for this model when
    // there is exactly one such, else the one unpacked last.
    const Candidate* chosen = nullptr;
    int named = 0;
    for (const Candidate& c : candidates) {
        // An empty model would be found in every name, so it is excluded here and the choice falls
        // to the newest package.
        if (!model.empty() && fs::path(c.folder.path()).filename().string().find(model) != std::string::npos) {
            chosen = &c;
            ++named;
        }
    }
    // With no match or several, the newest of all candidates is taken, not just the newest of
    // those that matched. Equal times keep the one listed first.
    if (named != 1) {
        chosen = &candidates.front();
        for (const Candidate& c : candidates) {
            if (c.modified > chosen->modified)
                chosen = &c;
        }
    }
    if (candidates.size() > 1)
        FirmwareLog::line("Several downloaded packages; installing %s", chosen->folder.path().c_str());
    readDescriptor(chosen->text, chosen->folder, model);
}

void FirmwareUtility::readFirmwareDetailsInSelectedFile(const std::string& zipFilePath, const std::string& model)
{
    getFirmwareICVersion(model);
    const std::string name = fs::path(zipFilePath).filename().string();
    // Keeps the subtraction below from wrapping round on a name shorter than an extension.
    if (name.size() < 4)
        return;
    // Cuts four characters whatever they are: "MODEL1.zip" gives "MODEL1", the folder the archive
    // is expected to be unpacked to.
    const std::string folderName = name.substr(0, name.size() - 4);
    // ".zip" gives an empty name and "...zip" gives "..", which would point at the download folder
    // itself or its parent instead of a package.
    if (folderName.empty() || folderName == "." || folderName == "..")
        return;
    const std::string folder = (fs::path(packageFolder()) / folderName).string();
    std::string why;
    const auto descriptor = openDescriptor(folder, &why);
    if (!descriptor)
        FirmwareLog::warning("The package %s is not read (%s)", folder.c_str(), why.c_str());
    FirmwareLog::line("textFileData : %s", descriptor ? descriptor->second.c_str() : "");
    if (!descriptor || descriptor->second.empty())
        return;
    readDescriptor(descriptor->second, descriptor->first, model);
}

std::string FirmwareUtility::withoutDots(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c != '.')
            out.push_back(c);
    }
    return out;
}

long long FirmwareUtility::versionNumber(const std::string& text)
{
    // "1.23" becomes 123 and "-1" stays -1. Text that starts with a letter, such as "ff.ff", and
    // empty text give 0.
    const std::string digits = withoutDots(text);
    std::size_t i = 0;
    while (i < digits.size() && (digits[i] == ' ' || digits[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < digits.size() && (digits[i] == '-' || digits[i] == '+'))
        negative = digits[i++] == '-';
    long long value = 0;
    for (; i < digits.size() && digits[i] >= '0' && digits[i] <= '9'; ++i) {
        // Checked before multiplying, because signed overflow is undefined. A longer number sticks
        // at the largest or smallest value, and the limit also keeps the negation at the end in
        // range.
        if (value > (LLONG_MAX - 9) / 10)
            return negative ? LLONG_MIN : LLONG_MAX;
        value = value * 10 + (digits[i] - '0');
    }
    return negative ? -value : value;
}

bool FirmwareUtility::compareFirmwareVersionForFileSelect(int bit, bool chosen)
{
    auto rule = [chosen](const std::string& installed, const std::string& package) {
        const long long a = versionNumber(installed);
        const long long b = versionNumber(package);
        // For a chosen file any difference counts, so a downgrade is allowed; otherwise only a
        // higher number does. Installed "1.20" and package "1.10" give 120 and 110: true when
        // chosen, false when not.
        return chosen ? a != b : b > a;
    };
    auto differs = [](const std::string& installed, const std::string& package, std::string* resource) {
        // Compares text, not numbers, and ignores how the package was picked: "01.2" and "1.2"
        // differ here as "012" and "12", though rule would find both equal to 12. An older package
        // therefore counts as well.
        const bool yes = withoutDots(installed) != withoutDots(package);
        // The resource version is written only on a difference; otherwise it keeps its earlier
        // value.
        if (yes)
            *resource = withoutDots(package);
        return yes;
    };
    switch (bit) {
    case FirmwarePart::kRealtekScaler:
        return rule(installedScalerFirmwareVersion, newScalerFirmwareVersion);
    case FirmwarePart::kTiPd:
        return rule(installedPDFirmwareVersion, newPDFirmwareVersion);
    case FirmwarePart::kDfu:
        return rule(installedDFUFirmwareVersion, newDFUFirmwareVersion);
    case FirmwarePart::kThunderbolt:
        return rule(installedTBTFirmwareVersion, newTBTFirmwareVersion);
    case FirmwarePart::kRealtekPd:
        return rule(installedRTKPDFirmwareVersion, newRTKPDFirmwareVersion);
    case FirmwarePart::kLed:
        // Set whatever the comparison says, unlike the parts that go through differs.
        novatekledResourceVersion = withoutDots(newNOVATEKLEDFirmwareVersion);
        return rule(installedNOVATEKLEDFirmwareVersion, newNOVATEKLEDFirmwareVersion);
    case FirmwarePart::kMstarScaler: {
        // Passed on with its dots, while the other parts store theirs without them.
        scalerResourceVersion = newScalerResourceFirmwareVersion;
        if (installedScalerResourceFirmwareVersion != kNoResourceVersion) {
            const long long installed = versionNumber(installedScalerResourceFirmwareVersion);
            // The resource is tested first and can by itself cause the update: installed "1.02"
            // against package "1.03" is 102 < 103. An installed 8000 does so for any package. An
            // older resource never does, even for a chosen file; the scaler version then decides.
            if (installed == 8000 || installed < versionNumber(newScalerResourceFirmwareVersion))
                return true;
        }
        return rule(installedScalerFirmwareVersion, newScalerFirmwareVersion);
    }
    case FirmwarePart::kDsc:
        return differs(installedDSCMSTARFirmwareVersion, newDSCMSTARFirmwareVersion, &dscmstarResourceVersion);
    case FirmwarePart::kMic:
        return differs(installedMICMSTARFirmwareVersion, newMICMSTARFirmwareVersion, &micmstarResourceVersion);
    case FirmwarePart::kVisionBoard:
        return differs(installedVisionBoardFirmwareVersion, newVisionBoardFirmwareVersion, &visionboardResourceVersion);
    case FirmwarePart::kUsbScaler:
        return differs(installedUsbScalerFirmwareVersion, newUsbScalerFirmwareVersion, &usbscalerResourceVersion);
    default:
        return false;
    }
}

std::optional<std::vector<std::uint8_t>> FirmwareUtility::readFile(const std::shared_ptr<const PackageImage>& image,
                                                                   const std::string* bankArea)
{
    if (!image) {
        FirmwareLog::line("FirmWare File is not present at - %s", "");
        return std::nullopt;
    }
    const std::vector<std::uint8_t>* bytes = image->bytes();
    if (!bytes) {
        FirmwareLog::line("Unable to open file");
        return std::nullopt;
    }
    const std::vector<std::uint8_t>& all = *bytes;
    // Without a bank area the caller gets a copy of the whole image.
    if (!bankArea)
        return all;
    // Cuts the range to what the image holds instead of failing. From an image of 0x58000 bytes, a
    // request for 0x10000 at 0x50000 returns 0x8000; a start past the end returns nothing.
    auto slice = [&all](std::size_t from, std::size_t length) {
        from = std::min(from, all.size());
        length = std::min(length, all.size() - from);
        return std::vector<std::uint8_t>(all.begin() + static_cast<std::ptrdiff_t>(from),
                                         all.begin() + static_cast<std::ptrdiff_t>(from + length));
    };
    std::vector<std::uint8_t> out;
    // The result is the leading part with the block at 0x50000 joined directly behind it. A full
    // image gives 0x30000 bytes for "2,3,7" and 0x40000 for "2,3,4,7", so offsets in the result no
    // longer match the file after the join. Other area texts give no result.
    if (*bankArea == "2,3,7")
        out = slice(0, 0x20000);
    else if (*bankArea == "2,3,4,7")
        out = slice(0, 0x30000);
    else
        return std::nullopt;
    const std::vector<std::uint8_t> tail = slice(0x50000, 0x10000);
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

std::optional<std::vector<std::uint8_t>> FirmwareUtility::readImage(const std::shared_ptr<const PackageImage>& file)
{
    auto image = file ? readFile(file, nullptr) : std::nullopt;
    if (!image)
        FirmwareLog::line("Unable to open file");
    else
        FirmwareLog::trace("\n\n******** Bin length: [%zu] ********\n\n", image->size());
    return image;
}

bool FirmwareUtility::refusesResourceVersion(const std::string& model, const std::optional<std::string>& current)
{
    // The client writes a zero resource version "0.00"; the shorter form is
    // accepted as well.
    const bool zero = current && (*current == "0.0" || *current == "0.00");
    // A version that could not be read is not zero and so is not refused. Models listed as
    // reporting a resource version may have a zero one.
    return zero && !FirmwareModelTables::has(FirmwareModelTables::current().resourceVersion, model);
}

int FirmwareUtility::getScalerUpdateTimeInterval(const std::string& model, const std::string& newResVer)
{
    // Returns before a client is created, so the monitor is not asked for models outside the
    // table.
    if (!FirmwareModelTables::has(FirmwareModelTables::current().resourceChecked, model))
        return 0;
    FirmwareLog::line("************ Get Resource version with 0xCF opcode **************");
    NXP_Slave_Devices client(model);
    const std::optional<std::string> current = client.getScalerFirmwareCurrentResourceVersion();
    if (refusesResourceVersion(model, current))
        return -1;
    const std::string c = orEmpty(current);
    // Compared as exact text, dots included, so "1.2" and "1.20" differ. An unreadable current
    // version is empty here and counts as different unless the new one is empty too. The results
    // are 0 for not checked, -1 for refused, 1 for different and 2 for the same.
    if (c == newResVer) {
        FirmwareLog::line(" New Resource version : %s, same with Current resource version : %s", newResVer.c_str(),
                          c.c_str());
        return 2;
    }
    FirmwareLog::line(" New Resource version : %s, different with Current resource version : %s", newResVer.c_str(),
                      c.c_str());
    return 1;
}

void FirmwareUtility::deleteFirmwareFile()
{
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(packageFolder(), ec)) {
        std::error_code removeError;
        // Removes everything in the download folder, archives and subfolders included, but not the
        // folder itself. Each removal has its own error code, so one that fails doesn't stop the
        // rest.
        fs::remove_all(entry.path(), removeError);
    }
}

bool FirmwareUtility::nxpResetCommandRequired() const
{
    FirmwareLog::line("Call nxpResetCommandRequired");
    long long major = 0;
    for (char c : newDFUFirmwareVersion) {
        // Reads only the digits before the first other character: "4.1" gives 4 and needs the
        // reset, "3.9" gives 3 and does not. An empty version, as before readDescriptor has stored
        // one, gives 0. The bound ends the loop long before the number could overflow.
        if (c < '0' || c > '9' || major > 1000000)
            break;
        major = major * 10 + (c - '0');
    }
    if (major > 3) {
        FirmwareLog::line("nxpResetCommandRequired newDFUFirmwareVersion - %s", newDFUFirmwareVersion.c_str());
        return true;
    }
    return false;
}

bool FirmwareUtility::ResetI2CCommand(const std::string& model, std::size_t length, const std::uint8_t* command)
{
    FirmwareLog::line("Call ResetI2CCommand");
    NXP_Slave_Devices client(model);
    client.ResetI2CCommand(length, command);
    return true;
}

}  // namespace dmr::fw
