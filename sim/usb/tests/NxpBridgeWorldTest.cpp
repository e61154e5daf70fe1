// The NXP bridge of a world file, from the device's side: its chips, its
// replies, its restart into the update mode and back, and the versions its
// chips report once they run what was flashed.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "sim/usb/FirmwareImageVersion.h"
#include "sim/usb/UsbDeviceTable.h"
#include "sim/usb/UsbWorld.h"
#include "sim/usb/VirtualDdcScaler.h"
#include "sim/usb/VirtualMStarScaler.h"
#include "sim/usb/VirtualNxpBridge.h"
#include "sim/usb/VirtualNxpDfuDevice.h"
#include "sim/usb/VirtualRts545x.h"
#include "sim/usb/VirtualTitanRidge.h"
#include "sim/usb/VirtualTps6598x.h"
#include "sim/usb/VirtualUsbStorage.h"
#include "util/Clock.h"

namespace dmrsim {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Lays out a 64-byte report: length, sequence, 0x5C, code, then the payload from byte 4, with
// zeros after it. A read with the payload {1, 0, 0x0B, 0x38} gets length 4 + 4 = 8. The copy has
// no bound of its own, so a payload may hold at most 60 bytes.
Bytes request(std::uint8_t seq, std::uint8_t code, const Bytes& payload)
{
    Bytes r(64, 0);
    // A write's packet length is 8 whatever its data count.
    r[0] = static_cast<std::uint8_t>(code == 3 ? 8 : 4 + payload.size());
    r[1] = seq;
    r[2] = 0x5C;
    r[3] = code;
    std::copy(payload.begin(), payload.end(), r.begin() + 4);
    return r;
}

// Takes the next queued report and cuts it to the length the device gave. The count starts at 0,
// so a device with nothing queued yields an empty vector; a caller that indexes the result needs a
// reply to be waiting. It takes the base class, so the bridge and its update device are read
// alike.
Bytes reply(VirtualUsbDevice& d)
{
    Bytes r(64, 0);
    std::size_t n = 0;
    d.readInputReport(r.data(), r.size(), &n);
    r.resize(n);
    return r;
}

TEST(NxpBridgeWorld, TheExampleWorldPlugsTheBridgeAndItsChips)
{
    std::ifstream in(std::string(DMR_SOURCE_DIR) + "/sim/worlds/nxp-bridge.json");
    const auto world = nlohmann::json::parse(in);
    VirtualUsbBus bus;
    std::string error;
    ASSERT_TRUE(UsbWorld::load(world.at("usb"), bus, nullptr, &error)) << error;
    // Asserted rather than expected, since the next lines index the list: the bridge comes first
    // and its drive second.
    ASSERT_EQ(bus.devices().size(), 2u);
    auto bridge = std::dynamic_pointer_cast<VirtualNxpBridge>(bus.devices()[0]);
    auto drive = std::dynamic_pointer_cast<VirtualUsbStorage>(bus.devices()[1]);
    ASSERT_TRUE(drive);
    EXPECT_EQ(drive->identity().productId, 0x9C29);
    EXPECT_FALSE(drive->attached());  // until the monitor is told to present it
    ASSERT_TRUE(bridge);
    EXPECT_EQ(bridge->identity().productId, 0x9A39);
    EXPECT_EQ(bridge->usagePage(), 0xFF00);
    EXPECT_TRUE(std::dynamic_pointer_cast<VirtualDdcScaler>(bridge->i2c().device(0x37)));
    EXPECT_TRUE(std::dynamic_pointer_cast<VirtualTps6598x>(bridge->i2c().device(0x38)));
    EXPECT_TRUE(std::dynamic_pointer_cast<VirtualRts545x>(bridge->i2c().device(0x56)));
    EXPECT_TRUE(std::dynamic_pointer_cast<VirtualTitanRidge>(bridge->i2c().device(0x51)));
    // The ports are printed as int because a uint8_t would be streamed as a character.
    for (std::uint8_t port : {0x59, 0x49, 0x5B})
        EXPECT_TRUE(bridge->i2c().device(port)) << int(port);
    // The scaler behind the bridge is the display's: it answers the display's model word.
    EXPECT_EQ(std::dynamic_pointer_cast<VirtualDdcScaler>(bridge->i2c().device(0x37))->vcp(0xEF).current, 0x4555);
}

TEST(NxpBridgeWorld, RepliesQueueWithTheirSequenceAndStatus)
{
    auto bridge = makeNxpBridge({});
    auto tps = std::make_shared<VirtualTps6598x>(VirtualTps6598x::Config{});
    bridge->i2c().attach(0x38, tps);
    // A well-formed read to a chip that is present, so the missing initialisation (code 1) is what
    // gets it refused.
    Bytes r = request(9, 4, {1, 0, 0x0B, 0x38});
    bridge->setOutputReport(r.data(), r.size());
    EXPECT_EQ(reply(*bridge)[3], VirtualNxpBridge::kBadRequest);  // not initialised yet

    // The speed is sent low byte first: 40 0D 03 00 is 0x00030D40, or 200000.
    r = request(0, 1, {0x40, 0x0D, 0x03, 0, 0, 0, 0, 0});
    bridge->setOutputReport(r.data(), r.size());
    const Bytes init = reply(*bridge);
    // Length 9 is the 4 header bytes, the four characters of "4.05" and their terminating zero.
    EXPECT_EQ(Bytes(init.begin(), init.begin() + 9), (Bytes{9, 0, 0x5C, 0, '4', '.', '0', '5', 0}));
    EXPECT_EQ(bridge->busSpeed(), 200000u);

    // Three requests go out before any reply is read, so the sequence numbers 1, 2 and 3 show that
    // replies come back in the order asked. This write also selects register 0x06, which the read
    // after it returns.
    r = request(1, 3, {1, 0, 0x03, 0x38, 0x06});  // write, reply left queued
    bridge->setOutputReport(r.data(), r.size());
    r = request(2, 4, {5, 0, 0x0B, 0x38});
    bridge->setOutputReport(r.data(), r.size());
    r = request(3, 4, {1, 0, 0x0B, 0x21});  // nobody at 0x21
    bridge->setOutputReport(r.data(), r.size());
    EXPECT_EQ(reply(*bridge)[1], 1);
    const Bytes read = reply(*bridge);
    // Five data bytes after the header: the register's count of 4, then its content 3, 2, 1, 0.
    EXPECT_EQ(Bytes(read.begin(), read.begin() + 9), (Bytes{9, 2, 0x5C, 0, 4, 3, 2, 1, 0}));
    EXPECT_EQ(reply(*bridge)[3], VirtualNxpBridge::kNoAck);
    EXPECT_TRUE(reply(*bridge).empty());
    r = request(4, 3, {1, 0, 0x40, 0x38, 0x00});  // data with no transfer open
    // The transfers before this one were complete in themselves, so option 0x40 has nothing to
    // continue. That is a bus error, unlike the missing chip at 0x21, which gives kNoAck.
    bridge->setOutputReport(r.data(), r.size());
    EXPECT_EQ(reply(*bridge)[3], VirtualNxpBridge::kBusError);
}

TEST(NxpBridgeWorld, TheControlCommandSwitchesToTheUpdateDeviceAndBack)
{
    UsbDeviceTable table;
    auto bridge = makeNxpBridge({});
    table.plug(bridge);
    const std::uint16_t bridgeProduct = bridge->identity().productId;
    Bytes r = request(0, 0, {0x42, 0x03, 0xFF, 0xC8});
    bridge->setOutputReport(r.data(), r.size());
    EXPECT_EQ(table.enumerate().size(), 1u);
    // The acknowledgement has to be read from the bridge before the table is looked at again;
    // flashBridge takes it off the queue for the same reason.
    EXPECT_EQ(reply(*bridge)[3], 0);  // acknowledged, then it restarts
    auto present = table.enumerate();
    // Still one device: the update device takes the bridge's place in the table and is not listed
    // beside it.
    ASSERT_EQ(present.size(), 1u);
    EXPECT_EQ(present[0].identity.productId, 0x0000);

    auto dfu = bridge->dfuDevice();
    Bytes m(64, 0);
    m[0] = 0xA5;
    m[1] = 0x17;
    dfu->setOutputReport(m.data(), m.size());
    const Bytes done = reply(*dfu);
    // An update device's reply is 0x5A, a status that is 0 on success, and the code of the command
    // it answers. flashBridge checks the status byte after each command.
    EXPECT_EQ(Bytes(done.begin(), done.begin() + 3), (Bytes{0x5A, 0, 0x17}));
    present = table.enumerate();
    ASSERT_EQ(present.size(), 1u);
    EXPECT_EQ(present[0].identity.productId, bridgeProduct);
    EXPECT_EQ(present[0].usagePage, 0xFF00);
}

// Update commands have a two-byte header, not the bridge's four, so the payload starts at byte 2
// and may hold at most 62 bytes.
Bytes dfuCommand(std::uint8_t code, const Bytes& payload)
{
    Bytes m(64, 0);
    m[0] = 0xA5;
    m[1] = code;
    std::copy(payload.begin(), payload.end(), m.begin() + 2);
    return m;
}

// The bridge restarted into its update mode, flashed with an image holding
// `text` at its start, and set to run it.
void flashBridge(VirtualNxpBridge& bridge, const std::string& text)
{
    Bytes r = request(0, 0, {0x42, 0x03, 0xFF, 0xC8});
    bridge.setOutputReport(r.data(), r.size());
    reply(bridge);
    VirtualNxpDfuDevice& dfu = *bridge.dfuDevice();
    // The fifth byte is the text's length with its terminating zero: "@(#)4.07" has 8 characters
    // and gives 9. These six bytes, the text and the zero must fit a command's 62 payload bytes,
    // so the text can be at most 55 characters.
    Bytes fill{0, 0, 0, 0, static_cast<std::uint8_t>(text.size() + 1), 0};
    fill.insert(fill.end(), text.begin(), text.end());
    fill.push_back(0);
    // The order matters: 0x13 hands over the text before 0x12 uses it, and 0x17 comes last because
    // it ends the update mode and brings the bridge back. Commands 0x01, 0x12 and 0x16 carry the
    // same four bytes 00 80 02 00, so a change to one has to be made in all three.
    for (const Bytes& m : {dfuCommand(0x15, {0x04, 2}), dfuCommand(0x01, {0x00, 0x80, 0x02, 0x00}),
                           dfuCommand(0x13, fill), dfuCommand(0x12, {0x00, 0x80, 0x02, 0x00, 0x00, 0x04}),
                           dfuCommand(0x16, {0x00, 0x80, 0x02, 0x00}), dfuCommand(0x17, {0, 2})}) {
        dfu.setOutputReport(m.data(), m.size());
        EXPECT_EQ(reply(dfu)[1], 0) << int(m[1]);
    }
}

TEST(NxpBridgeWorld, AfterItsUpdateTheBridgeReportsTheVersionOfTheImage)
{
    const struct {
        const char* image;
        const char* reported;
    } cases[] = {
        {"@(#)4.07", "4.07"},
        {"build @(#)5.1-rc\x01tail", "5.1-rc"},  // the text ends at the first unprintable byte
        {"no version record", "4.05"},
        {"@(#)", "4.05"},
    };
    // Each case gets a fresh bridge, which reports 4.05 by itself. The last two images, one with
    // no marker and one with nothing after it, must leave that version standing.
    for (const auto& c : cases) {
        UsbDeviceTable table;
        auto bridge = makeNxpBridge({});
        table.plug(bridge);
        flashBridge(*bridge, c.image);
        ASSERT_TRUE(bridge->attached()) << c.image;
        EXPECT_EQ(bridge->firmwareVersion(), c.reported) << c.image;
        // The version is checked by two routes, the accessor and the initialisation reply a host
        // would read, where the text starts at byte 4.
        const Bytes r = request(1, 1, {0x40, 0x0D, 0x03, 0x00});
        bridge->setOutputReport(r.data(), r.size());
        const Bytes init = reply(*bridge);
        ASSERT_GE(init.size(), 4u + std::strlen(c.reported));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(init.data() + 4)), c.reported) << c.image;
    }
}

