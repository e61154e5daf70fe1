// Digests against their published values, and the verified copy onto a
// folder standing in for the monitor's drive: success only with the whole
// file and equal SHA-512, and every way the copy can go wrong reported as a
// failure.
#include <gtest/gtest.h>

#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "Dismora/firmware/DMRFileCopyHelper.h"
#include "Dismora/firmware/QVFileHash.h"
#include "util/Clock.h"

namespace dmr::fw::test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

class Outcome : public DMRFileCopyHelperDelegate {
public:
    void currentCopyProgress(float percent) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        progress.push_back(percent);
    }
    void didFinishedCopyWithError(const std::optional<std::string>&) override { settle(1); }
    void didFailedCopyWithError(const std::optional<std::string>&) override { settle(2); }

    int result()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_done.wait(lock, [this] { return m_result != 0; });
        return m_result;
    }
    std::vector<float> progress;

private:
    void settle(int r)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_result = r;
        m_done.notify_all();
    }
    std::mutex m_mutex;
    std::condition_variable m_done;
    int m_result = 0;
};

class FileCopy : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("dmr-copy-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir / "drive");
    }
    void TearDown() override { fs::remove_all(dir); }

    static void write(const fs::path& path, const Bytes& bytes)
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    int copy(const fs::path& source, const fs::path& target)
    {
        helper.setDelegate(outcome);
        std::string why;
        helper.copyFileAtPath(PackageImage::openFile(source.string(), &why), target.string());
        const int r = outcome->result();
        helper.wait();
        return r;
    }

    fs::path dir;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    ScopedClock scoped{clock};
    std::shared_ptr<Outcome> outcome = std::make_shared<Outcome>();
    DMRFileCopyHelper helper;
};

TEST(QVFileHashTest, DigestsMatchTheirPublishedValues)
{
    const std::string digits = "123456789";
    const Bytes nine(digits.begin(), digits.end());
    EXPECT_EQ(QVFileHash::crc32HashOfData(nine), "cbf43926");
    const Bytes abc{'a', 'b', 'c'};
    EXPECT_EQ(QVFileHash::sha1HashOfData(abc), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(QVFileHash::sha512HashOfData(abc),
              "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd"
              "454d4423643ce80e2a9ac94fa54ca49f");
    EXPECT_EQ(QVFileHash::crc32HashOfData({}), "00000000");
    EXPECT_FALSE(QVFileHash::sha512HashOfFileAtPath("/nonexistent/dmr-hash"));
}

TEST_F(FileCopy, AWholeIdenticalCopyIsVerified)
{
    Bytes image(300000);
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<std::uint8_t>(i * 7 + (i >> 9));
    write(dir / "fw.bin", image);
    write(dir / "drive" / "fw.bin", {1, 2, 3});  // left over from an earlier run
    ASSERT_EQ(copy(dir / "fw.bin", dir / "drive" / "fw.bin"), 1);
    EXPECT_EQ(QVFileHash::sha512HashOfFileAtPath((dir / "drive" / "fw.bin").string()),
              QVFileHash::sha512HashOfData(image));
    ASSERT_FALSE(outcome->progress.empty());
    EXPECT_EQ(outcome->progress.front(), 0.0f);  // the first report comes before anything was written
    EXPECT_EQ(clock->pendingAlarms(), 0u);
}

TEST_F(FileCopy, CopiesThatCannotBeVerifiedFail)
{
    write(dir / "empty.bin", {});
    EXPECT_EQ(copy(dir / "empty.bin", dir / "drive" / "empty.bin"), 2);

    outcome = std::make_shared<Outcome>();
    write(dir / "fw.bin", Bytes(1000, 0x5A));
    fs::remove_all(dir / "drive");  // the drive left before the copy
    EXPECT_EQ(copy(dir / "fw.bin", dir / "drive" / "fw.bin"), 2);

    outcome = std::make_shared<Outcome>();
    EXPECT_EQ(copy(dir / "gone.bin", dir / "fw-copy.bin"), 2);
    EXPECT_FALSE(fs::exists(dir / "fw-copy.bin"));
}

}  // namespace
}  // namespace dmr::fw::test
