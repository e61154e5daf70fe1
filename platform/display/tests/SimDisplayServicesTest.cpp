/*
 * Checks the display services against a virtual world, from plugging and mirroring to rotation and
 * registry entries. Most cases run in process: the fixture loads a world, records each
 * reconfiguration callback in calls, changes the world and then compares the callbacks with what
 * the services now report. One case puts a server and a client on a socket between the world and
 * the services, so callbacks have to be waited for there. The last case has no world at all and
 * expects a hint on stderr and an empty display list.
 */
#include "platform/display/tests/VirtualDisplays.h"
#include "sim/DaemonClient.h"
#include "sim/SimServer.h"
#include "sim/tests/NoWorld.h"

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <thread>

using namespace dmr;
using Call = std::pair<std::uint32_t, std::uint32_t>;

namespace {

class SimDisplayServicesTest : public dmrtest::VirtualDisplays {
protected:
    // Runs at the end of load(), so the recorder is registered before a test makes its first
    // change. The callback holds this; TearDown destroys the services while calls still exists.
    void loaded() override
    {
        services->addReconfigurationCallback([this](std::uint32_t id, std::uint32_t flags) {
            calls.emplace_back(id, flags);
        });
    }
    // The serial of the second display has its top bit set, so a trip through a signed 32-bit
    // number that did not come back intact would show up in the comparisons.
    std::vector<nlohmann::json> twoDisplays(nlohmann::json extraOfSecond = {})
    {
        return {dmrtest::worldDisplay(1, {"ZRT", 0x5B7F, 0x12345678, "ZRT ONE"}, 0),
                dmrtest::worldDisplay(2, {"ZRT", 0x0101, 0x80000001, "ZRT TWO"}, 1920, extraOfSecond)};
    }

    std::vector<Call> calls;
};

}  // namespace

TEST_F(SimDisplayServicesTest, PluggingAndUnpluggingReachesTheCallbacksAndTheActiveList)
{
    load("sdk", twoDisplays());
    EXPECT_EQ(services->activeDisplays().size(), 2u);
    EXPECT_EQ(services->mainDisplay(), 1u);

    // The result is compared right after the change, without waiting: in process the callback has
    // to run before setConnected() returns. The exact comparison also rules out further events,
    // for display 1 or with additional flags.
    ASSERT_EQ(world->setConnected(2, false), dmrsim::kOk);
    EXPECT_EQ(calls, (std::vector<Call>{{2, kDisplayRemoveFlag}}));
    EXPECT_FALSE(services->display(2));

    // Drops the removal, so that the next comparison sees the events of plugging in alone.
    calls.clear();
    ASSERT_EQ(world->setConnected(2, true), dmrsim::kOk);
    EXPECT_EQ(calls, (std::vector<Call>{{2, kDisplayAddFlag}}));
    // Display 2 returns under its old ID and with the same serial number, so a caller may look it
    // up again by either.
    ASSERT_TRUE(services->display(2));
    EXPECT_EQ(services->display(2)->serialNumber, 0x80000001u);
}

TEST_F(SimDisplayServicesTest, MirroringPutsBothDisplaysInTheSetAndEndingItTakesThemOut)
{
    load("sdk", twoDisplays());
    ASSERT_EQ(world->setMirror(2, 1), dmrsim::kOk);
    // Display 1 is only the source of the mirror, yet it counts as a member of the set too;
    // mirrorOf is checked on display 2, the one that copies.
    EXPECT_TRUE(services->isInMirrorSet(1));
    EXPECT_TRUE(services->isInMirrorSet(2));
    EXPECT_EQ(services->display(2)->mirrorOf, 1u);
    // Without this check the loop below would pass on an empty list and prove nothing.
    ASSERT_FALSE(calls.empty());
    for (const auto& call : calls)
        EXPECT_TRUE(call.second & kDisplayMirrorFlag) << call.first;

    calls.clear();
    // A mirror source of 0 ends the mirroring, after which neither display may remain in the set.
    ASSERT_EQ(world->setMirror(2, 0), dmrsim::kOk);
    EXPECT_FALSE(services->isInMirrorSet(1));
    EXPECT_FALSE(services->isInMirrorSet(2));
    for (const auto& call : calls)
        EXPECT_TRUE(call.second & kDisplayUnMirrorFlag) << call.first;
}