TEST(NxpBridgeWorld, TheScalerReportsTheVersionOfTheImageItRestartedFrom)
{
    std::ifstream in(std::string(DMR_SOURCE_DIR) + "/sim/worlds/nxp-bridge.json");
    const auto world = nlohmann::json::parse(in);
    VirtualUsbBus bus;
    ASSERT_TRUE(UsbWorld::load(world.at("usb"), bus, nullptr, nullptr));
    auto bridge = std::dynamic_pointer_cast<VirtualNxpBridge>(bus.devices()[0]);
    auto ddc = std::dynamic_pointer_cast<VirtualDdcScaler>(bridge->i2c().device(0x37));
    I2cBus& i2c = bridge->i2c();
    const auto send = [&](std::uint8_t address, const Bytes& bytes) {
        EXPECT_TRUE(i2c.write(address, bytes.data(), bytes.size())) << int(address) << " " << int(bytes[0]);
    };
    // Runs one flash command through the scaler's ISP port: 0x10 followed by the command bytes,
    // then 0x12 to end it. spi({0x06}) thus writes 10 06 and then 12.
    const auto spi = [&](const Bytes& command) {
        Bytes select{0x10};
        select.insert(select.end(), command.begin(), command.end());
        send(0x49, select);
        send(0x49, {0x12});
    };
    const std::string text = "\xff@(#)3.0A\0";
    // Goes through the whole entry on each call, because the closing 0x24 ended the session
    // before. With program false it does everything but write the image, which shows that entering
    // and leaving ISP mode doesn't change the version by itself.
    const auto flashAndRestart = [&](bool program) {
        send(0x59, {'S', 'E', 'R', 'D', 'B'});
        send(0x59, {0x10, 0x04, 0x26, 0x41});  // the write-protect pin let go
        send(0x49, {'M', 'S', 'T', 'A', 'R'});
        spi({0x06});
        // Writes 0 to the flash's status register, which clears its block protection; serial flash
        // takes this only after the write enable (0x06) sent before it.
        spi({0x01, 0x00});
        if (program) {
            // A serial flash drops its write enable after each write, so the page program needs a
            // new one.
            spi({0x06});
            // Page program (0x02) with a 24-bit address, high byte first: 0x001000.
            Bytes page{0x02, 0x00, 0x10, 0x00};
            page.insert(page.end(), text.begin(), text.end());
            spi(page);
        }
        send(0x49, {0x24});
    };
    flashAndRestart(false);
    EXPECT_EQ(ddc->vcp(0xC9).current, 0x0305);  // nothing programmed: no restart from the flash
    flashAndRestart(true);
    // "3.0A" is read as hexadecimal, 3 in the high byte and 0x0A in the low one.
    EXPECT_EQ(ddc->vcp(0xC9).current, 0x030A);
}

