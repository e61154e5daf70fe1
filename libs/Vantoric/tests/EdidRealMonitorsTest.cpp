// The EDID parser against the base blocks of real monitors, checked against
// what Debian's edid-decode reads from the same bytes: the decoded fields
// stored beside the blocks, and edid-decode itself run on a few of them.
#include <Vantoric/CEDID.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace {

// Width, height and refresh in Hz: nominal whole numbers from the parser,
// exact rates from edid-decode.
using Timing = std::tuple<int, int, double>;

// One entry of edids.json: the label for failure messages, the whole JSON object with the expected
// values, and the raw bytes handed to the parser.
struct Monitor {
    std::string label;
    nlohmann::json fields;
    std::vector<std::uint8_t> block;
};

// Turns pairs of hex digits into bytes: "0A1F" becomes 0x0A, 0x1F. An odd last digit is dropped,
// and std::stoi throws if a pair does not start with a hex digit.
std::vector<std::uint8_t> fromHex(const std::string& hex)
{
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// Loads the test data on the first call and keeps it for the whole run, so the tests share one
// list. If the file cannot be opened the list is empty rather than an error, which is why the
// tests assert on it before they loop; a loop over nothing would pass.
const std::vector<Monitor>& monitors()
{
    static const std::vector<Monitor> all = [] {
        std::ifstream in(std::string(DMR_TESTDATA_DIR) + "/edids.json");
        std::vector<Monitor> out;
        if (!in)
            return out;
        for (const nlohmann::json& entry : nlohmann::json::parse(in)) {
            Monitor m;
            m.label = entry.at("category").get<std::string>() + " " + entry.at("source_path").get<std::string>();
            m.fields = entry;
            m.block = fromHex(entry.at("hex").get<std::string>());
            out.push_back(std::move(m));
        }
        return out;
    }();
    return all;
}

// Drops blanks at the end only; those at the start or inside the text still count in a comparison.
std::string trimmed(std::string text)
{
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

// Runs edid-decode on the bytes (no shell) and returns what it printed.
std::string edidDecode(const std::vector<std::uint8_t>& block)
{
    // mkstemp writes the chosen name over the six X characters, so the path has to be a modifiable
    // string, and later uses of it see the real file name.
    std::string path = (std::filesystem::temp_directory_path() / "vantoric-edid-XXXXXX").string();
    const int fd = ::mkstemp(path.data());
    if (fd < 0)
        return {};
    // A short write counts as a failure too, because the tool would otherwise decode a cut-off
    // block. From here on the early returns remove the temporary file first.
    if (::write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size())) {
        ::close(fd);
        ::unlink(path.c_str());
        return {};
    }
    ::close(fd);
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        ::unlink(path.c_str());
        return {};
    }
    const pid_t child = ::fork();
    // The child makes the pipe's write end its standard output and then becomes edid-decode. execl
    // returns only if it fails; _exit then ends this copy of the test process without running its
    // exit handlers or flushing its inherited buffers a second time.
    if (child == 0) {
        ::dup2(pipeFds[1], STDOUT_FILENO);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        ::execl("/usr/bin/edid-decode", "edid-decode", path.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    std::string output;
    char buffer[4096];
    ssize_t n;
    // read gives 0 once no write end is open, so the parent had to close its own copy before this
    // loop. Reading to the end before waitpid matters as well: a child with more output than the
    // pipe holds would block, and both processes would wait for each other.
    while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0)
        output.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::unlink(path.c_str());
    return output;
}

// The lines of one section of edid-decode's output, up to the next section.
std::string section(const std::string& output, const std::string& title)
{
    // A section title stands two blanks in and ends with a colon. An absent section gives an empty
    // string, which decodedTimings turns into an empty list.
    const std::size_t start = output.find("  " + title + ":\n");
    if (start == std::string::npos)
        return {};
    // The 4 covers the two blanks, the colon and the line feed around the title. For "Standard
    // Timings", 16 characters long, the text starts 20 characters after the match.
    std::istringstream lines(output.substr(start + title.size() + 4));
    std::string line, out;
    // rfind with position 0 tests whether the line starts with four blanks. The first line
    // indented less belongs to something else and ends the section.
    while (std::getline(lines, line) && line.rfind("    ", 0) == 0)
        out += line + "\n";
    return out;
}

// Collects each "width x height, blanks, rate Hz" match: "1024x768   60.004 Hz" becomes (1024,
// 768, 60.004). An "i" after the height is accepted and dropped. The result is sorted so that it
// can be compared by position with the parser's list.
std::vector<Timing> decodedTimings(const std::string& text)
{
    static const std::regex timing(R"((\d+)x(\d+)i?\s+([0-9.]+) Hz)");
    std::vector<Timing> out;
    for (std::sregex_iterator it(text.begin(), text.end(), timing), end; it != end; ++it)
        out.emplace_back(std::stoi((*it)[1]), std::stoi((*it)[2]), std::stod((*it)[3]));
    std::sort(out.begin(), out.end());
    return out;
}

// Brings the parser's modes into the same form and order as decodedTimings, since the two sources
// need not list them in the same sequence.
std::vector<Timing> sorted(const std::vector<SRESOLUTIONINFO>& list)
{
    std::vector<Timing> out;
    for (const SRESOLUTIONINFO& r : list)
        out.emplace_back(r.usWidth, r.usHeight, r.usRefresh);
    std::sort(out.begin(), out.end());
    return out;
}

// The same modes; a nominal refresh lies within 1 Hz of the exact rate.
void expectSameModes(const std::vector<Timing>& nominal, const std::vector<Timing>& exact)
{
    // Has to be an ASSERT: the loop indexes both lists by the size of the first. It leaves this
    // helper only, so the calling test goes on with its next check.
    ASSERT_EQ(nominal.size(), exact.size());
    for (std::size_t i = 0; i < nominal.size(); ++i) {
        EXPECT_EQ(std::get<0>(nominal[i]), std::get<0>(exact[i]));
        EXPECT_EQ(std::get<1>(nominal[i]), std::get<1>(exact[i]));
        EXPECT_NEAR(std::get<2>(nominal[i]), std::get<2>(exact[i]), 1.0);
    }
}

}  // namespace