TEST_F(SimDisplayServicesTest, RotatingTurnsTheDisplayAndReportsAModeChange)
{
    load("sdk", twoDisplays());
    // The change is made through the services here, not through the world, and still has to come
    // back as a callback.
    ASSERT_TRUE(services->setRotation(2, 90));
    const auto d = services->display(2);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->rotation, 90);
    // A quarter turn swaps the sides, so the bounds are now taller than they are wide.
    EXPECT_EQ(d->bounds.width, 1080);
    EXPECT_EQ(d->bounds.height, 1920);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].first, 2u);
    // Tests the one bit rather than the whole value, so other flags may accompany the mode change.
    EXPECT_TRUE(calls[0].second & kDisplaySetModeFlag);
    // An angle that is not a quarter turn is refused, and so is a valid angle for a display ID the
    // world does not have.
    EXPECT_FALSE(services->setRotation(2, 45));
    EXPECT_FALSE(services->setRotation(99, 90));
}

TEST_F(SimDisplayServicesTest, FirstRoadFramebuffersKeepTheirHandlesWhileOthersComeAndGo)
{
    load("sdk", twoDisplays());
    EXPECT_EQ(services->road(), DisplayRoad::First);
    auto entries = services->registryEntries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].className, kFramebufferClass);
    // The handle equals the display ID here, not the index in the list, which is 1 for this entry.
    EXPECT_EQ(entries[1].handle, 2u);
    ASSERT_TRUE(entries[1].properties);
    EXPECT_EQ((*entries[1].properties)["DisplaySerialNumber"], 0x80000001u);
    EXPECT_TRUE((*entries[1].properties)["IODisplayEDID"].is_binary());

    // With display 1 gone, the entry of display 2 moves from index 1 to index 0 but keeps handle
    // 2. Code that stored the handle therefore still finds the right framebuffer.
    world->setConnected(1, false);
    entries = services->registryEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].handle, 2u);
}

TEST_F(SimDisplayServicesTest, SecondRoadServicesFollowTheWorldsRegistry)
{
    // Only the second display is given a service class; the first shows what an entry gets without
    // one.
    load("i2c-service", twoDisplays({{"registry", {{"serviceClass", kSecondGenDisplayClass}}}}));
    EXPECT_EQ(services->road(), DisplayRoad::Second);
    // The services already exist when the road changes, so road() must follow the world and not a
    // value kept from construction.
    world->setRoad(dmrsim::Road::Sdk);
    EXPECT_EQ(services->road(), DisplayRoad::First) << "the world may change its road while the suite runs";
    world->setRoad(dmrsim::Road::I2cService);
    const auto entries = services->registryEntries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].className, kFirstGenDisplayClass);
    EXPECT_EQ(entries[1].className, kSecondGenDisplayClass);
    ASSERT_TRUE(entries[0].properties);
    // This reference points into entries, which has to stay alive and unchanged for the checks
    // below.
    const PropertyDict& p = *entries[0].properties;
    EXPECT_TRUE(p.contains("EDID UUID"));
    EXPECT_FALSE(p.contains("displayInfo"));
    EXPECT_EQ(p["DisplayAttributes"]["ProductAttributes"]["ManufacturerID"], "ZRT");
    EXPECT_EQ(p["DisplayAttributes"]["ProductAttributes"]["ProductName"], "ZRT ONE");
}

TEST_F(SimDisplayServicesTest, AWorldMayMakeAnEntryUnreadableOrTakeItsEdidUuid)
{
    load("i2c-service", {dmrtest::worldDisplay(1, {}, 0, {{"registry", {{"unreadable", true}}}}),
                         dmrtest::worldDisplay(2, {}, 1920, {{"registry", {{"EDID UUID", ""}}}})});
    const auto entries = services->registryEntries();
    ASSERT_EQ(entries.size(), 2u);
    // An unreadable entry is still listed, only without properties, so callers have to test
    // properties before using them.
    EXPECT_FALSE(entries[0].properties);
    ASSERT_TRUE(entries[1].properties);
    EXPECT_FALSE(entries[1].properties->contains("EDID UUID"));
}