TEST(NxpBridgeWorld, PowerDeliveryControllersBootTheImageTheyWereGiven)
{
    // The test's clock moves only when told to, so the 200 ms that each command is given cost no
    // real time.
    auto clock = std::make_shared<dmr::ManualClock>();
    dmr::ScopedClock scoped(clock);
    const std::string image = std::string("@(#)1.2.4") + '\0';

    VirtualTps6598x ti({});
    // Data goes to register 0x09 before the four-letter command goes to 0x08, since the command
    // works on what is already there. Both writes carry a count byte after the register. Reading
    // 0x08 back gives a count and four bytes, which turn to zero when the command is done. cmd
    // must have at least four characters.
    const auto command = [&](const Bytes& data, const char* cmd) {
        if (!data.empty()) {
            Bytes w{0x09, static_cast<std::uint8_t>(data.size())};
            w.insert(w.end(), data.begin(), data.end());
            ASSERT_TRUE(ti.write(w.data(), w.size()));
        }
        Bytes c{0x08, 4};
        c.insert(c.end(), cmd, cmd + 4);
        ASSERT_TRUE(ti.write(c.data(), c.size()));
        clock->advance(std::chrono::milliseconds(200));
        const std::uint8_t reg = 0x08;
        std::uint8_t state[5] = {};
        ASSERT_TRUE(ti.read(&reg, 1, state, sizeof state));
        EXPECT_EQ(state[1], 0) << cmd;  // done
    };
    // The register holds a count and then the version, lowest field first, so the fields are put
    // together backwards: 4, 3, 2, 1, 0 reads as "0.1.2", with the lowest byte left out.
    const auto tiVersion = [&] {
        const std::uint8_t reg = 0x06;
        std::uint8_t out[5] = {};
        EXPECT_TRUE(ti.read(&reg, 1, out, sizeof out));
        return std::to_string(out[4]) + "." + std::to_string(out[3]) + "." + std::to_string(out[2]);
    };
    EXPECT_EQ(tiVersion(), "0.1.2");
    command({}, "GAID");
    EXPECT_EQ(tiVersion(), "0.1.2");  // nothing written: the old image boots
    command({0x00, 0x20, 0x00, 0x00}, "FLad");
    command(Bytes(image.begin(), image.end()), "FLwd");
    EXPECT_EQ(tiVersion(), "0.1.2");  // written, not yet booted
    command({}, "GAID");
    EXPECT_EQ(tiVersion(), "1.2.4");

    VirtualRts545x realtek({});
    const auto send = [&](Bytes m) { ASSERT_TRUE(realtek.write(m.data(), m.size())); };
    // Asks for 0x14 (20) bytes of status and reads 21, as a count byte comes first. The version
    // fields stand highest first here, the reverse of the other controller.
    const auto realtekVersion = [&] {
        send({0x3A, 0x03, 0x00, 0x00, 0x14});
        const std::uint8_t reg = 0x80;
        std::uint8_t status[21] = {};
        EXPECT_TRUE(realtek.read(&reg, 1, status, sizeof status));
        return std::to_string(status[4]) + "." + std::to_string(status[5]) + "." + std::to_string(status[6]);
    };
    send({0x01, 0x03, 0xDA, 0x0B, 0x01});
    EXPECT_EQ(realtekVersion(), "1.2.3");
    send({0x01, 0x03, 0xDA, 0x0B, 0x03});
    // The count after 0x04 covers the two zero bytes, the size byte and the data: a 10-byte image
    // gives 13.
    Bytes page{0x04, static_cast<std::uint8_t>(image.size() + 3), 0x00, 0x00, static_cast<std::uint8_t>(image.size())};
    page.insert(page.end(), image.begin(), image.end());
    send(page);
    send({0x05, 0x03, 0xDA, 0x0B, 0x01});  // a reset without validation keeps the old image
    send({0x01, 0x03, 0xDA, 0x0B, 0x01});
    EXPECT_EQ(realtekVersion(), "1.2.3");
    // The validation the reset before lacked. The page isn't sent again: what was written
    // outlasted that reset, and the same reset now boots it.
    send({0x16, 0x01, 0x01});
    send({0x05, 0x03, 0xDA, 0x0B, 0x01});
    send({0x01, 0x03, 0xDA, 0x0B, 0x01});
    EXPECT_EQ(realtekVersion(), "1.2.4");
}

