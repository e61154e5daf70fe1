/*
 * Thin calls over the transport that supply the process-wide port and a fixed option byte for each
 * kind of transfer. Plain writes return once the report is sent, while reads and combined
 * transfers wait for the bridge's reply. Without a port, the read calls log and return 0, whereas
 * the writes and combined transfers pass on the transport's kNxpBadHandle.
 */
#include "Dismora/firmware/NxpI2cWrappers.h"

#include <cstdio>
#include <string>

#include "Dismora/firmware/FirmwareLog.h"
#include "Dismora/firmware/NxpI2cTransport.h"

namespace dmr::fw {
namespace {

// Counts above the 16-bit field are refused like any other bad count.
std::uint16_t count16(std::size_t n)
{
    // A bare cast would turn 65546 into 10 and send a short transfer; 65535 exceeds both transport
    // limits and is refused.
    return n > 0xFFFF ? 0xFFFF : static_cast<std::uint16_t>(n);
}

std::int32_t write(std::uint8_t slave, const std::uint8_t* bytes, std::size_t n, std::uint8_t option)
{
    return I2C_WriteData(g_hI2CPort, slave, bytes, count16(n), option);
}

bool noPort()
{
    if (g_hI2CPort)
        return false;
    FirmwareLog::line("Handle g_hI2CPort is null");
    return true;
}

std::int32_t read(std::uint8_t slave, std::uint8_t* buffer, std::size_t n, std::uint8_t option)
{
    // Cleared before the port check, so the first byte is 0 rather than stale when the read fails.
    if (buffer && n)
        buffer[0] = 0;
    if (noPort())
        return 0;
    return I2C_ReadData(g_hI2CPort, slave, buffer, count16(n), option);
}

std::int32_t writeRead(std::uint8_t slave, const std::uint8_t* tx, std::size_t txCount, std::uint8_t* rx,
                       std::size_t rxCount, std::uint8_t option)
{
    // The request's counts are single bytes, so 0x105 would shrink to 5 unnoticed. The transport
    // then applies its tighter limits of 56 and 60.
    if (txCount > 0xFF || rxCount > 0xFF)
        return kNxpBadParameters;
    I2cWriteReadParameters p;
    p.writeCount = static_cast<std::uint8_t>(txCount);
    p.readCount = static_cast<std::uint8_t>(rxCount);
    p.option = option;
    p.slave = slave;
    p.writeData = tx;
    p.readBuffer = rx;
    return I2C_WriteRead(g_hI2CPort, &p);
}

}  // namespace

std::int32_t NXP_I2CWrite(std::uint8_t slave, const std::uint8_t* bytes, std::size_t n)
{
    return write(slave, bytes, n, 0x03);
}

std::int32_t NXP_I2CWriteStart(std::uint8_t slave, const std::uint8_t* bytes, std::size_t n)
{
    return write(slave, bytes, n, 0x01);
}

std::int32_t NXP_I2CWriteDataOnly(std::uint8_t slave, const std::uint8_t* bytes, std::size_t n)
{
    return write(slave, bytes, n, 0x40);
}

std::int32_t NXP_I2CWriteDataStop(std::uint8_t slave, const std::uint8_t* bytes, std::size_t n)
{
    return write(slave, bytes, n, 0x42);
}

std::int32_t NXP_I2CRead(std::uint8_t slave, std::uint8_t* buffer, std::size_t n)
{
    return read(slave, buffer, n, 0x0B);
}

std::int32_t NXP_I2CReadWithMode(std::uint8_t slave, int mode, std::uint8_t* buffer, std::size_t n)
{
    static const std::uint8_t kOptions[] = {0x0B, 0x01, 0x40, 0x4A};
    // A mode outside 0 to 3 gets the same option as mode 0.
    const std::uint8_t option = mode >= 0 && mode < 4 ? kOptions[mode] : 0x0B;
    return read(slave, buffer, n, option);
}

// The buffer serves both ways: its first byte on entry is sent to the slave, then the reply
// overwrites it. It must therefore hold at least one byte, even when n is 0.
std::int32_t NXP_I2CReadRegister(std::uint8_t slave, std::uint8_t* buffer, std::size_t n)
{
    if (noPort())
        return 0;
    if (!buffer)
        return kNxpBadParameters;
    I2C_WriteData(g_hI2CPort, slave, buffer, 1, 0x03);
    // Must come after the write, which still needs this byte.
    buffer[0] = 0;
    return I2C_ReadData(g_hI2CPort, slave, buffer, count16(n), 0x0B);
}

std::int32_t NXP_I2CWriteThenRead(std::uint8_t slave, const std::uint8_t* tx, std::size_t txCount, std::uint8_t* rx,
                                  std::size_t rxCount)
{
    FirmwareLog::line("\nwriteOnI2CStartOnly_fast==================================\n");
    std::string bytes;
    char hex[8];
    for (std::size_t i = 0; tx && i < txCount; ++i) {
        std::snprintf(hex, sizeof hex, " %02x", tx[i]);
        bytes += hex;
    }
    FirmwareLog::line("%s", bytes.c_str());
    return writeRead(slave, tx, txCount, rx, rxCount, 0x01);
}

// Uses the combined request with nothing to read, so unlike NXP_I2CWrite it waits for the bridge's
// status. Success with an empty reply returns n.
std::int32_t NXP_I2CTransferWrite(std::uint8_t slave, const std::uint8_t* bytes, std::size_t n)
{
    return writeRead(slave, bytes, n, nullptr, 0, 0x00);
}

std::int32_t NXP_BridgeEnterDFU()
{
    // Goes out as the control payload 42 03 FF C8 and waits for the reply.
    return I2C_SendBridgeCommand(g_hI2CPort, 200);
}

}  // namespace dmr::fw
