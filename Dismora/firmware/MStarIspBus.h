// The MStar scaler's I2C ports as the ISP flows drive them, on the process-wide
// bridge port: serial-debug mode (0x59) with register access and the CPU held
// in single-step mode, ISP mode (0x49) whose [10 ...], [11], [12] commands pass
// SPI bytes through to the serial flash, and the DSC chip's port (0x5B).
// Results are 1 on success and the failing step's negative code otherwise.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dmr::fw {

constexpr std::uint8_t kMStarDebugPort = 0x59;
constexpr std::uint8_t kMStarIspPort = 0x49;
constexpr std::uint8_t kMStarDscPort = 0x5B;

// One transfer of a leading byte followed by the caller's bytes.
bool MST_IspWrite(std::uint8_t lead, const std::uint8_t* bytes, std::size_t n);
bool MST_IspWriteOpen(std::uint8_t lead, const std::uint8_t* bytes, std::size_t n);
bool MST_IspWriteMore(const std::uint8_t* bytes, std::size_t n);
bool MST_IspWriteLast(const std::uint8_t* bytes, std::size_t n);
bool MST_DbgWrite(std::uint8_t lead, const std::uint8_t* bytes, std::size_t n);
bool MST_DbgWriteOpen(std::uint8_t lead, const std::uint8_t* bytes, std::size_t n);

int Enter_SingleStepMode();
int Exit_SingleStepMode();
int MST_i2cCh0Config();
int MST_i2cCh4Config();
int MST_IicBusCtrl();
int Exit_SerialDebugMode();
bool MST_WriteScalerReg(std::uint8_t hi, std::uint8_t lo, std::uint8_t value);
bool MST_DbgReadScalerReg(std::uint8_t hi, std::uint8_t lo, std::uint8_t* out);
int MST_EnterSerialDbg_ConfigGPIOreg();
int MST_EnterSerialDbg_pausingR2();
bool MST_EnterIspMode();
int MST_EnterISP();
bool MST_ExitIspMode();
int MST_ISPWriteProtect();
// Puts the DSC chip into bypass before the flash behind the scaler is written.
bool SetDSCBypassMode();

}  // namespace dmr::fw