TEST(NxpBridgeWorld, VersionRecordsAndTheirScalerCodes)
{
    const struct {
        const char* text;
        std::optional<std::uint16_t> code;
    } cases[] = {
        {"3.06", 0x0306},        {"10.1", 0x1001},     {"ff.ff", 0xFFFF},
        {"1.0A", 0x010A},        {"3", std::nullopt},  {"1.2.3", std::nullopt},
        {"100.1", std::nullopt}, {".5", std::nullopt}, {"g.01", std::nullopt},
    };
    // Both halves are read as hexadecimal bytes, so "10.1" gives 0x1001 and not 0x0A01. A half
    // that is empty, isn't hexadecimal or doesn't fit a byte gives no code, nor does any other
    // number of parts than two.
    for (const auto& c : cases)
        EXPECT_EQ(imageversion::versionCode(c.text), c.code) << c.text;

    const struct {
        const char* text;
        std::size_t count;
        std::optional<std::vector<std::uint8_t>> fields;
    } decimal[] = {
        {"1.07", 2, std::vector<std::uint8_t>{1, 7}},
        {"2.5.9", 3, std::vector<std::uint8_t>{2, 5, 9}},
        {"255.0.1", 3, std::vector<std::uint8_t>{255, 0, 1}},
        {"256.0.1", 3, std::nullopt},
        {"1.07", 3, std::nullopt},
        {"1.2.3", 2, std::nullopt},
        {"1..3", 3, std::nullopt},
        {"1.0A", 2, std::nullopt},
    };
    // The text must have exactly the asked number of decimal fields, each from 0 to 255. "1.07"
    // gives {1, 7} for two fields and nothing for three.
    for (const auto& c : decimal)
        EXPECT_EQ(imageversion::decimalFields(c.text, c.count), c.fields) << c.text;

    const std::string image = std::string(100, '\xff') + "@(#)" + std::string(80, '7');
    const auto found = imageversion::find(reinterpret_cast<const std::uint8_t*>(image.data()), image.size());
    ASSERT_TRUE(found);
    EXPECT_EQ(found->size(), imageversion::kMaxLength);
    // Three of the marker's four characters at the very end: the search must neither match them
    // nor read on past the buffer.
    const std::string cut = "@(#";
    EXPECT_FALSE(imageversion::find(reinterpret_cast<const std::uint8_t*>(cut.data()), cut.size()));

    // Written ranges merge, and the first of them in address order that names
    // a version names the restart's.
    std::vector<std::uint8_t> flash(0x3000, 0xFF);
    const std::string older = "@(#)1.01";
    const std::string newer = "@(#)1.02";
    std::copy(older.begin(), older.end(), flash.begin() + 0x1000);
    std::copy(newer.begin(), newer.end(), flash.begin() + 0x2000);
    imageversion::WrittenRanges written;
    EXPECT_TRUE(written.empty());
    // This range names no version and is passed over. The next two join into 0x2000 to 0x20FF,
    // which holds 1.02; 1.01 at 0x1000 lies in none of them and must not be reported.
    written.add(0x0000, 0x100);
    written.add(0x2000, 0x80);
    written.add(0x2080, 0x80);
    EXPECT_TRUE(written.covers(0x20FF));
    EXPECT_FALSE(written.covers(0x2100));
    EXPECT_FALSE(written.covers(0x1000));
    EXPECT_EQ(written.takeVersion(flash), "1.02");
    // Taking the version uses up the ranges, so each check below adds its own again.
    EXPECT_TRUE(written.empty());
    // Covers 0x0F00 to 0x1EFF, so 1.01 is inside and 1.02 at 0x2000 is not.
    written.add(0x0F00, 0x1000);
    EXPECT_EQ(written.takeVersion(flash), "1.01");
    written.add(0x2FF0, 0x100);  // past the flash's end: only its part inside is read
    EXPECT_EQ(written.takeVersion(flash), std::nullopt);
    // A window: only what was written inside it names the version.
    written.add(0x0F00, 0x1200);
    // The range runs to 0x20FF and holds both records, but the window starts at 0x1800, past 1.01.
    // The next window ends at 0x2000, just where 1.02 begins, so it finds neither.
    EXPECT_EQ(written.takeVersion(flash, 0x1800, 0x3000), "1.02");
    written.add(0x0F00, 0x1200);
    EXPECT_EQ(written.takeVersion(flash, 0x1800, 0x2000), std::nullopt);
}

}  // namespace
}  // namespace dmrsim
