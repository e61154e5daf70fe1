/*
 * Programs the scaler's flash through one-byte registers reached over the bridge's I2C master.
 * update checks the request before sending anything, then enters ISP mode, lifts the write
 * protection, erases the banks, programs the image in chunks and restarts the chip. The flash
 * commands share the same address and command registers, so each one loads its own address and
 * waits until the chip is done before the next may start. A step that fails ends the update with a
 * code for its stage, and the later steps, the restart among them, are not run.
 */
#include "Hubwire/src/ScalerIsp.h"

#include <algorithm>

#include "Hubwire/src/Crc8.h"
#include "Hubwire/src/GenFun.h"
#include "util/Clock.h"

namespace hubwire {
namespace isp = dmr::rtkisp;
namespace {

constexpr std::uint32_t kAddressSpace = 0x1000000;  // three address bytes
constexpr int kBankCount = 256;
constexpr int kEnterTries = 5;
constexpr unsigned kPollMs = 10;
constexpr unsigned kLongWaitMs = 5000;
constexpr unsigned kProgramWaitMs = 2000;

// The scaler register that must hold kIspWindowValue while the host flashes.
constexpr std::uint16_t kIspWindowRegister = 0x06A0;
constexpr std::uint8_t kIspWindowValue = 0x74;
// In the second write-protect register the low three bits are the protection
// and 0x01 lifts it; the first register is cleared to 0x01 outright.
constexpr std::uint8_t kProtectKeepMask = 0xF8;
constexpr std::uint8_t kProtectOff = 0x01;
constexpr std::uint8_t kProtectIndex = 0xAB;

}  // namespace

ScalerIsp::ScalerIsp(RtkTransport& transport) : m_transport(transport) {}

// Slave 0x94 (0x4A), one register-address byte, speed code 3.
bool ScalerIsp::configureMaster()
{
    // 0x94 is the seven-bit address 0x4A shifted left by one. This has to succeed before the first
    // register access, since writeReg and readReg name only the register and not the slave.
    const SetupPacket setup = {0x40, 0xF6, 0x01, isp::kSlaveWriteAddress, 0x83, 0x00, 0x00, 0x00};
    const int result = m_transport.send(setup, nullptr, RtkTransport::Buffer::I2c);
    if (result != 0)
        GenFun::AppendLine("Error Code : %d", result);
    return result == 0;
}

bool ScalerIsp::writeReg(std::uint8_t reg, std::uint8_t value)
{
    // The register number travels in the packet's value field, and the value follows as a single
    // data byte.
    return m_transport.send(makeSetup(0x40, 0xC6, reg, 0, 1), &value, RtkTransport::Buffer::I2c) == 0;
}

bool ScalerIsp::readReg(std::uint8_t reg, std::uint8_t* value)
{
    return m_transport.receive(makeSetup(0xC0, 0xD6, reg, 0, 1), value, 1, RtkTransport::Buffer::I2c) == 0;
}

bool ScalerIsp::waitFor(std::uint8_t reg, std::uint8_t mask, std::uint8_t expected, unsigned limitMs)
{
    // The limit is turned into a number of polls: 5000 ms gives 500 and 2000 ms gives 200. The
    // time the reads take comes on top, so the real wait can be longer.
    for (unsigned poll = 0; poll < limitMs / kPollMs; ++poll) {
        std::uint8_t value = 0;
        if (!readReg(reg, &value))
            return false;
        if ((value & mask) == expected)
            return true;
        dmr::clock().sleepMs(kPollMs);
    }
    return false;
}

// The scaler's 16-bit registers are reached through an index and data pair. For 0x06A0 the page
// index is chosen, 0x06 is written as data and 0xA0 becomes the new index; the next access to
// kWindowData then reaches that register. Any other write to kWindowIndex in between would lose
// the selection.
bool ScalerIsp::selectScalerRegister(std::uint16_t address)
{
    return writeReg(isp::kWindowIndex, isp::kWindowPage) &&
           writeReg(isp::kWindowData, static_cast<std::uint8_t>(address >> 8)) &&
           writeReg(isp::kWindowIndex, static_cast<std::uint8_t>(address));
}

// Splits a 24-bit address into three registers: 0x012345 is written as 0x01, 0x23 and 0x45.
bool ScalerIsp::setFlashAddress(std::uint32_t address)
{
    return writeReg(isp::kAddressHigh, static_cast<std::uint8_t>(address >> 16)) &&
           writeReg(isp::kAddressMiddle, static_cast<std::uint8_t>(address >> 8)) &&
           writeReg(isp::kAddressLow, static_cast<std::uint8_t>(address));
}

// Sets the last address the CRC covers, which for bank 5 is 0x05FFFF. The start comes from
// setFlashAddress.
bool ScalerIsp::setCrcEnd(int bank)
{
    return writeReg(isp::kCrcEndHigh, static_cast<std::uint8_t>(bank)) && writeReg(isp::kCrcEndMiddle, 0xFF) &&
           writeReg(isp::kCrcEndLow, 0xFF);
}

bool ScalerIsp::enterIspMode()
{
    bool entered = false;
    for (int attempt = 0; attempt < kEnterTries && !entered; ++attempt) {
        entered = writeReg(isp::kControl, isp::kEnterIsp);
        if (!entered)
            dmr::clock().sleepMs(2);
    }
    // An accepted write is not enough: the control register must also read back with the ISP bits
    // set before the scaler registers are touched.
    if (!entered || !waitFor(isp::kControl, isp::kEnterIsp, isp::kEnterIsp, kLongWaitMs))
        return false;
    return selectScalerRegister(kIspWindowRegister) && writeReg(isp::kWindowData, kIspWindowValue);
}

bool ScalerIsp::setDefaults()
{
    static const std::uint8_t defaults[][2] = {
        {isp::kReadOpcode, isp::kFlashRead},
        {isp::kFastReadOpcode, isp::kFlashFastRead},
        {isp::kReadMode, 0x00},
        {isp::kWriteEnable, isp::kFlashWriteEnable},
        {isp::kStatusWriteEnable, isp::kFlashStatusWriteEnable},
        {isp::kChipControl, isp::kChipControlIsp},
        {isp::kChipReset, isp::kChipResetIsp},
    };
    // The pairs are written in table order, and the first write that fails ends the set-up.
    for (const auto& d : defaults) {
        if (!writeReg(d[0], d[1]))
            return false;
    }
    return true;
}

bool ScalerIsp::disableHardwareWriteProtect(std::uint32_t a, std::uint32_t b)
{
    if (!selectScalerRegister(static_cast<std::uint16_t>(b)))
        return false;
    std::uint8_t v = 0;
    if (readReg(isp::kWindowData, &v) &&
        !(writeReg(isp::kWindowIndex, kProtectIndex) &&
          writeReg(isp::kWindowData, static_cast<std::uint8_t>((v & kProtectKeepMask) | kProtectOff))))
        return false;
    return selectScalerRegister(static_cast<std::uint16_t>(a)) && writeReg(isp::kWindowData, kProtectOff);
}

// Writes the flash's status register (0x00: no block protected, 0xFF: all).
bool ScalerIsp::setFlashStatus(std::uint8_t status)
{
    // The status byte goes out through kAddressHigh, so an address loaded earlier is lost. The
    // start command must come last, and callers wait for kCommandBusy to clear themselves.
    return writeReg(isp::kCommand, isp::kPrepareStatusWrite) &&
           writeReg(isp::kCommandOpcode, isp::kFlashWriteStatus) && writeReg(isp::kAddressHigh, status) &&
           writeReg(isp::kCommand, isp::kStartStatusWrite);
}

bool ScalerIsp::disableSoftwareWriteProtect()
{
    return setFlashStatus(isp::kStatusUnprotected) &&
           waitFor(isp::kCommand, isp::kCommandBusy, 0x00, kLongWaitMs);
}

bool ScalerIsp::bankCrc(int bank, std::uint8_t* crc)
{
    if (!setFlashAddress(static_cast<std::uint32_t>(bank) * kBankSize) || !setCrcEnd(bank))
        return false;
    std::uint8_t control = 0;
    // The control register is read first so that its other bits survive when the CRC is started.
    // The chip clears kCrcBusy when it is done, and only then is the result read.
    if (!readReg(isp::kControl, &control) ||
        !writeReg(isp::kControl, static_cast<std::uint8_t>(control | isp::kCrcBusy)))
        return false;
    return waitFor(isp::kControl, isp::kCrcBusy, 0x00, kLongWaitMs) && readReg(isp::kCrcResult, crc);
}

bool ScalerIsp::eraseAndCheckBank(int bank)
{
    const bool started = setFlashAddress(static_cast<std::uint32_t>(bank) * kBankSize) &&
                         writeReg(isp::kCommand, isp::kPrepareErase) &&
                         writeReg(isp::kCommandOpcode, isp::kFlashBlockErase) &&
                         writeReg(isp::kCommand, isp::kStartErase);
    std::uint8_t crc = 0;
    // The erase is judged by the bank's contents: after the busy bit clears, the bank's CRC must
    // equal that of an erased bank. A bank the chip left unerased thus shows up here and not later
    // during programming.
    if (started && waitFor(isp::kCommand, isp::kCommandBusy, 0x00, kLongWaitMs) && bankCrc(bank, &crc) &&
        crc == isp::kErasedBankCrc)
        return true;
    dmr::clock().sleepMs(1);
    return false;
}

// A bank that fails its check does not stop the loop; the range is erased
// as far as the chip lets it.
bool ScalerIsp::eraseBanks(int firstBank, int count)
{
    bool ok = true;
    // The call stands to the left of && so that it still runs once ok is false; swapping the
    // operands would stop erasing after the first failure.
    for (int bank = firstBank; bank < firstBank + count; ++bank)
        ok = eraseAndCheckBank(bank) && ok;
    // A range that starts at bank 32 or above also takes bank 31: firstBank 32 with count 4 erases
    // 32 to 35 and then 31.
    if (firstBank >= 32)
        ok = eraseAndCheckBank(31) && ok;
    return ok;
}

bool ScalerIsp::programSetup(std::size_t length)
{
    // The length register holds the count minus one, so a chunk of 128 bytes is entered as 127.
    // update calls this once, ahead of the first chunk.
    return writeReg(isp::kProgramOpcode, isp::kFlashPageProgram) &&
           writeReg(isp::kProgramLength, static_cast<std::uint8_t>(length - 1));
}

bool ScalerIsp::programChunk(std::uint32_t address, const std::uint8_t* data, std::size_t length)
{
    if (!setFlashAddress(address))
        return false;
    // The chip must report that it is ready before the data is sent, and the data must be in
    // before kStartProgram. The last wait keeps the next chunk from starting while this one is
    // still being written.
    if (!waitFor(isp::kControl, isp::kProgramReady, isp::kProgramReady, kLongWaitMs))
        return false;
    if (m_transport.send(makeSetup(0x40, 0xC6, isp::kProgramData, 0, static_cast<std::uint16_t>(length)), data,
                         RtkTransport::Buffer::I2c) != 0)
        return false;
    return writeReg(isp::kControl, isp::kStartProgram) &&
           waitFor(isp::kControl, isp::kProgramBusy, 0x00, kProgramWaitMs);
}

bool ScalerIsp::writeAreaTag(std::uint8_t tag)
{
    if (!eraseBanks(1, 1))
        return false;
    // The scaler's loader takes the tag with its length register at 0x01,
    // though the tag is the one byte sent.
    return writeReg(isp::kProgramOpcode, isp::kFlashPageProgram) && writeReg(isp::kProgramLength, 0x01) &&
           programChunk(isp::kAreaTagAddress, &tag, 1);
}

// The flash is protected again, then the chip restarts into the new firmware.
bool ScalerIsp::reset()
{
    // The protecting write has to finish before the restart, so the busy bit is awaited first.
    if (!setFlashStatus(isp::kStatusProtected) || !waitFor(isp::kCommand, isp::kCommandBusy, 0x00, kProgramWaitMs))
        return false;
    return writeReg(isp::kChipReset, isp::kChipResetRestart);
}

void ScalerIsp::report(const Request& r, unsigned percent)
{
    if (r.callback)
        r.callback(r.context, percent);
}

std::uint32_t ScalerIsp::update(const Request& r)
{
    if (r.size == 0 || !r.image) {
        GenFun::AppendLine("Wrong Fw file");
        return HUBWIRE_UPDATE_SCALER_IMAGE_OR_TAG;
    }
    // A user-code image must be larger than one bank; exactly one bank is refused too.
    if (r.userCode && r.size <= kBankSize)
        return HUBWIRE_UPDATE_SCALER_IMAGE_OR_TAG;
    // Banks are numbered in one address byte, and a user-code image must fit
    // the banks erased for it: anything past them would land in the other
    // ISP area.
    const std::uint32_t base = r.userCode ? static_cast<std::uint32_t>(std::max(r.firstBank, 0)) * kBankSize : 0;
    // The order of the tests matters: once the bank range is known to end by 256, base cannot
    // exceed kAddressSpace and the subtraction cannot wrap. With firstBank 256 and bankCount 0 the
    // difference is 0, so any image is refused.
    if (r.firstBank < 0 || r.bankCount < 0 || r.firstBank + r.bankCount > kBankCount ||
        r.size > kAddressSpace - base ||
        (r.userCode && r.size > static_cast<std::uint64_t>(r.bankCount) * kBankSize)) {
        GenFun::AppendLine("Wrong Fw file");
        return HUBWIRE_UPDATE_SCALER_IMAGE_OR_TAG;
    }

    if (!configureMaster()) {
        GenFun::AppendLine("Fail To I2C SetSlaveAddr\n");
        return HUBWIRE_UPDATE_NO_ROM_OR_I2C_SETUP;
    }
    // The chain stops at the first failure. Its order is needed: both protections must be lifted
    // before the erase, or the banks would keep their contents and fail their check.
    if (!enterIspMode() || !setDefaults() || !disableHardwareWriteProtect(r.writeProtectA, r.writeProtectB) ||
        !disableSoftwareWriteProtect() || !eraseBanks(r.firstBank, r.bankCount)) {
        GenFun::AppendLine("Fail To I2C Initial\n");
        return HUBWIRE_UPDATE_SCALER_ISP_INIT;
    }
    dmr::clock().sleepMs(10);
    report(r, 20);

    if (!programSetup(kChunkSize)) {
        GenFun::AppendLine("Fail To I2C WriteSerialFlash\n");
        return HUBWIRE_UPDATE_SCALER_WRITE;
    }
    std::uint32_t done = 0;
    while (done < r.size) {
        // 128 bytes is also the most that hidExchange accepts, so a larger chunk size would be
        // refused on the HID path.
        const std::size_t length = std::min<std::size_t>(kChunkSize, r.size - done);
        if (!programChunk(base + done, r.image + done, length)) {
            GenFun::AppendLine("Fail To I2C WriteSerialFlash\n");
            return HUBWIRE_UPDATE_SCALER_WRITE;
        }
        done += static_cast<std::uint32_t>(length);
        // Programming covers 20 to 100 percent: halfway through, 40 + 20 gives 60. The last chunk
        // already reports 100, ahead of the tag and the restart, so callers must take success from
        // the return value.
        report(r, static_cast<unsigned>(static_cast<std::uint64_t>(done) * 80 / r.size) + 20);
        // Each time a full bank is complete, the chip's CRC is compared with that of the same part
        // of the image. When done reaches two banks, k is 1, and the flash bank is k plus the bank
        // where base starts.
        if (done % kBankSize == 0) {
            const std::uint32_t k = done / kBankSize - 1;
            const std::uint8_t expected = Crc8::compute(r.image + k * kBankSize, kBankSize);
            std::uint8_t actual = 0;
            if (!bankCrc(static_cast<int>(base / kBankSize + k), &actual) || actual != expected)
                return HUBWIRE_UPDATE_SCALER_CRC;
        }
    }

    // The tag is written only after all chunks are in and the bank checks have passed, so an
    // update that stops earlier does not write the new tag. The cast keeps the low byte of
    // areaTag.
    if (r.userCode && !writeAreaTag(static_cast<std::uint8_t>(r.areaTag))) {
        GenFun::AppendLine("Failed to I2C WriteISPAreaTag for Scalar UserCode \n");
        return HUBWIRE_UPDATE_SCALER_IMAGE_OR_TAG;
    }
    dmr::clock().sleepMs(40);
    if (!reset())
        return HUBWIRE_UPDATE_SCALER_WRITE;
    report(r, 100);
    return HUBWIRE_UPDATE_OK;
}

}  // namespace hubwire
