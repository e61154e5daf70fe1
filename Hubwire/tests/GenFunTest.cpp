// The trace log and the small utilities beside it.
#include "Hubwire/tests/HubwireFixture.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "Hubwire/src/GenFun.h"

#include <sys/stat.h>

namespace hubwire::test {
namespace {

namespace fs = std::filesystem;

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class TraceLog : public HubwireFixture {
protected:
    void SetUp() override
    {
        HubwireFixture::SetUp();
        // Has to follow the base SetUp, which points XDG_STATE_HOME at the test's own folder; run
        // earlier, it would delete the log folder of the user running the tests.
        fs::remove_all(fs::path(GenFun::TraceLogPath()).parent_path());
    }
};

TEST_F(TraceLog, LivesInTheUsersStateFolder)
{
    EXPECT_EQ(GenFun::TraceLogPath(), std::string(std::getenv("XDG_STATE_HOME")) + "/Dismora/Hubwire.log");
}

// Quotes, a variable, a command separator and backquotes must reach the file literally, which
// shows that no shell handles the text. The new file is readable and writable by its owner alone.
TEST_F(TraceLog, AppendingCreatesTheFolderAndFileAndKeepsTextAsWritten)
{
    GenFun::AppendLine("first \"quoted\" $HOME; rm -rf /tmp/x `id`");
    GenFun::AppendLine("second %d", 2);
    EXPECT_EQ(readFile(GenFun::TraceLogPath()), "first \"quoted\" $HOME; rm -rf /tmp/x `id`\nsecond 2\n");
    EXPECT_EQ(fs::status(GenFun::TraceLogPath()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

// The text is cut to 1023 characters and the newline comes on top, so a cut line still ends
// properly.
TEST_F(TraceLog, LongLinesAreCut)
{
    GenFun::AppendLine("%s", std::string(3000, 'x').c_str());
    EXPECT_EQ(readFile(GenFun::TraceLogPath()), std::string(1023, 'x') + "\n");
}

// The link sits where the log file belongs, so a write that followed it would add to victim.txt.
TEST_F(TraceLog, APlantedSymlinkIsNotFollowed)
{
    const std::string victim = writeTempFile("victim.txt", {'o', 'k'});
    fs::create_directories(fs::path(GenFun::TraceLogPath()).parent_path());
    fs::create_symlink(victim, GenFun::TraceLogPath());
    GenFun::AppendLine("redirected");
    EXPECT_EQ(readFile(victim), "ok");
}

// OpenAndGetInfo is called while the hub is open, and the trace shows the hub being closed before
// the HID bridge is opened.
TEST_F(TraceLog, EveryDiagnosticLineOfOpeningAndClosingDevicesLandsThereInOrder)
{
    openHub();
    char text[128];
    ASSERT_EQ(OpenAndGetInfo(text, sizeof text, 0, HUBWIRE_DEVICE_TYPE_HID, kHidLocation), 1);
    ASSERT_EQ(CloseDevice(), 1);
    const std::string trace = readFile(GenFun::TraceLogPath());
    // The first line names the running system and differs between machines, so only its start is
    // checked and the comparison begins after it.
    ASSERT_EQ(trace.rfind("OS version ", 0), 0u) << trace;
    EXPECT_EQ(trace.substr(trace.find('\n') + 1),
              "Hubwire initialised\n"
              "Entry OpenDevice\n"
              "MP_MultiOpenDevice dwLocationID=0x1100000 \n"
              "Open HUB device\n"
              "HUB, vid:0xbda, pid:0x5411\n"
              "Entry OpenAndGetInfo\n"
              "Close HUB device\n"
              "Release kr = 0\n"
              "MP_MultiOpenDevice dwLocationID=0x1200000 \n"
              "Open HID device\n"
              "RealtekHID vid: 0xbda, pid: 0x5450\n"
              "HIDopen kr = 0\n"
              " Got HID vid=0xbda,pid=0x5450 \n"
              "OpenAndGetInfo result=1 \n"
              "Close HID device\n"
              "USBDeviceClose kr = 0\n");
}

TEST(GenFun, FileSizeAndHexDigits)
{
    EXPECT_EQ(GenFun::FileSize("/nonexistent/file"), 0xFFFFFFFFu);
    EXPECT_EQ(GenFun::FileSize(writeTempFile("seven.bin", std::vector<std::uint8_t>(7)).c_str()), 7u);
    // The FIFO needs a path that does not exist yet, hence the suffix. Neither it nor /dev/zero is
    // a regular file, and both give the same value as a missing file; opening a FIFO for reading
    // could also block for want of a writer.
    const std::string fifo = writeTempFile("fifo.bin", {}) + ".fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(GenFun::FileSize(fifo.c_str()), 0xFFFFFFFFu);
    EXPECT_EQ(GenFun::FileSize("/dev/zero"), 0xFFFFFFFFu);
    const std::string digits = "0123456789abcdef";
    for (unsigned v = 0; v < 16; ++v)
        EXPECT_EQ(GenFun::HexDigit(v), digits[v]);
    // A value past 15 gives a NUL instead of a digit.
    EXPECT_EQ(GenFun::HexDigit(16), '\0');
}

}  // namespace
}  // namespace hubwire::test
