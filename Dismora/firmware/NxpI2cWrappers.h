// The I2C operations every chip updater uses, on the process-wide bridge port
// g_hI2CPort, each with its fixed option byte: 0x03 a complete write, 0x01 a
// start left open, 0x40 data continuing it, 0x42 data and the stop, 0x0B a
// complete read. Slave addresses are 7-bit.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dmr::fw {

std::int32_t NXP_I2CWrite(std::uint8_t slave, const std::uint8_t* bytes, std::size_t n);
std::int32_t NXP_I2CWriteStart(std::uint8_t slave, const std::uint8_t* bytes, std::size_t n);
std::int32_t NXP_I2CWriteDataOnly(std::uint8_t slave, const std::uint8_t* bytes, std::size_t n);
std::int32_t NXP_I2CWriteDataStop(std::uint8_t slave, const std::uint8_t* bytes, std::size_t n);
// Clears buffer[0] first; 0 without touching the bus when no port is open.
std::int32_t NXP_I2CRead(std::uint8_t slave, std::uint8_t* buffer, std::size_t n);
// mode 0: 0x0B, 1: 0x01, 2: 0x40, 3: 0x4A, other: 0x0B.
std::int32_t NXP_I2CReadWithMode(std::uint8_t slave, int mode, std::uint8_t* buffer, std::size_t n);
// Writes buffer[0] (the register number), clears it, then reads n bytes.
std::int32_t NXP_I2CReadRegister(std::uint8_t slave, std::uint8_t* buffer, std::size_t n);
std::int32_t NXP_I2CWriteThenRead(std::uint8_t slave, const std::uint8_t* tx, std::size_t txCount, std::uint8_t* rx,
                                  std::size_t rxCount);
std::int32_t NXP_I2CTransferWrite(std::uint8_t slave, const std::uint8_t* bytes, std::size_t n);
std::int32_t NXP_BridgeEnterDFU();

}  // namespace dmr::fw