TEST(EdidRealMonitors, TestDataIsThere)
{
    // Reports absent data once under a clear name, and the minimum of 20 also catches a file that
    // has lost much of its content.
    ASSERT_GE(monitors().size(), 20u) << "edids.json not found under " << DMR_TESTDATA_DIR;
}

TEST(EdidRealMonitors, IdentityMatchesTheDecodedFields)
{
    ASSERT_FALSE(monitors().empty()) << "edids.json not found under " << DMR_TESTDATA_DIR;
    for (const Monitor& m : monitors()) {
        SCOPED_TRACE(m.label);
        CEDID edid(m.block.data());
        const nlohmann::json& f = m.fields;

        // Three letters and the terminator.
        char letters[4];
        edid.GetManufacturerName(letters);
        EXPECT_EQ(std::string(letters), f.at("manufacturer").get<std::string>());

        char pnp[6];
        edid.GetPlugAndPlayID(pnp);
        // Bytes 3 and 4 hold the product code as numbers, high byte first: 0x12 and 0x34 give 18 *
        // 256 + 52 = 4660. The casts keep a byte of 0x80 or more from turning negative where char
        // is signed.
        const int product = static_cast<std::uint8_t>(pnp[3]) * 256 + static_cast<std::uint8_t>(pnp[4]);
        EXPECT_EQ(product, f.at("product_code").get<int>());

        // Raw numbers, not text: the week, then the years since 1990, so 30 stands for 2020. A
        // week that is null in the data is expected as 0.
        char date[3];
        edid.GetManufactureDate(date);
        EXPECT_EQ(static_cast<std::uint8_t>(date[0]), f.at("week").is_null() ? 0 : f.at("week").get<int>());
        EXPECT_EQ(static_cast<std::uint8_t>(date[1]) + 1990, f.at("year").get<int>());

        char version[4];
        edid.GetEDIDVersion(version);
        EXPECT_EQ(std::string(version), f.at("version").get<std::string>());

        // Starts at a value that is neither type, so a call that left it alone could not pass for
        // a digital display.
        std::uint8_t type = 9;
        edid.GetDisplayType(type);
        EXPECT_EQ(type == 1, f.at("digital").get<bool>());

        // Whole centimetres, as the base block stores them.
        std::uint16_t h = 0, v = 0;
        edid.GetScreenSize(h, v);
        EXPECT_EQ(h, f.at("size_cm")[0].get<int>());
        EXPECT_EQ(v, f.at("size_cm")[1].get<int>());
    }
}

