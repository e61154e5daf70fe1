#include "Hubwire/src/ScalerIsp.h"

#include <algorithm>
#include <cstdio>

#include "Hubwire/src/Crc8.h"
#include "Hubwire/src/SystemLog.h"

namespace hubwire {
namespace {

constexpr std::uint8_t kErasedBankCrc = 0xDE;
constexpr std::uint32_t kAddressSpace = 0x1000000;  // three address bytes
constexpr int kBankCount = 256;

}  // namespace

ScalerIsp::ScalerIsp(RtkTransport& transport, Sleeper& sleeper) : m_transport(transport), m_sleeper(sleeper) {}

// Slave 0x94 (0x4A), one register-address byte, speed code 3.
bool ScalerIsp::configureMaster()
{
    const SetupPacket setup = {0x40, 0xF6, 0x01, 0x94, 0x83, 0x00, 0x00, 0x00};
    const int result = m_transport.send(setup, nullptr, RtkTransport::Buffer::I2c);
    if (result != 0)
        std::printf("Error Code : %d", result);
    return result == 0;
}

bool ScalerIsp::writeReg(std::uint8_t reg, std::uint8_t value)
{
    return m_transport.send(makeSetup(0x40, 0xC6, reg, 0, 1), &value, RtkTransport::Buffer::I2c) == 0;
}

bool ScalerIsp::readReg(std::uint8_t reg, std::uint8_t* value)
{
    return m_transport.receive(makeSetup(0xC0, 0xD6, reg, 0, 1), value, 1, RtkTransport::Buffer::I2c) == 0;
}

bool ScalerIsp::waitFor(std::uint8_t reg, std::uint8_t mask, std::uint8_t expected, unsigned limitMs)
{
    for (unsigned poll = 0; poll < limitMs / 10; ++poll) {
        std::uint8_t value = 0;
        if (!readReg(reg, &value))
            return false;
        if ((value & mask) == expected)
            return true;
        m_sleeper.sleepMs(10);
    }
    return false;
}

void ScalerIsp::selectScalerRegister(std::uint16_t address)
{
    writeReg(0xF4, 0x9F);
    writeReg(0xF5, static_cast<std::uint8_t>(address >> 8));
    writeReg(0xF4, static_cast<std::uint8_t>(address));
}

void ScalerIsp::setFlashAddress(std::uint32_t address)
{
    writeReg(0x64, static_cast<std::uint8_t>(address >> 16));
    writeReg(0x65, static_cast<std::uint8_t>(address >> 8));
    writeReg(0x66, static_cast<std::uint8_t>(address));
}

bool ScalerIsp::enterIspMode()
{
    bool entered = false;
    for (int attempt = 0; attempt < 5 && !entered; ++attempt) {
        entered = writeReg(0x6F, 0x80);
        if (!entered)
            m_sleeper.sleepMs(2);
    }
    if (!entered || !waitFor(0x6F, 0x80, 0x80, 5000))
        return false;
    selectScalerRegister(0x06A0);
    writeReg(0xF5, 0x74);
    return true;
}

void ScalerIsp::setDefaults()
{
    static const std::uint8_t defaults[][2] = {{0x6A, 0x03}, {0x6B, 0x0B}, {0x6C, 0x00}, {0x62, 0x06},
                                               {0x63, 0x50}, {0xED, 0x88}, {0xEE, 0x04}};
    for (const auto& d : defaults)
        writeReg(d[0], d[1]);
}

void ScalerIsp::disableHardwareWriteProtect(std::uint32_t a, std::uint32_t b)
{
    selectScalerRegister(static_cast<std::uint16_t>(b));
    std::uint8_t v = 0;
    if (readReg(0xF5, &v)) {
        writeReg(0xF4, 0xAB);
        writeReg(0xF5, static_cast<std::uint8_t>((v & 0xF8) | 0x01));
    }
    selectScalerRegister(static_cast<std::uint16_t>(a));
    writeReg(0xF5, 0x01);
}

// The flash's status register becomes 0x00: no block is protected.
bool ScalerIsp::disableSoftwareWriteProtect()
{
    writeReg(0x60, 0x68);
    writeReg(0x61, 0x01);
    writeReg(0x64, 0x00);
    writeReg(0x60, 0x69);
    return waitFor(0x60, 0x01, 0x00, 5000);
}

bool ScalerIsp::bankCrc(int bank, std::uint8_t* crc)
{
    setFlashAddress(static_cast<std::uint32_t>(bank) * kBankSize);
    writeReg(0x72, static_cast<std::uint8_t>(bank));
    writeReg(0x73, 0xFF);
    writeReg(0x74, 0xFF);
    std::uint8_t control = 0;
    if (!readReg(0x6F, &control) || !writeReg(0x6F, static_cast<std::uint8_t>(control | 0x04)))
        return false;
    return waitFor(0x6F, 0x04, 0x00, 5000) && readReg(0x75, crc);
}

bool ScalerIsp::eraseAndCheckBank(int bank)
{
    setFlashAddress(static_cast<std::uint32_t>(bank) * kBankSize);
    writeReg(0x60, 0xB8);
    writeReg(0x61, 0xD8);
    writeReg(0x60, 0xB9);
    std::uint8_t crc = 0;
    if (waitFor(0x60, 0x01, 0x00, 5000) && bankCrc(bank, &crc) && crc == kErasedBankCrc)
        return true;
    m_sleeper.sleepMs(1);
    return false;
}

// A bank that fails its check does not stop the loop; the range is erased
// as far as the chip lets it.
bool ScalerIsp::eraseBanks(int firstBank, int count)
{
    bool ok = true;
    for (int bank = firstBank; bank < firstBank + count; ++bank)
        ok = eraseAndCheckBank(bank) && ok;
    if (firstBank >= 32)
        ok = eraseAndCheckBank(31) && ok;
    return ok;
}

void ScalerIsp::programSetup(std::size_t length)
{
    writeReg(0x6D, 0x02);
    writeReg(0x71, static_cast<std::uint8_t>(length - 1));
}

bool ScalerIsp::programChunk(std::uint32_t address, const std::uint8_t* data, std::size_t length)
{
    setFlashAddress(address);
    if (!waitFor(0x6F, 0x10, 0x10, 5000))
        return false;
    if (m_transport.send(makeSetup(0x40, 0xC6, 0x70, 0, static_cast<std::uint16_t>(length)), data,
                         RtkTransport::Buffer::I2c) != 0)
        return false;
    return writeReg(0x6F, 0xA0) && waitFor(0x6F, 0x20, 0x00, 2000);
}

bool ScalerIsp::writeAreaTag(std::uint8_t tag)
{
    if (!eraseBanks(1, 1))
        return false;
    // The scaler's loader takes the tag with its length register at 0x01,
    // though the tag is the one byte sent.
    writeReg(0x6D, 0x02);
    writeReg(0x71, 0x01);
    return programChunk(0x01F000, &tag, 1);
}

// The flash's status register becomes 0xFF (protected again), then the chip
// restarts into the new firmware.
bool ScalerIsp::reset()
{
    writeReg(0x60, 0x68);
    writeReg(0x61, 0x01);
    writeReg(0x64, 0xFF);
    writeReg(0x60, 0x69);
    if (!waitFor(0x60, 0x01, 0x00, 2000))
        return false;
    writeReg(0xEE, 0x02);
    return true;
}

void ScalerIsp::report(const Request& r, unsigned percent)
{
    if (r.callback)
        r.callback(r.context, percent);
}

std::uint32_t ScalerIsp::update(const Request& r)
{
    if (r.size == 0 || !r.image) {
        SystemLog::line("Wrong Fw file");
        return HUBWIRE_UPDATE_SCALER_IMAGE_OR_TAG;
    }
    if (r.userCode && r.size <= kBankSize)
        return HUBWIRE_UPDATE_SCALER_IMAGE_OR_TAG;
    // Banks are numbered in one address byte, and a user-code image must fit
    // the banks erased for it: anything past them would land in the other
    // ISP area.
    const std::uint32_t base = r.userCode ? static_cast<std::uint32_t>(std::max(r.firstBank, 0)) * kBankSize : 0;
    if (r.firstBank < 0 || r.bankCount < 0 || r.firstBank + r.bankCount > kBankCount ||
        r.size > kAddressSpace - base ||
        (r.userCode && r.size > static_cast<std::uint64_t>(r.bankCount) * kBankSize)) {
        SystemLog::line("Wrong Fw file");
        return HUBWIRE_UPDATE_SCALER_IMAGE_OR_TAG;
    }

    if (!configureMaster()) {
        SystemLog::line("Fail To I2C SetSlaveAddr\n");
        return HUBWIRE_UPDATE_NO_ROM_OR_I2C_SETUP;
    }
    if (!enterIspMode()) {
        SystemLog::line("Fail To I2C Initial\n");
        return HUBWIRE_UPDATE_SCALER_ISP_INIT;
    }
    setDefaults();
    disableHardwareWriteProtect(r.writeProtectA, r.writeProtectB);
    if (!disableSoftwareWriteProtect() || !eraseBanks(r.firstBank, r.bankCount)) {
        SystemLog::line("Fail To I2C Initial\n");
        return HUBWIRE_UPDATE_SCALER_ISP_INIT;
    }
    m_sleeper.sleepMs(10);
    report(r, 20);

    programSetup(kChunkSize);
    std::uint32_t done = 0;
    while (done < r.size) {
        const std::size_t length = std::min<std::size_t>(kChunkSize, r.size - done);
        if (!programChunk(base + done, r.image + done, length)) {
            SystemLog::line("Fail To I2C WriteSerialFlash\n");
            return HUBWIRE_UPDATE_SCALER_WRITE;
        }
        done += static_cast<std::uint32_t>(length);
        report(r, static_cast<unsigned>(static_cast<std::uint64_t>(done) * 80 / r.size) + 20);
        if (done % kBankSize == 0) {
            const std::uint32_t k = done / kBankSize - 1;
            const std::uint8_t expected = Crc8::compute(r.image + k * kBankSize, kBankSize);
            std::uint8_t actual = 0;
            if (!bankCrc(static_cast<int>(base / kBankSize + k), &actual) || actual != expected)
                return HUBWIRE_UPDATE_SCALER_CRC;
        }
    }

    if (r.userCode && !writeAreaTag(static_cast<std::uint8_t>(r.areaTag))) {
        SystemLog::line("Failed to I2C WriteISPAreaTag for Scalar UserCode \n");
        return HUBWIRE_UPDATE_SCALER_IMAGE_OR_TAG;
    }
    m_sleeper.sleepMs(40);
    if (!reset())
        return HUBWIRE_UPDATE_SCALER_WRITE;
    report(r, 100);
    return HUBWIRE_UPDATE_OK;
}

}  // namespace hubwire
