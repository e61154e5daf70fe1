/*
 * Builds the byte frames that bring an MStar scaler into serial-debug mode and then ISP mode, and
 * that put the DSC chip into bypass, and sends them through the NXP_I2C calls. Small helpers frame
 * one transfer each; the longer sequences chain them and give up at a step that must not fail. No
 * state is kept here, so the chip's mode follows from the order of calls: MST_EnterISP has to
 * succeed before the ISP-port writes make sense.
 */
#include "Dismora/firmware/MStarIspBus.h"

#include <vector>

#include "Dismora/firmware/FirmwareLog.h"
#include "Dismora/firmware/NxpI2cWrappers.h"
#include "util/Clock.h"

namespace dmr::fw {
namespace {

using Form = std::int32_t (*)(std::uint8_t, const std::uint8_t*, std::size_t);

// The form argument picks the transfer call, so complete and left-open writes share one framing.
// Null bytes send the lead alone, whatever n says.
bool leadWrite(Form form, std::uint8_t slave, std::uint8_t lead, const std::uint8_t* bytes, std::size_t n)
{
    std::vector<std::uint8_t> frame{lead};
    if (bytes)
        frame.insert(frame.end(), bytes, bytes + n);
    return form(slave, frame.data(), frame.size()) > 0;
}

bool single(std::uint8_t slave, std::uint8_t byte)
{
    return NXP_I2CWrite(slave, &byte, 1) > 0;
}

// The fixed length of 5 fits SERDB and MSTAR and keeps the terminating zero off the bus; a word of
// another length needs a different count.
bool text(std::uint8_t slave, const char* word)
{
    return NXP_I2CWrite(slave, reinterpret_cast<const std::uint8_t*>(word), 5) > 0;
}

// Single-byte writes in order; the k-th failing answers -k.
template <std::size_t N>
int singles(std::uint8_t slave, const std::uint8_t (&bytes)[N])
{
    for (std::size_t k = 0; k < N; ++k) {
        if (!single(slave, bytes[k]))
            return -static_cast<int>(k + 1);
    }
    return 1;
}

// The address goes out high byte first after the lead 0x10, so 0x100FD7 is sent as 10 00 10 0F D7.
// failedStep is written only on failure: 0 for the address write, 1 for the read.
bool longRead(std::uint32_t address, std::uint8_t* out, int* failedStep)
{
    const std::uint8_t a[] = {static_cast<std::uint8_t>(address >> 24), static_cast<std::uint8_t>(address >> 16),
                              static_cast<std::uint8_t>(address >> 8), static_cast<std::uint8_t>(address)};
    if (!MST_DbgWriteOpen(0x10, a, sizeof a)) {
        *failedStep = 0;
        return false;
    }
    if (NXP_I2CRead(kMStarDebugPort, out, 1) <= 0) {
        *failedStep = 1;
        return false;
    }
    return true;
}

bool longWrite(std::uint32_t address, std::uint8_t value)
{
    const std::uint8_t a[] = {static_cast<std::uint8_t>(address >> 24), static_cast<std::uint8_t>(address >> 16),
                              static_cast<std::uint8_t>(address >> 8), static_cast<std::uint8_t>(address), value};
    return MST_DbgWrite(0x10, a, sizeof a);
}

// Swaps a helper's own step number for the caller's: if MST_i2cCh0Config fails on its fifth byte,
// -5 goes to the log and the caller gets the -3 it passed in.
int logged(int result, int code)
{
    if (result > 0)
        return 1;
    FirmwareLog::line("fail return : %d", result);
    return code;
}

}  // namespace

bool MST_IspWrite(std::uint8_t lead, const std::uint8_t* bytes, std::size_t n)
{
    std::vector<std::uint8_t> frame{lead};
    if (bytes)
        frame.insert(frame.end(), bytes, bytes + n);
    const std::int32_t ret = NXP_I2CWrite(kMStarIspPort, frame.data(), frame.size());
    if (ret <= 0)
        FirmwareLog::line("ret : %d", ret);
    return ret > 0;
}

// Starts a transfer that MST_IspWriteMore continues and MST_IspWriteLast ends. Those two add no
// lead byte, so the command byte has to be given here.
bool MST_IspWriteOpen(std::uint8_t lead, const std::uint8_t* bytes, std::size_t n)
{
    return leadWrite(NXP_I2CWriteStart, kMStarIspPort, lead, bytes, n);
}

bool MST_IspWriteMore(const std::uint8_t* bytes, std::size_t n)
{
    return NXP_I2CWriteDataOnly(kMStarIspPort, bytes, n) > 0;
}

bool MST_IspWriteLast(const std::uint8_t* bytes, std::size_t n)
{
    return NXP_I2CWriteDataStop(kMStarIspPort, bytes, n) > 0;
}

bool MST_DbgWrite(std::uint8_t lead, const std::uint8_t* bytes, std::size_t n)
{
    return leadWrite(NXP_I2CWrite, kMStarDebugPort, lead, bytes, n);
}

bool MST_DbgWriteOpen(std::uint8_t lead, const std::uint8_t* bytes, std::size_t n)
{
    return leadWrite(NXP_I2CWriteStart, kMStarDebugPort, lead, bytes, n);
}

// Writes 0x53 to 0xC0C1 and 0x1FC1, the same pair that Exit_SingleStepMode sets to 0xFF. At -2 the
// first write has already gone through.
int Enter_SingleStepMode()
{
    const std::uint8_t first[] = {0xC0, 0xC1, 0x53};
    const std::uint8_t second[] = {0x1F, 0xC1, 0x53};
    if (!MST_DbgWrite(0x10, first, 3))
        return -1;
    return MST_DbgWrite(0x10, second, 3) ? 1 : -2;
}

int Exit_SingleStepMode()
{
    const std::uint8_t first[] = {0xC0, 0xC1, 0xFF};
    const std::uint8_t second[] = {0x1F, 0xC1, 0xFF};
    if (!MST_DbgWrite(0x10, first, 3))
        return -1;
    return MST_DbgWrite(0x10, second, 3) ? 1 : -2;
}

// Each byte is its own transfer, so a failure at the third one, 0x84, returns -3 with 0x80 and
// 0x82 already sent.
int MST_i2cCh0Config()
{
    static const std::uint8_t bytes[] = {0x80, 0x82, 0x84, 0x51, 0x7F, 0x37, 0x61};
    return singles(kMStarDebugPort, bytes);
}

int MST_i2cCh4Config()
{
    static const std::uint8_t bytes[] = {0x80, 0x82, 0x85, 0x53, 0x7F};
    return singles(kMStarDebugPort, bytes);
}

int MST_IicBusCtrl()
{
    static const std::uint8_t bytes[] = {0x35, 0x71};
    return singles(kMStarDebugPort, bytes);
}

int Exit_SerialDebugMode()
{
    if (!single(kMStarDebugPort, 0x34))
        return -1;
    return single(kMStarDebugPort, 0x45) ? 1 : -2;
}

bool MST_WriteScalerReg(std::uint8_t hi, std::uint8_t lo, std::uint8_t value)
{
    const std::uint8_t bytes[] = {hi, lo, value};
    return MST_DbgWrite(0x10, bytes, sizeof bytes);
}

bool MST_DbgReadScalerReg(std::uint8_t hi, std::uint8_t lo, std::uint8_t* out)
{
    const std::uint8_t bytes[] = {hi, lo};
    if (!out || !MST_DbgWriteOpen(0x10, bytes, sizeof bytes))
        return false;
    return NXP_I2CRead(kMStarDebugPort, out, 1) > 0;
}

int MST_EnterSerialDbg_ConfigGPIOreg()
{
    if (!text(kMStarDebugPort, "SERDB"))
        return -1;
    if (logged(Enter_SingleStepMode(), -2) < 0)
        return -2;
    if (logged(MST_i2cCh0Config(), -3) < 0)
        return -3;
    if (logged(MST_IicBusCtrl(), -4) < 0)
        return -4;
    std::uint8_t value = 0;
    if (!MST_DbgReadScalerReg(0x04, 0x26, &value))
        return -5;
    // Only bit 0 changes: a register that reads 0x40 is written back as 0x41. MST_ISPWriteProtect
    // clears the same bit again.
    if (!MST_WriteScalerReg(0x04, 0x26, static_cast<std::uint8_t>(value | 0x01)))
        return -6;
    if (!MST_DbgReadScalerReg(0x04, 0x28, &value))
        return -7;
    if (!MST_WriteScalerReg(0x04, 0x28, static_cast<std::uint8_t>(value & ~0x01)))
        return -8;
    return logged(Exit_SerialDebugMode(), -10);
}

// Opens a new debug session with the channel 4 bytes and sets bit 7 of 0x100FD7. Unlike
// MST_EnterSerialDbg_ConfigGPIOreg it sends no exit bytes, so the session is still open on return.
int MST_EnterSerialDbg_pausingR2()
{
    if (!text(kMStarDebugPort, "SERDB"))
        return -1;
    if (logged(Enter_SingleStepMode(), -2) < 0)
        return -2;
    if (logged(MST_i2cCh4Config(), -3) < 0)
        return -3;
    if (logged(MST_IicBusCtrl(), -4) < 0)
        return -4;
    std::uint8_t value = 0;
    int failed = 0;
    if (!longRead(0x100FD7, &value, &failed))
        return failed == 0 ? -5 : -6;
    return longWrite(0x100FD7, static_cast<std::uint8_t>(value | 0x80)) ? 1 : -7;
}

bool MST_EnterIspMode()
{
    return text(kMStarIspPort, "MSTAR");
}

// The result names only the stage that failed. A -2 here covers every failure from -1 to -7 inside
// MST_EnterSerialDbg_pausingR2, whose own code is dropped.
int MST_EnterISP()
{
    FirmwareLog::line("************** Step 2. Enter Serial Debug Mode and Configure GPIO/R2 ***************");
    if (MST_EnterSerialDbg_ConfigGPIOreg() < 0)
        return -1;
    if (MST_EnterSerialDbg_pausingR2() < 0)
        return -2;
    FirmwareLog::line("************** Step 3. Enter ISP Mode **************");
    if (!MST_EnterIspMode())
        return -3;
    // The entry word is sent twice, 100 ms apart, and both sends must succeed; -3 and -4 tell
    // which one failed.
    dmr::clock().sleepMs(100);
    if (!MST_EnterIspMode())
        return -4;
    return 1;
}

bool MST_ExitIspMode()
{
    return MST_IspWrite(0x24, nullptr, 0);
}

// Clears the bit that MST_EnterSerialDbg_ConfigGPIOreg set in 0x0426. It uses the debug port
// without opening a session, so serial-debug mode has to be active when it is called.
int MST_ISPWriteProtect()
{
    std::uint8_t value = 0;
    if (!MST_DbgReadScalerReg(0x04, 0x26, &value))
        return -1;
    return MST_WriteScalerReg(0x04, 0x26, static_cast<std::uint8_t>(value & ~0x01)) ? 1 : -2;
}

namespace {

bool dscLongWrite(std::uint32_t address, std::uint8_t value)
{
    const std::uint8_t a[] = {0x10, static_cast<std::uint8_t>(address >> 24), static_cast<std::uint8_t>(address >> 16),
                              static_cast<std::uint8_t>(address >> 8), static_cast<std::uint8_t>(address), value};
    return NXP_I2CWrite(kMStarDscPort, a, sizeof a) > 0;
}

bool dscLongRead(std::uint32_t address, std::uint8_t* out)
{
    const std::uint8_t a[] = {0x10, static_cast<std::uint8_t>(address >> 24), static_cast<std::uint8_t>(address >> 16),
                              static_cast<std::uint8_t>(address >> 8), static_cast<std::uint8_t>(address)};
    return NXP_I2CWriteStart(kMStarDscPort, a, sizeof a) > 0 && NXP_I2CRead(kMStarDscPort, out, 1) > 0;
}

bool step(bool ok, const char* name)
{
    FirmwareLog::line("%s %s", name, ok ? "PASS" : "FAIL");
    return ok;
}

}  // namespace

bool SetDSCBypassMode()
{
    static const std::uint8_t ch3[] = {0x80, 0x82, 0x85, 0x53, 0x7F, 0x35, 0x71};
    static const std::uint8_t dbg3[] = {0x81, 0x83, 0x84, 0x53, 0x7F, 0x35, 0x71};
    std::uint8_t value = 0;
    // The chain short-circuits, so nothing after the first failed step is sent. Each of the two
    // byte lists needs its own SERDB before it.
    if (!step(single(kMStarDscPort, 0x45), "Exit_SerialDebugMode_DSC") || !step(text(kMStarDscPort, "SERDB"), "SERDB") ||
        !step(singles(kMStarDscPort, ch3) > 0, "MST_i2cCh3Config_DSC") || !step(dscLongRead(0x101E29, &value), "Read 0x101E29") ||
        !step(dscLongWrite(0x101E29, static_cast<std::uint8_t>(value & ~0x01)), "Write 0x101E29") ||
        !step(text(kMStarDscPort, "SERDB"), "SERDB") || !step(singles(kMStarDscPort, dbg3) > 0, "MST_SerialDebug3Config_DSC") ||
        !step(dscLongWrite(0x033F, 0x11), "Write 0x033F") || !step(dscLongRead(0x033F, &value), "Read 0x033F"))
        return false;
    // From here on a failed write is only logged, and the read that follows decides whether the
    // sequence goes on.
    step(dscLongWrite(0x04BA, 0x0F), "Write 0x04BA");
    if (!step(dscLongRead(0x04BA, &value), "Read 0x04BA"))
        return false;
    step(dscLongWrite(0x0412, 0x00), "Write 0x0412");
    if (!step(dscLongRead(0x0412, &value), "Read 0x0412"))
        return false;
    const std::pair<std::uint32_t, std::uint8_t> writes[] = {
        {0x04B8, 0x20}, {0x04B9, 0x20}, {0x04B4, 0x01}, {0x04B5, 0xFE}, {0x04B6, 0x00}};
    // All five writes are sent whatever they return; of these addresses only the last, 0x04B6, is
    // read back.
    for (const auto& [address, v] : writes)
        step(dscLongWrite(address, v), "Write");
    if (!step(dscLongRead(0x04B6, &value), "Read 0x04B6"))
        return false;
    step(dscLongWrite(0x04B7, 0xE0), "Write 0x04B7");
    return step(dscLongRead(0x04B7, &value), "Read 0x04B7");
}

}  // namespace dmr::fw
