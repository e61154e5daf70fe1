// The Realtek scaler's in-system programming registers, reached over I2C: the
// host that flashes the scaler and the virtual scaler that answers it both
// take their numbers from here.
#pragma once

#include <cstdint>

namespace dmr::rtkisp {

// I2C slave of the ISP registers (7-bit), and its 8-bit write address.
constexpr std::uint8_t kSlaveAddress = 0x4A;
constexpr std::uint8_t kSlaveWriteAddress = kSlaveAddress << 1;

// Registers, one byte each.
constexpr std::uint8_t kCommand = 0x60;         // prepare, start, bit 0 busy
constexpr std::uint8_t kCommandOpcode = 0x61;   // flash opcode the command runs
constexpr std::uint8_t kWriteEnable = 0x62;
constexpr std::uint8_t kStatusWriteEnable = 0x63;
constexpr std::uint8_t kAddressHigh = 0x64;     // also the data byte of a status write
constexpr std::uint8_t kAddressMiddle = 0x65;
constexpr std::uint8_t kAddressLow = 0x66;
constexpr std::uint8_t kReadOpcode = 0x6A;
constexpr std::uint8_t kFastReadOpcode = 0x6B;
constexpr std::uint8_t kReadMode = 0x6C;
constexpr std::uint8_t kProgramOpcode = 0x6D;
constexpr std::uint8_t kControl = 0x6F;         // ISP control and status
constexpr std::uint8_t kProgramData = 0x70;
constexpr std::uint8_t kProgramLength = 0x71;   // length minus 1
constexpr std::uint8_t kCrcEndHigh = 0x72;
constexpr std::uint8_t kCrcEndMiddle = 0x73;
constexpr std::uint8_t kCrcEndLow = 0x74;
constexpr std::uint8_t kCrcResult = 0x75;
constexpr std::uint8_t kChipControl = 0xED;
constexpr std::uint8_t kChipReset = 0xEE;
constexpr std::uint8_t kWindowIndex = 0xF4;     // window into the scaler's 16-bit register space
constexpr std::uint8_t kWindowData = 0xF5;

// Values of kCommand: prepare a status write or an erase, then start it.
constexpr std::uint8_t kPrepareStatusWrite = 0x68;
constexpr std::uint8_t kStartStatusWrite = 0x69;
constexpr std::uint8_t kPrepareErase = 0xB8;
constexpr std::uint8_t kStartErase = 0xB9;
constexpr std::uint8_t kCommandBusy = 0x01;

// Bits and values of kControl.
constexpr std::uint8_t kEnterIsp = 0x80;        // written to enter; reads 1 in ISP mode
constexpr std::uint8_t kCrcBusy = 0x04;         // set to start a CRC; reads 1 until it is ready
constexpr std::uint8_t kProgramReady = 0x10;    // the program buffer can take data
constexpr std::uint8_t kProgramBusy = 0x20;
constexpr std::uint8_t kStartProgram = 0xA0;

// kWindowIndex selects the page of the next kWindowData write with this value.
constexpr std::uint8_t kWindowPage = 0x9F;

// Values written to the chip-control registers.
constexpr std::uint8_t kChipControlIsp = 0x88;
constexpr std::uint8_t kChipResetIsp = 0x04;
constexpr std::uint8_t kChipResetRestart = 0x02;

// Serial-flash opcodes the registers carry.
constexpr std::uint8_t kFlashWriteStatus = 0x01;
constexpr std::uint8_t kFlashPageProgram = 0x02;
constexpr std::uint8_t kFlashRead = 0x03;
constexpr std::uint8_t kFlashWriteEnable = 0x06;
constexpr std::uint8_t kFlashFastRead = 0x0B;
constexpr std::uint8_t kFlashSectorErase = 0x20;  // 4 KB
constexpr std::uint8_t kFlashStatusWriteEnable = 0x50;
constexpr std::uint8_t kFlashBlockErase = 0xD8;   // 64 KB

// Flash status values: nothing protected, everything protected.
constexpr std::uint8_t kStatusUnprotected = 0x00;
constexpr std::uint8_t kStatusProtected = 0xFF;

// Flash layout.
constexpr std::uint32_t kBankSize = 0x10000;
constexpr std::uint32_t kSectorSize = 0x1000;
constexpr std::uint32_t kAreaTagAddress = 0x01F000;

// CRC-8/SMBUS of an erased bank.
constexpr std::uint8_t kErasedBankCrc = 0xDE;

}  // namespace dmr::rtkisp