TEST(EdidRealMonitors, NameAndSerialTextMatchTheDescriptors)
{
    ASSERT_FALSE(monitors().empty()) << "edids.json not found under " << DMR_TESTDATA_DIR;
    for (const Monitor& m : monitors()) {
        SCOPED_TRACE(m.label);
        CEDID edid(m.block.data());
        const nlohmann::json& f = m.fields;

        // The start text proves the rule for a block without a name descriptor: the caller's
        // buffer stays as it was. Callers therefore have to initialise it.
        char name[16] = "untouched";
        edid.GetModelNumber(name);
        if (f.at("name").is_null())
            EXPECT_STREQ(name, "untouched");
        else
            EXPECT_EQ(trimmed(name), f.at("name_trimmed").get<std::string>());

        // With true the serial text of the descriptor is preferred, and the serial-number field is
        // the fallback. As the buffer starts zeroed, a zero at index 5 shows that the fallback did
        // not write past its five characters.
        char serial[16] = {};
        edid.GetSerialNumber(serial, true);
        if (!f.at("serial_string").is_null())
            EXPECT_EQ(trimmed(serial), trimmed(f.at("serial_string").get<std::string>()));
        else
            EXPECT_EQ(serial[5], 0);  // the serial-number field variant: two characters, three digits
    }
}

TEST(EdidRealMonitors, SerialNumberFieldGivesNotationAndDecimalDigits)
{
    ASSERT_FALSE(monitors().empty()) << "edids.json not found under " << DMR_TESTDATA_DIR;
    for (const Monitor& m : monitors()) {
        SCOPED_TRACE(m.label);
        char serial[14] = {};
        // With false the serial-number field is used even if the block also has a serial text.
        CEDID(m.block.data()).GetSerialNumber(serial, false);
        const nlohmann::json& number = m.fields.at("serial_number");
        const std::uint32_t n = number.is_null() ? 0 : number.get<std::uint32_t>();
        // The last three decimal digits are stored as values 0 to 9, not as characters. For n =
        // 123456 they are 4, 5 and 6. A zero digit would therefore end the buffer early if it were
        // read as a C string.
        EXPECT_EQ(serial[2], static_cast<char>(n % 1000 / 100));
        EXPECT_EQ(serial[3], static_cast<char>(n % 100 / 10));
        EXPECT_EQ(serial[4], static_cast<char>(n % 10));
        // The test data has no expected value for these two characters, so only their range is
        // checked: a digit or a capital letter.
        for (int i = 0; i < 2; ++i)
            EXPECT_TRUE((serial[i] >= '0' && serial[i] <= '9') || (serial[i] >= 'A' && serial[i] <= 'Z'));
    }
}

TEST(EdidRealMonitors, PreferredTimingMatchesTheFirstDetailedTiming)
{
    ASSERT_FALSE(monitors().empty()) << "edids.json not found under " << DMR_TESTDATA_DIR;
    for (const Monitor& m : monitors()) {
        SCOPED_TRACE(m.label);
        SRESOLUTIONINFO preferred;
        const std::uint32_t result = CEDID(m.block.data()).GetPreferredResolution(preferred);
        // Bit 1 of byte 24, the feature byte, says whether the first detailed timing is the
        // preferred one. The parser answers 9 both when the bit is clear and when the descriptor
        // holds no timing, so the result does not tell the two cases apart.
        if (!(m.block[24] & 0x02)) {
            EXPECT_EQ(result, 9u);  // the block does not call its first timing preferred
            continue;
        }
        const nlohmann::json& p = m.fields.at("preferred");
        if (p.is_null()) {
            EXPECT_EQ(result, 9u);  // the first descriptor is no detailed timing
            continue;
        }
        EXPECT_EQ(result, 0u);
        // After a failed call the output holds nothing worth comparing; the failure itself is
        // already recorded above.
        if (result != 0)
            continue;
        EXPECT_EQ(preferred.usWidth, p.at("w").get<int>());
        EXPECT_EQ(preferred.usHeight, p.at("h").get<int>());
        // The line rate is truncated to whole kHz before the refresh is
        // truncated to whole Hz: the result lies a little below the exact rate.
        const double hz = p.at("hz").get<double>();
        // For an exact rate of 59.95 Hz the limits are 59.95 and 59.95 * 0.97 - 1 = 57.15, so 58
        // and 59 pass while a rounded-up 60 fails.
        EXPECT_LE(preferred.usRefresh, hz);
        EXPECT_GE(preferred.usRefresh, hz * 0.97 - 1);
    }
}