// World and server live on one side of a socket, the services on the other, all within this
// process. The test keeps its own pointer to the world and changes it behind the server's back, as
// the client would see a change made elsewhere.
TEST(SimDisplayServicesOverTheDaemon, ChangesArriveAndIdentityCrossesTheWire)
{
    std::string error;
    auto world = dmrsim::World::fromJson(
        dmrtest::worldText("i2c-service", {dmrtest::worldDisplay(1, {"ZRT", 0x5B7F, 7, "ZRT ONE"}, 0),
                                           dmrtest::worldDisplay(2, {}, 1920)}),
        &error);
    ASSERT_TRUE(world) << error;
    // mkdtemp() replaces the X characters in place, so the string must be writable, and folder
    // afterwards holds the real name.
    std::string folder = (std::filesystem::temp_directory_path() / "dmr-display-XXXXXX").string();
    ASSERT_TRUE(::mkdtemp(folder.data()));
    const std::string socket = folder + "/sim.sock";
    dmrsim::SimServer server(world, socket);
    ASSERT_EQ(server.start(&error), dmrsim::kOk) << error;
    // The server needs a thread of its own, because this one goes on to connect as its client.
    std::thread serving([&server] { server.run(); });
    {
        // The inner scope ends the services and the client before the server is stopped and its
        // thread joined.
        auto client = dmrsim::DaemonClient::open(socket, &error);
        ASSERT_TRUE(client) << error;
        SimDisplayServices services(client);
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<Call> calls;
        services.addReconfigurationCallback([&](std::uint32_t id, std::uint32_t flags) {
            // Unlike in the in-process tests, the callback may run on another thread, so calls is
            // shared under the mutex.
            std::lock_guard<std::mutex> lock(mutex);
            calls.emplace_back(id, flags);
            changed.notify_all();
        });
        EXPECT_EQ(services.road(), DisplayRoad::Second);
        const auto entries = services.registryEntries();
        ASSERT_EQ(entries.size(), 2u);
        ASSERT_TRUE(entries[0].properties);
        EXPECT_EQ((*entries[0].properties)["DisplayAttributes"]["ProductAttributes"]["ProductName"], "ZRT ONE");

        ASSERT_EQ(world->setConnected(2, false), dmrsim::kOk);
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate is checked before sleeping, so an event that came in before the lock was
        // taken is not missed. The ten seconds are only an upper limit that keeps a lost event
        // from hanging the test.
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return !calls.empty(); }));
        EXPECT_EQ(calls[0], Call(2, kDisplayRemoveFlag));
    }
    server.stop();
    serving.join();
    std::filesystem::remove_all(folder);
}

namespace dmrtest {
namespace {

TEST(SimDisplayServicesWithoutWorld, SayHowToStartOneAndShowNoDisplays)
{
    ::setenv("DISMORA_BACKEND", "sim", 1);
    ::setenv("DISMORA_SIM_SOCKET", "/nonexistent-dismora/sim.sock", 1);
    ::testing::internal::CaptureStderr();
    // The environment is set and stderr captured before the instance is requested, so that its
    // creation picks up the socket path and its message is caught.
    dmr::DisplayServices& services = dmr::DisplayServices::instance();
    dmrsim::test::expectHowToStartAWorld(::testing::internal::GetCapturedStderr(), "displays",
                                         "/nonexistent-dismora/sim.sock");
    EXPECT_TRUE(services.activeDisplays().empty());
    // With no world to ask, 0 stands for no main display.
    EXPECT_EQ(services.mainDisplay(), 0u);
    EXPECT_FALSE(services.setRotation(1, 90));
}

}  // namespace
}  // namespace dmrtest
