// The display's I2C service on both backends: frames go out with the source
// byte in front, replies come back as the display sent them.
#include "platform/display/tests/VirtualDisplays.h"
#include "platform/i2c/LinuxDisplayI2C.h"
#include "platform/i2c/SimDisplayI2C.h"

#include <Corbisel/Corbisel.h>
#include <Corbisel/DisplayBuses.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// The source byte 0x51 is left out, as the backend adds it, but the checksum covers it: 6E ^ 51 ^
// 82 ^ 01 ^ 10 = AC.
const std::vector<std::uint8_t> kGetBrightness = {0x82, 0x01, 0x10, 0xAC};

// The device-access library's buses, scripted: what was written, and the
// result and reply each call gets.
struct ScriptedBuses : Corbisel::DisplayBuses {
    struct Call {
        std::uint32_t displayId;
        std::uint8_t address;
        std::vector<std::uint8_t> bytes;
        bool operator==(const Call& o) const
        {
            return displayId == o.displayId && address == o.address && bytes == o.bytes;
        }
    };
    // Points to a list owned by the test, because the backend takes ownership of this object and
    // the test could not read a member afterwards.
    std::vector<Call>* written;
    int result = Corbisel::kResultOk;
    std::vector<std::uint8_t> reply;

    int write(std::uint32_t displayId, std::uint8_t address, const std::uint8_t* data, std::size_t length) override
    {
        // Copies the bytes, since the frame passed in is a local buffer of the backend's write().
        written->push_back({displayId, address, std::vector<std::uint8_t>(data, data + length)});
        return result;
    }

    int read(std::uint32_t, std::uint8_t, std::uint8_t* buffer, std::size_t length, std::size_t* received) override
    {
        *received = std::min(length, reply.size());
        std::copy(reply.begin(), reply.begin() + static_cast<std::ptrdiff_t>(*received), buffer);
        // The reply is delivered whatever the result is, which lets the test check both
        // independently.
        return result;
    }
};

TEST(LinuxDisplayI2C, FramesGoOutWithTheSourceByteInFrontAndResultsAreTheServicesOwn)
{
    struct Case {
        const char* what;
        int libraryResult;
        int result;
    };
    // The last two library errors differ but must arrive as the same kErrIo.
    const Case cases[] = {
        {"done", Corbisel::kResultOk, dmr::DisplayI2C::kOk},
        {"no such display", Corbisel::kErrNoDisplay, dmr::DisplayI2C::kErrNoDisplay},
        {"nothing acknowledged", Corbisel::kErrNoAcknowledge, dmr::DisplayI2C::kErrIo},
        {"no bus", Corbisel::kErrNoBus, dmr::DisplayI2C::kErrIo},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<ScriptedBuses::Call> written;
        auto buses = std::make_unique<ScriptedBuses>();
        buses->written = &written;
        buses->result = c.libraryResult;
        // A brightness reply with maximum 0x0064, or 100, and current value 0x0032, or 50. The
        // final byte, where the checksum belongs, is simply 0, as nothing on this path examines
        // it.
        buses->reply = {0x6E, 0x88, 0x02, 0x00, 0x10, 0x00, 0x00, 0x64, 0x00, 0x32, 0x00};
        dmr::LinuxDisplayI2C i2c(std::move(buses));

        EXPECT_EQ(i2c.write(71, 0x37, 0x51, kGetBrightness.data(), kGetBrightness.size()), c.result);
        // The full comparison proves that exactly one write was made, with the source byte in
        // front and the payload unchanged.
        EXPECT_EQ(written, (std::vector<ScriptedBuses::Call>{{71, 0x37, {0x51, 0x82, 0x01, 0x10, 0xAC}}}));
        std::uint8_t reply[11] = {};
        std::size_t received = 0;
        EXPECT_EQ(i2c.read(71, 0x37, reply, sizeof reply, &received), c.result);
        // The count is passed on even for failed reads, because the scripted bus reports one.
        EXPECT_EQ(received, 11u);
        EXPECT_EQ(reply[9], 0x32);
    }
}

class SimDisplayI2CTest : public dmrtest::VirtualDisplays {};

TEST_F(SimDisplayI2CTest, ReachesTheVirtualMonitorBehindItsServiceOrdinal)
{
    // Its own serial and product number make the second display distinguishable from the first,
    // which the match by product attributes relies on.
    dmrtest::EdidFields second;
    second.serial = 77;
    second.product = 0x1234;
    load("i2c-service", {dmrtest::worldDisplay(1, {}, 0), dmrtest::worldDisplay(2, second, 1920)});
    EXPECT_EQ(dmr::DisplayI2C::displayForServiceOrdinal(2, *services), 2u);
    // Only two services exist, so the search runs out and returns 0.
    EXPECT_EQ(dmr::DisplayI2C::displayForServiceOrdinal(3, *services), 0u);

    std::string error;
    // Connects once more to the world that load() installed in this process.
    dmr::SimDisplayI2C i2c(dmrsim::WorldAccess::connect(&error));
    // The display's own I2C service sends the get request with the checksum
    // that leaves out the source address; the monitor answers it.
    const std::vector<std::uint8_t> request{0x82, 0x01, 0x10, 0x10 ^ 0xED};
    // The checksum here is 6E ^ 82 ^ 01 ^ 10 = FD, which equals 10 ^ ED; including 0x51 would give
    // the AC of kGetBrightness.
    ASSERT_EQ(i2c.write(2, 0x37, 0x51, request.data(), request.size()), dmr::DisplayI2C::kOk);
    std::uint8_t reply[11] = {};
    std::size_t received = 0;
    ASSERT_EQ(i2c.read(2, 0x37, reply, sizeof reply, &received), dmr::DisplayI2C::kOk);
    EXPECT_EQ(reply[0], 0x6E);
    // The reply repeats the requested code 0x10 at this position, which shows that it answers this
    // request.
    EXPECT_EQ(reply[4], 0x10);
    // The frame is the same valid one, so the error comes from the unknown display ID 9 alone.
    EXPECT_EQ(i2c.write(9, 0x37, 0x51, request.data(), request.size()), dmr::DisplayI2C::kErrNoDisplay);
}

}  // namespace