TEST(EdidRealMonitors, AgreesWithEdidDecodeRunOnTheSameBytes)
{
    // The tool is optional on a test machine. Without an executable at the path that edidDecode
    // starts, the test is skipped, not failed.
    if (::access("/usr/bin/edid-decode", X_OK) != 0)
        GTEST_SKIP() << "edid-decode is not installed";
    // Analogue and digital, with and without a serial descriptor, of several makers.
    const std::set<std::string> picked = {"analog-ACR", "analog-SAM", "digital-ext-DEL", "digital-ext-VSC",
                                          "name-noterm13", "analog-old"};
    int checked = 0;
    ASSERT_FALSE(monitors().empty()) << "edids.json not found under " << DMR_TESTDATA_DIR;
    for (const Monitor& m : monitors()) {
        if (!picked.count(m.fields.at("category").get<std::string>()))
            continue;
        SCOPED_TRACE(m.label);
        const std::string out = edidDecode(m.block);
        // This header shows that the tool ran and recognised the block. Empty output from a failed
        // start stops here, instead of failing each search below with a less useful message.
        EXPECT_NE(out.find("Block 0, Base EDID"), std::string::npos) << out;
        if (out.find("Block 0, Base EDID") == std::string::npos)
            continue;
        CEDID edid(m.block.data());

        char letters[4];
        edid.GetManufacturerName(letters);
        EXPECT_NE(out.find("Manufacturer: " + std::string(letters) + "\n"), std::string::npos);

        char pnp[6];
        edid.GetPlugAndPlayID(pnp);
        const int product = static_cast<std::uint8_t>(pnp[3]) * 256 + static_cast<std::uint8_t>(pnp[4]);
        // The line feed belongs to the search text: without it "Model: 12" would also be found in
        // "Model: 1234".
        EXPECT_NE(out.find("Model: " + std::to_string(product) + "\n"), std::string::npos);

        char date[3];
        edid.GetManufactureDate(date);
        EXPECT_NE(out.find("Made in: week " + std::to_string(static_cast<std::uint8_t>(date[0])) + " of " +
                           std::to_string(static_cast<std::uint8_t>(date[1]) + 1990)),
                  std::string::npos);

        std::uint16_t h = 0, v = 0;
        edid.GetScreenSize(h, v);
        EXPECT_NE(out.find("Maximum image size: " + std::to_string(h) + " cm x " + std::to_string(v) + " cm"),
                  std::string::npos);

        std::uint8_t type = 0;
        edid.GetDisplayType(type);
        EXPECT_NE(out.find(type ? "Digital display" : "Analog display"), std::string::npos);

        char name[16] = {};
        edid.GetModelNumber(name);
        // The closing quote is left out, so this checks that the tool's name begins with the
        // parser's. An empty name would match as well; the descriptor test above compares names in
        // full.
        EXPECT_NE(out.find("Display Product Name: '" + std::string(name)), std::string::npos);

        char serial[16] = {};
        edid.GetSerialNumber(serial, true);
        // Without a serial text the parser falls back to the serial-number field in a notation of
        // its own, which the tool does not print, so there is nothing to compare.
        const bool hasSerialText = out.find("Display Product Serial Number:") != std::string::npos;
        if (hasSerialText) {
            EXPECT_NE(out.find("Display Product Serial Number: '" + std::string(serial)), std::string::npos);
        }

        std::vector<SRESOLUTIONINFO> established;
        // The three bytes from offset 35 are the bit map of established timings.
        edid.GetSupportedEstablishedInfo(established, m.block.data() + 35, 3);
        expectSameModes(sorted(established), decodedTimings(section(out, "Established Timings I & II")));

        // Before EDID 1.3 the aspect code 0 meant 1:1, which this parser does not read.
        if (m.block[19] >= 3) {
            std::vector<SRESOLUTIONINFO> standard;
            // The sixteen bytes from offset 38 are the eight standard timings, two bytes each.
            edid.GetSupportedStandardTimingInfo(standard, m.block.data() + 38, 16);
            expectSameModes(sorted(standard), decodedTimings(section(out, "Standard Timings")));
        }

        SRESOLUTIONINFO preferred;
        edid.GetPreferredResolution(preferred);
        // The tool may list several detailed timings, and the preferred one has to match the size
        // of one of them. The refresh is left out here because the parser truncates it; the
        // preferred-timing test checks it with its own limits.
        const std::vector<Timing> detailed = decodedTimings(section(out, "Detailed Timing Descriptors"));
        EXPECT_FALSE(detailed.empty());
        bool found = false;
        for (const Timing& t : detailed)
            found = found || (std::get<0>(t) == preferred.usWidth && std::get<1>(t) == preferred.usHeight);
        EXPECT_TRUE(found);
        ++checked;
    }
    // Expects one decoded monitor per picked category, six altogether. A category that vanished
    // from the data or whose output was not recognised makes the count fall short.
    EXPECT_EQ(checked, static_cast<int>(picked.size()));
}
