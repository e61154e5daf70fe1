/*
 * Reads versions and settings from a monitor and its chips over an I2C bridge. The constructor
 * opens the bridge at a speed chosen by model and keeps the handle in the global g_hI2CPort, so
 * opening a port for one object replaces the handle that others use. Display queries go through
 * getVcp or subChip, which send a request, wait, read the reply and test its checksum, while the
 * remaining chip queries use bus addresses of their own. When refused() is true, a query returns
 * its empty or zero result without touching the bus.
 */
#include "Dismora/firmware/NXP_Slave_Devices.h"

#include <cstdio>
#include <cstring>

#include "Dismora/firmware/FirmwareLog.h"
#include "Dismora/firmware/FirmwareModelTables.h"
#include "Dismora/firmware/NxpI2cTransport.h"
#include "Dismora/firmware/NxpI2cWrappers.h"
#include "util/Clock.h"
#include "util/protocol/DdcCi.h"

namespace dmr::fw {
namespace {

// Bus addresses of the devices queried below; DDC/CI traffic to the display uses the first, and
// the others bypass the display protocol.
constexpr std::uint8_t kDdc = ddcci::kDisplayBusAddress;
constexpr std::uint8_t kTiPd = 0x38;
constexpr std::uint8_t kTitanRidge = 0x51;
constexpr std::uint8_t kRealtekPd = 0x56;

// Takes up to three integers; those the format does not use are ignored. The result is cut at 63
// characters, far more than the version strings here need.
std::string format(const char* f, int a, int b = 0, int c = 0)
{
    char text[64];
    std::snprintf(text, sizeof text, f, a, b, c);
    return text;
}

void sleepMs(int ms)
{
    dmr::clock().sleepMs(ms);
}

// A hexadecimal digit read as a decimal one; letters read as 0.
int decimalDigit(char c)
{
    return c >= '0' && c <= '9' ? c - '0' : 0;
}

}  // namespace

// A refused object leaves the current port alone, so a firmware update in progress keeps its
// handle. Its later queries test refused() again for themselves.
NXP_Slave_Devices::NXP_Slave_Devices(const std::string& monitorModel) : m_ptrSelectedMonitorID(monitorModel)
{
    if (refused()) {
        FirmwareLog::line("Bridge busy with a firmware update: query for %s refused", monitorModel.c_str());
        return;
    }
    getSalveDeviceInfo();
}

// Closes the old handle before opening a new one, so that only one port is held at a time. The
// result tells whether the port could be initialized at the given speed.
bool NXP_Slave_Devices::openPort(std::uint32_t busSpeed)
{
    sleepMs(500);
    if (g_hI2CPort) {
        I2C_Close(g_hI2CPort);
        g_hI2CPort = nullptr;
    }
    FirmwareLog::line("-----Total I2C devices: %d \r\n---- ", 1);
    const FirmwareModelTables t = FirmwareModelTables::current();
    // The first table wins when a model is listed in both, and a model in neither gets group 0.
    const int group = FirmwareModelTables::has(t.bridgeGroupA, m_ptrSelectedMonitorID)   ? 1
                      : FirmwareModelTables::has(t.bridgeGroupB, m_ptrSelectedMonitorID) ? 2
                                                                                          : 0;
    g_hI2CPort = I2C_OpenBridge(group);
    I2cPortConfig config;
    config.busSpeed = busSpeed;
    config.options = 0;
    const std::int32_t r = I2C_InitPort(g_hI2CPort, &config);
    if (r < 0) {
        FirmwareLog::line("Unable to init I2C port.\n");
        FirmwareLog::line("%ls", I2C_ErrorText(g_hI2CPort).c_str());
    }
    return r >= 0;
}

bool NXP_Slave_Devices::getSalveDeviceInfo()
{
    if (refused())
        return false;
    FirmwareLog::line("----NXP Slave Device Infor-----");
    // Models in the slowBus table run at 100000 and the others at 400000.
    const bool slow = FirmwareModelTables::has(FirmwareModelTables::current().slowBus, m_ptrSelectedMonitorID);
    m_doesInitI2CPort = openPort(slow ? 100000 : 400000);
    return m_doesInitI2CPort;
}

void NXP_Slave_Devices::changeNXPSpeed()
{
    if (!refused())
        openPort(100000);
}

// The result is true even when the bytes were not sent, so it cannot be used as proof of delivery.
bool NXP_Slave_Devices::ResetI2CCommand(std::size_t count, const std::uint8_t* bytes)
{
    if (!refused())
        I2C_SendControl(g_hI2CPort, count, bytes);
    return true;
}

// Covers the first ten bytes of the reply; the eleventh is the checksum the display sent.
std::uint8_t NXP_Slave_Devices::replyChecksum(const std::uint8_t* reply)
{
    return ddcci::checksum(reply, 10, ddcci::kReplySeed);
}

// Performs one DDC/CI read of a VCP code. The display needs time to prepare its answer, so the
// wait between write and read is part of the exchange, and callers pass between 50 and 3000 ms.
// Callers have to look at the port and checksum fields before using the bytes.
NXP_Slave_Devices::VcpReply NXP_Slave_Devices::getVcp(std::uint8_t code, int waitMs)
{
    VcpReply r;
    std::uint8_t request[] = {ddcci::kHostAddress, ddcci::kLengthFlag | 2, ddcci::kGetVcp, code, 0};
    request[4] = ddcci::checksum(request, 4, ddcci::kRequestSeed);
    NXP_I2CWrite(kDdc, request, sizeof request);
    sleepMs(waitMs);
    r.port = g_hI2CPort != nullptr;
    NXP_I2CRead(kDdc, r.bytes, sizeof r.bytes);
    r.checksum = r.port && replyChecksum(r.bytes) == r.bytes[10];
    FirmwareLog::line("calculated checksum = [%d], received checksum = [%d]", replyChecksum(r.bytes), r.bytes[10]);
    return r;
}

// Bytes 6 and 7 hold the maximum, high byte first, so 01 2C would be 300. A refused query and a
// bad checksum both return 0, which a caller cannot tell from a real value of 0.
int NXP_Slave_Devices::getVCPOperation(std::uint8_t code)
{
    if (refused())
        return 0;
    const VcpReply r = getVcp(code, 1000);
    const int max = r.checksum ? (r.bytes[6] << 8) | r.bytes[7] : 0;
    const int current = r.checksum ? r.value() : 0;
    FirmwareLog::line("maxValue: %d, currentValue: %d", max, current);
    return current;
}

// The request carries 0x00 as its high value byte, so anything above 255 is rejected before the
// bus is touched. A true result means the request was handed to the bridge, not that the display
// accepted it.
bool NXP_Slave_Devices::setVCPOperation(std::uint8_t code, unsigned value)
{
    if (value > 0xFF) {
        FirmwareLog::line("setVCPOperation: value %u of VCP 0x%02X does not fit one byte; not sent", value, code);
        return false;
    }
    if (refused())
        return false;
    std::uint8_t request[] = {
        ddcci::kHostAddress, ddcci::kLengthFlag | 4, ddcci::kSetVcp, code, 0x00, static_cast<std::uint8_t>(value), 0};
    request[6] = ddcci::checksum(request, 6, ddcci::kRequestSeed);
    NXP_I2CWrite(kDdc, request, sizeof request);
    return true;
}

void NXP_Slave_Devices::setScreenLock()
{
    setVCPOperation(0xF2, 1);
}

// A reply with a bad checksum gives kScreenLockUnreadable, so callers can tell it from an unlocked
// screen. Without a port, or when refused, the result is 0.
int NXP_Slave_Devices::getScreenLock()
{
    if (refused() || !g_hI2CPort)
        return 0;
    sleepMs(500);
    const VcpReply r = getVcp(0xF2, 500);
    FirmwareLog::line("\n 1. calculated checksum = [%d], received checksum = [%d]", replyChecksum(r.bytes),
                      r.bytes[10]);
    if (!r.checksum) {
        FirmwareLog::line(" ======== screen lock Value unreadable  ======== ");
        return kScreenLockUnreadable;
    }
    const int value = r.value();
    FirmwareLog::line("current screen lock Value = %d", value);
    FirmwareLog::line(value == 1 ? " ======== screen lock Value is true  ======== "
                                 : " ======== screen lock Value is false  ======== ");
    return value;
}

// An empty optional means that no query could be made, while "0.00" means the display gave no
// usable answer. The digits are hexadecimal: bytes 01 and 12 give "1.12", and 01 and 05 give
// "1.05".
std::optional<std::string> NXP_Slave_Devices::scalerVersion(const char* logPrefix)
{
    if (refused())
        return std::nullopt;
    const VcpReply r = getVcp(0xC9, 1000);
    if (!r.port)
        return std::nullopt;
    const std::string v = r.names(0xC9) ? format("%x.%02x", r.bytes[8], r.bytes[9]) : "0.00";
    FirmwareLog::line("%s%s", logPrefix, v.c_str());
    return v;
}

std::optional<std::string> NXP_Slave_Devices::getScalerFirmwareVersion()
{
    return scalerVersion("---Scaler version--");
}

std::optional<std::string> NXP_Slave_Devices::getUsbScalerFirmwareVersion()
{
    return scalerVersion("---Usb Scaler version--");
}

// Here an unusable answer becomes "ff.ff" and not "0.00", so a caller comparing versions has to
// treat that text as a failure.
std::optional<std::string> NXP_Slave_Devices::getScalerFirmwareCurrentResourceVersion()
{
    if (refused())
        return std::nullopt;
    const VcpReply r = getVcp(0xCF, 1000);
    if (!r.port)
        return std::nullopt;
    const bool ok = r.names(0xCF);
    if (!ok)
        FirmwareLog::line("******************** [Failed] **********");
    const int hi = ok ? r.bytes[8] : 0xFF;
    const int lo = ok ? r.bytes[9] : 0xFF;
    FirmwareLog::line("******************** [Succeed] currentValue = %x.%2x **********", hi, lo);
    return format("%x.%02x", hi, lo);
}

// Only the low value byte carries the version, printed as two hexadecimal digits, with "00"
// standing for an unusable answer.
std::optional<std::string> NXP_Slave_Devices::getGoshenRidgeFirmwareVersion()
{
    if (refused())
        return std::nullopt;
    const VcpReply r = getVcp(0xCB, 1000);
    if (!r.port)
        return std::nullopt;
    const std::string v = r.names(0xCB) ? format("%02x", r.bytes[9]) : "00";
    FirmwareLog::line("---TBT4 version--%s", v.c_str());
    return v;
}

int NXP_Slave_Devices::getAvailableISPArea()
{
    if (refused())
        return 0;
    const VcpReply r = getVcp(0xFB, 1000);
    if (!r.port)
        return 0;
    sleepMs(1000);
    const int v = r.names(0xFB) ? r.value() : 0;
    FirmwareLog::line(r.names(0xFB) ? "******************** [Succeed] currentValue = %d **********"
                                    : "******************** [Failed] currentValue = %d **********",
                      v);
    return v;
}

// Waits three seconds for the reply, longer than any other query here. A result of 0 covers both a
// refused query and an unusable answer.
int NXP_Slave_Devices::getAvaliableISPResourceArea()
{
    if (refused())
        return 0;
    const VcpReply r = getVcp(0x50, 3000);
    FirmwareLog::line("---GetAvalableISPResource Area End--");
    return r.names(0x50) ? r.value() : 0;
}

int NXP_Slave_Devices::getMonitorId()
{
    if (refused())
        return 0;
    const VcpReply r = getVcp(0xEF, 50);
    // Only the low six bits are the ID, so a byte of C5 gives 5.
    return r.names(0xEF) ? (r.bytes[8] & 0x3F) : 0;
}

// Tries up to five times and returns the first reply that names code 0xA1. The extra half second
// applies only after a bad checksum; an intact reply to something else is followed at once by the
// next request.
std::optional<NXP_Slave_Devices::VcpReply> NXP_Slave_Devices::extendIdReply()
{
    if (refused() || !g_hI2CPort)
        return std::nullopt;
    for (int attempt = 0; attempt < 5; ++attempt) {
        const VcpReply r = getVcp(0xA1, 50);
        if (r.names(0xA1))
            return r;
        if (!r.checksum)
            sleepMs(500);
    }
    return std::nullopt;
}

// Gives only the low byte, with 0 also meaning no answer. readMonitorExtendIdWord keeps both bytes
// and reports a missing answer as an empty optional.
int NXP_Slave_Devices::getMonitorExtendId()
{
    const std::optional<VcpReply> r = extendIdReply();
    return r ? r->bytes[9] : 0;
}

std::optional<std::uint16_t> NXP_Slave_Devices::readMonitorExtendIdWord()
{
    const std::optional<VcpReply> r = extendIdReply();
    if (!r)
        return std::nullopt;
    return static_cast<std::uint16_t>(r->value());
}

// Asks the display for the version of a chip behind it by writing the chip number to code 0xC9 and
// then reading nine bytes. The returned string is always empty and only marks that the exchange
// took place; the answer is in data, which must have room for nine bytes, and may be used only if
// *checksumOk is true.
std::optional<std::string> NXP_Slave_Devices::subChip(std::uint8_t chip, bool* checksumOk, std::uint8_t* data)
{
    if (refused() || !g_hI2CPort)
        return std::nullopt;
    sleepMs(500);
    std::uint8_t request[] = {ddcci::kSubChipSource, ddcci::kLengthFlag | 4, ddcci::kSetVcp, 0xC9, 0x00, chip, 0};
    request[6] = ddcci::checksum(request, 6, ddcci::kRequestSeed);
    NXP_I2CWrite(kDdc, request, sizeof request);
    sleepMs(500);
    // Cleared before the read so that a failed one does not leave the caller's uninitialized bytes
    // in place.
    std::memset(data, 0, 9);
    NXP_I2CRead(kDdc, data, 9);
    const std::uint8_t expected = ddcci::checksum(data, 8, ddcci::kSubChipReplySeed);
    *checksumOk = expected == data[8];
    return std::string();
}

std::optional<std::string> NXP_Slave_Devices::getNOVATEKLEDFWCurrentVersion()
{
    bool ok = false;
    std::uint8_t d[9];
    if (!subChip(5, &ok, d))
        return std::nullopt;
    FirmwareLog::line("LED Version: %d", d[1]);
    // The failure text is "-1" here and "ffffffff" for the DSC query, which is the same number
    // printed in hexadecimal.
    return ok ? format("%d", d[1]) : "-1";
}

std::optional<std::string> NXP_Slave_Devices::getDSCMSTARFWCurrentVersion()
{
    bool ok = false;
    std::uint8_t d[9];
    if (!subChip(6, &ok, d))
        return std::nullopt;
    FirmwareLog::line("DSC Version: %x", d[1]);
    return ok ? format("%x", d[1]) : "ffffffff";
}

std::optional<std::string> NXP_Slave_Devices::getMICMSTARFWCurrentVersion()
{
    bool ok = false;
    std::uint8_t d[9];
    if (!subChip(7, &ok, d))
        return std::nullopt;
    // The numbers are decimal and sit in bytes 1 and 2, so 1 and 5 give "1.05". The vision board
    // query takes them from bytes 0 and 1.
    const std::string v = ok ? format("%d.%02d", d[1], d[2]) : "0.00";
    FirmwareLog::line("---MIC version--%s", v.c_str());
    return v;
}

std::optional<std::string> NXP_Slave_Devices::getVisionBoardFWCurrentVersion()
{
    bool ok = false;
    std::uint8_t d[9];
    if (!subChip(8, &ok, d))
        return std::nullopt;
    const std::string v = ok ? format("%d.%02d", d[0], d[1]) : "0.00";
    FirmwareLog::line("---VB version--%s", v.c_str());
    return v;
}

std::optional<std::string> NXP_Slave_Devices::getPDFWCurrentVersion(const std::string& monitorModel)
{
    if (refused())
        return std::nullopt;
    std::uint8_t b[5] = {};
    if (FirmwareModelTables::has(FirmwareModelTables::current().legacyTiVersion, monitorModel)) {
        // The first byte carries the register number into the call, and the reply then arrives in
        // the same buffer.
        b[0] = 0x2C;
        NXP_I2CReadRegister(kTiPd, b, 2);
        char digits[8];
        std::snprintf(digits, sizeof digits, "%02x", b[1]);
        // The two hexadecimal digits of the second byte become the two parts of the version: 0x13
        // gives "1.03".
        return format("%d.%02d", decimalDigit(digits[0]), decimalDigit(digits[1]));
    }
    b[0] = 0x06;
    NXP_I2CReadRegister(kTiPd, b, 5);
    // The version parts arrive in reverse order, with the leading number in the last byte.
    return format("%d.%d.%d", b[4], b[3], b[2]);
}

std::optional<std::string> NXP_Slave_Devices::getRTKPDFWCurrentVersion()
{
    if (refused())
        return std::nullopt;
    static const std::uint8_t kEnable[] = {0x01, 0x03, 0xDA, 0x0B, 0x01};
    static const std::uint8_t kStatus[] = {0x3A, 0x03, 0x00, 0x00, 0x14};
    NXP_I2CWrite(kRealtekPd, kEnable, sizeof kEnable);
    bool ready = false;
    // Waits up to ten seconds for a status of 1. If it never comes the result is "00", whereas a
    // failed version read further down gives an empty string.
    for (int i = 0; i < 10 && !ready; ++i) {
        FirmwareLog::line("---1. 20191204---DMR---RTKPD---TEST---");
        sleepMs(1000);
        std::uint8_t s = 0;
        ready = NXP_I2CRead(kRealtekPd, &s, 1) > 0 && s == 1;
    }
    if (!ready)
        return std::string("00");
    NXP_I2CWrite(kRealtekPd, kStatus, sizeof kStatus);
    FirmwareLog::line("---2. 20191204---DMR---RTKPD---TEST---");
    sleepMs(1000);
    std::uint8_t s = 0;
    NXP_I2CRead(kRealtekPd, &s, 1);
    const std::uint8_t tx = 0x80;
    std::uint8_t block[21] = {};
    const std::int32_t r = NXP_I2CWriteThenRead(kRealtekPd, &tx, 1, block, sizeof block);
    // The version is in bytes 4 to 6 of the block and is used only if the read succeeded, since
    // the buffer would otherwise show "0.0.0".
    const std::string v = r > 0 ? format("%d.%d.%d", block[4], block[5], block[6]) : std::string();
    FirmwareLog::line("---RTK PD version--%s", v.c_str());
    return v;
}

std::optional<std::string> NXP_Slave_Devices::getTBTFWCurrentVersion()
{
    if (refused())
        return std::nullopt;
    static const std::uint8_t kData[] = {0x02, 0x04, 0x0A, 0x00, 0x00, 0x80};
    static const std::uint8_t kWrite[] = {0x03, 0x04, 0x30, 0x07, 0x30, 0x80};
    static const std::uint8_t kRead[] = {0x03, 0x04, 0x31, 0x07, 0x10, 0x80};
    // These three writes have to go out in this order before the register read, which then picks
    // up the result.
    NXP_I2CWrite(kTitanRidge, kData, sizeof kData);
    NXP_I2CWrite(kTitanRidge, kWrite, sizeof kWrite);
    NXP_I2CWrite(kTitanRidge, kRead, sizeof kRead);
    std::uint8_t b[2] = {0x02, 0x04};
    const std::int32_t r = NXP_I2CReadRegister(kTitanRidge, b, 2);
    FirmwareLog::line("%d %x", b[1], b[1]);
    // A failed read must not look like a version: the buffer still holds
    // the bytes last written.
    if (r < 2)
        return std::string();
    return format("%02x", b[1]);
}

// Asks the bridge itself for its version through the open handle, so nothing is sent to the
// monitor's display address.
std::optional<std::string> NXP_Slave_Devices::getNXPFWCurrentVersion()
{
    if (refused())
        return std::nullopt;
    const std::string v = I2C_VersionText(g_hI2CPort);
    FirmwareLog::line("Device version: %s \r\n ", v.c_str());
    return v;
}

}  // namespace dmr::fw
