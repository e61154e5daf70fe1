/*
 * Flashes a USB power delivery controller over I2C. A command is four letters written to register
 * 0x08, with its data placed in register 0x09 beforehand; 0x08 is then polled for completion and
 * results are read from 0x09. Initialization must come first, as it keeps the files and the
 * monitor ID that selects one of two procedures. The secure one sends image and signature and
 * waits for a hash match; the other erases, writes and verifies two flash regions in turn. Both
 * finish with a GAID reset and a fixed wait.
 */
#include "Dismora/firmware/PowerDeliveryFirmware.h"

#include <algorithm>
#include <cstring>

#include "Dismora/firmware/FirmwareLog.h"
#include "Dismora/firmware/FirmwareModelTables.h"
#include "Dismora/firmware/FirmwareUtility.h"
#include "Dismora/firmware/NXP_Slave_Devices.h"
#include "Dismora/firmware/NxpI2cWrappers.h"
#include "util/Clock.h"

namespace dmr::fw {
namespace {

constexpr std::uint8_t kCommandRegister = 0x08;
constexpr std::uint8_t kDataRegister = 0x09;
constexpr std::uint8_t kBootFlags = 0x2D;
// Largest payload of one data-register write; the frame and block buffers are sized from it.
constexpr std::size_t kBlock = 64;

void sleepMs(int ms)
{
    dmr::clock().sleepMs(ms);
}

// Low byte first, as the flash commands take their address: 0x00012000 becomes 00 20 01 00.
std::vector<std::uint8_t> le32(std::uint32_t v)
{
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
            static_cast<std::uint8_t>(v >> 24)};
}

// Rounds up, so 64 bytes are one block and 65 are two; zero bytes give no block.
std::size_t blockCount(std::size_t length)
{
    return (length + kBlock - 1) / kBlock;
}

}  // namespace

void PowerDeliveryFirmware::initializeI2CDevice(int, const PartImage& image, const std::string& monitorID,
                                                const std::string&, const std::string&)
{
    // Both are dropped before the pair is checked, so files from an earlier call cannot be flashed
    // when this one is turned down.
    m_ObjPDImageFile.reset();
    m_ObjPDSigFile.reset();
    m_pdmonitorID = monitorID;
    // The descriptor names the image and its signature as one pair.
    if (!image.paired) {
        FirmwareLog::line("Failed to Parse PD Bin/Sig files");
        return;
    }
    m_ObjPDImageFile = image.image;
    // May be null, as an empty signature half is allowed. Only the secure procedure refuses to run
    // without it.
    m_ObjPDSigFile = image.signature;
}

bool PowerDeliveryFirmware::startI2CDeviceFirmwareUpdate(const FirmwareProgressBlock&)
{
    // The secure procedure repeats its own cycles inside, so it is called once. The other makes a
    // single pass per call and is tried up to three times here, reading the image and choosing the
    // first region afresh each time.
    if (FirmwareModelTables::has(FirmwareModelTables::current().tiSecureProcedure, m_pdmonitorID)) {
        const bool ok = TPS65983_runPD(m_ObjPDImageFile, m_ObjPDSigFile);
        FirmwareLog::line(ok ? "========================= END PD FW UPDATE (1st Cycle) ========================="
                             : "========================= FAILED PD FW UPDATE  =========================");
        return ok;
    }
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (TPS65982_runPD(m_ObjPDImageFile)) {
            FirmwareLog::line("========================= END PD FW UPDATE =========================");
            return true;
        }
    }
    FirmwareLog::line("========================= FAILED PD FW UPDATE  =========================");
    return false;
}

void PowerDeliveryFirmware::uninitializeI2CDevice()
{
    m_ObjPDImageFile.reset();
    m_ObjPDSigFile.reset();
}

bool PowerDeliveryFirmware::writeRegister(std::uint8_t reg, const std::uint8_t* data, std::size_t count)
{
    std::uint8_t frame[2 + kBlock] = {};
    // Anything past 64 bytes is cut off without an error, so callers split their data into blocks
    // first.
    count = std::min(count, kBlock);
    frame[0] = reg;
    frame[1] = static_cast<std::uint8_t>(count);
    if (count)
        std::memcpy(frame + 2, data, count);
    // The bridge carries at most 56 bytes a request: a long data-register
    // write goes as a start with 49 data bytes and a data-and-stop tail.
    if (reg == kDataRegister && count >= 50) {
        // The first 51 bytes are register, count and 49 data bytes. For a full block of 64 the
        // tail is the remaining 15, taken from frame + 51, and the two add up to the 66 bytes of
        // the frame.
        return NXP_I2CWriteStart(kAddress, frame, 51) > 0 &&
               NXP_I2CWriteDataStop(kAddress, frame + 51, count - 49) > 0;
    }
    return NXP_I2CTransferWrite(kAddress, frame, count + 2) >= 0;
}

// n must be at least 1, because buffer[0] carries the register number out. What comes back starts
// with a length byte, so the callers find the register's contents from buffer[1] on.
std::int32_t PowerDeliveryFirmware::readRegister(std::uint8_t reg, std::uint8_t* buffer, std::size_t n)
{
    std::memset(buffer, 0, n);
    buffer[0] = reg;
    return NXP_I2CReadRegister(kAddress, buffer, n);
}

PowerDeliveryFirmware::Completion PowerDeliveryFirmware::completion()
{
    std::uint8_t b[5];
    readRegister(kCommandRegister, b, sizeof b);
    // Register 0x08 starts with "!CM" after a refused command and holds zeros after a finished
    // one. While the command letters are still there the answer is Busy. A buffer left at zeros is
    // Busy as well, since the length byte must be 4.
    if (b[0] == 4 && b[1] == '!' && b[2] == 'C' && b[3] == 'M')
        return Completion::Refused;
    if (b[0] == 4 && b[1] == 0 && b[2] == 0 && b[3] == 0)
        return Completion::Done;
    return Completion::Busy;
}

// Gives up after 99 reads about 1 ms apart. A refusal and a timeout both return false, so the
// caller cannot tell them apart.
bool PowerDeliveryFirmware::shortPoll()
{
    for (int i = 0; i < 99; ++i) {
        const Completion c = completion();
        if (c != Completion::Busy)
            return c == Completion::Done;
        sleepMs(1);
    }
    return false;
}

// For slow commands: the first read comes after 1 ms and the other 230 are 100 ms apart, about 23
// seconds in all.
bool PowerDeliveryFirmware::longPoll()
{
    for (int i = 0; i < 231; ++i) {
        sleepMs(i == 0 ? 1 : 100);
        const Completion c = completion();
        if (c == Completion::Refused)
            return false;
        if (c == Completion::Done) {
            // Gives the controller another 100 ms after completion before the caller goes on.
            sleepMs(100);
            return true;
        }
    }
    return false;
}

// The data goes first because writing the command register starts the command, which then takes
// what the data register holds. True means only that the bytes were sent; the caller still has to
// poll for the outcome. command must have at least four characters.
bool PowerDeliveryFirmware::issue(const char* command, const std::uint8_t* data, std::size_t count)
{
    if (count && !writeRegister(kDataRegister, data, count))
        return false;
    return writeRegister(kCommandRegister, reinterpret_cast<const std::uint8_t*>(command), 4);
}

bool PowerDeliveryFirmware::dataResultOk()
{
    // b[0] is the length byte and b[1] the command's result code, where zero is success. This must
    // be read before another command replaces the data register's contents.
    std::uint8_t b[2];
    return readRegister(kDataRegister, b, sizeof b) > 0 && b[1] == 0;
}

bool PowerDeliveryFirmware::gaid()
{
    FirmwareLog::line("***************  GAID ***************");
    // The result of sending is not looked at. Both update procedures also ignore what this returns
    // and wait 8 seconds instead.
    issue("GAID", nullptr, 0);
    FirmwareLog::line("***************  Send GAID completed ***************");
    sleepMs(1000);
    return shortPoll();
}

bool PowerDeliveryFirmware::sfwi()
{
    if (!issue("SFWi", nullptr, 0))
        return false;
    sleepMs(100);
    if (!longPoll())
        return false;
    sleepMs(100);
    for (int i = 0; i < 99; ++i) {
        // b[3] packs several fields: 0x30, for example, gives region 2 from bits 3-4 and
        // hasMatched 1 from bits 5-7. They are only logged; the low four bits of b[1] alone
        // decide, and zero means the controller is ready for image data.
        std::uint8_t b[5];
        readRegister(kDataRegister, b, sizeof b);
        const int task = b[1] & 0x0F;
        const int region = (b[3] >> 3) & 0x3;
        FirmwareLog::line("---> taskResult: %x", task);
        FirmwareLog::line("---> overlayPresent: %x", b[3] & 1);
        FirmwareLog::line("---> productionKeyPresent: %x", (b[3] >> 1) & 1);
        FirmwareLog::line("---> engineerKeyPresent: %x", (b[3] >> 2) & 1);
        FirmwareLog::line("---> newFlashRegion: %x", region);
        FirmwareLog::line("---> hasMatched: %x", (b[3] >> 5) & 7);
        FirmwareLog::line(region == 2 ? "***************  High flash region will be updated [%x] ******************"
                                      : "***************  Low flash region will be updated [%x] ******************",
                          region);
        if (task == 0) {
            FirmwareLog::line("***************  Init: Flash Region [%d] ******************\n\n", region);
            return true;
        }
        sleepMs(10);
    }
    return false;
}

// waitMs is the pause on both sides of the poll and also selects the poll. Image blocks pass 10
// and get the short one, signature blocks pass 100 and get the long one. The command name matters
// only for the wording of the log.
bool PowerDeliveryFirmware::sfwBlock(const char* command, const std::uint8_t* block, std::size_t n, int waitMs)
{
    if (!issue(command, block, n))
        return false;
    sleepMs(waitMs);
    const bool ok = waitMs >= 100 ? longPoll() : shortPoll();
    sleepMs(waitMs);
    const bool image = std::strcmp(command, "SFWd") == 0;
    FirmwareLog::line(ok ? (image ? "***************   [Write Flash] TPS65983_VerifyCmdCompleted: Succeed [%d]"
                                  : "***************   [Write Signature] TPS65983_VerifyCmdCompleted: Succeed [%d]")
                         : (image ? "***************   [Write Flash] TPS65983_VerifyCmdCompleted: Failed [%d]"
                                  : "***************   [Write Signature] TPS65983_VerifyCmdCompleted: Failed [%d]"),
                      ok ? 1 : 0);
    return ok;
}

// Sends no command itself: it reads the result that the last SFWs block leaves in the data
// register, so it has to follow that block directly. The first read is discarded, and up to 99
// more follow 100 ms apart.
bool PowerDeliveryFirmware::hashVerification()
{
    std::uint8_t b[5];
    readRegister(kDataRegister, b, sizeof b);
    sleepMs(100);
    for (int i = 0; i < 99; ++i) {
        readRegister(kDataRegister, b, sizeof b);
        const int matched = (b[3] >> 5) & 7;
        FirmwareLog::line("\n*************** Verification with SFWs (Compare Hash): [%d] ***************\n", matched);
        // The value sits in the top three bits of b[3], so 0x20 gives 1 and 0x40 gives 2; other
        // values are read again.
        if (matched == 1 || matched == 2) {
            FirmwareLog::line(matched == 1 ? "*************** Hash of flash matched hash from signature verified with "
                                             "production key ***************"
                                           : "*************** Hash of flash matched hash from signature verified with "
                                             "engineering key ***************");
            return true;
        }
        FirmwareLog::line("*************** Hash of flash matched hash from signature verified failed ***************");
        sleepMs(100);
    }
    return false;
}

bool PowerDeliveryFirmware::writeSecuredDataInFlashMemory(const std::vector<std::uint8_t>& image)
{
    for (std::size_t i = 0; i < blockCount(image.size()); ++i) {
        std::uint8_t block[kBlock] = {};
        // The last block may be short and is sent with its real length: 130 bytes go out as 64, 64
        // and 2.
        const std::size_t n = std::min(kBlock, image.size() - i * kBlock);
        std::memcpy(block, image.data() + i * kBlock, n);
        if (!sfwBlock("SFWd", block, n, 10))
            return false;
        sleepMs(1);
    }
    return true;
}

bool PowerDeliveryFirmware::writeSignatureDataInFlashMemory(const Image& file)
{
    if (!file)
        return false;
    const auto signature = FirmwareUtility::readFile(file, nullptr);
    if (!signature)
        return false;
    const std::size_t blocks = blockCount(signature->size());
    FirmwareLog::line("\n\n*************** [Signature]=> Page count %zu ******************\n\n", blocks);
    for (std::size_t i = 0; i < blocks; ++i) {
        std::uint8_t block[kBlock] = {};
        const std::size_t n = std::min(kBlock, signature->size() - i * kBlock);
        std::memcpy(block, signature->data() + i * kBlock, n);
        // The logged index counts from 1 and the logged offset is the end of the block, so the
        // first full block shows 1, 64 and 64.
        FirmwareLog::line("\n\n*************** [Signature]=> Index index: [%zu], offset: [%zu], data length: [%zu] "
                          "***************\n\n",
                          i + 1, i * kBlock + n, n);
        sleepMs(1000);
        if (!sfwBlock("SFWs", block, n, 100))
            return false;
        sleepMs(100);
    }
    FirmwareLog::line("\n\n*************** Run Verification with SFWs command (Compare Hash) ***************\n\n");
    return hashVerification();
}

bool PowerDeliveryFirmware::TPS65983_runPD(const Image& imageFile, const Image& signatureFile)
{
    const auto image = FirmwareUtility::readImage(imageFile);
    if (!image)
        return false;
    // Without a signature the controller would refuse the image: nothing
    // was flashed, so this is not a success.
    if (!signatureFile) {
        FirmwareLog::line("No signature file for the secure PD update: nothing flashed");
        return false;
    }
    // One cycle is init, image, signature and hash check. After a failed step, ok skips the
    // remaining ones, but their headings are still logged, so a heading does not prove that its
    // step ran.
    for (int cycle = 0; cycle < 3; ++cycle) {
        FirmwareLog::line("\n******** Step1: Init FW Update with SFWi command ********\n");
        bool ok = sfwi();
        FirmwareLog::line("\n******** Step2: Write flash data with SFWd command ********\n");
        ok = ok && writeSecuredDataInFlashMemory(*image);
        FirmwareLog::line("\n******** Step3: Write signature data with SFWd command ********\n");
        ok = ok && writeSignatureDataInFlashMemory(signatureFile);
        FirmwareLog::line("\n******** Step4: Hardware Reset ********\n");
        if (ok) {
            FirmwareLog::line("\n\n******** PD FW Update Succeed. ********\n\n");
            gaid();
            sleepMs(8000);
            return true;
        }
        FirmwareLog::line("\n\n******** PD FW Update failed. [Retry Index: %d] ********\n\n", cycle);
        // The controller is reset after a failure too, so the next cycle starts over from SFWi.
        // That cycle runs only if doesInitI2CPort returns true after the wait.
        gaid();
        sleepMs(8000);
        if (!NXP_Slave_Devices(m_pdmonitorID).doesInitI2CPort())
            return false;
    }
    return false;
}

// Asks for the flash address of a region. 0xFFFFFFFF stands for failure, so a region whose address
// reads as all ones looks the same as a failed command.
std::uint32_t PowerDeliveryFirmware::flrr(std::uint8_t region)
{
    if (!issue("FLrr", &region, 1))
        return 0xFFFFFFFFu;
    sleepMs(1);
    if (!shortPoll())
        return 0xFFFFFFFFu;
    std::uint8_t b[5];
    if (readRegister(kDataRegister, b, sizeof b) <= 0)
        return 0xFFFFFFFFu;
    // Low byte first after the length byte: 00 20 01 00 gives 0x00012000.
    return static_cast<std::uint32_t>(b[1]) | (static_cast<std::uint32_t>(b[2]) << 8) |
           (static_cast<std::uint32_t>(b[3]) << 16) | (static_cast<std::uint32_t>(b[4]) << 24);
}

// Sends the address as four bytes, plus extra as a fifth when it is not negative; FLem uses that
// byte for the sector count. Success needs both a finished command and a zero result code.
bool PowerDeliveryFirmware::addressCommand(const char* command, std::uint32_t address, int extra)
{
    std::vector<std::uint8_t> data = le32(address);
    if (extra >= 0)
        data.push_back(static_cast<std::uint8_t>(extra));
    if (!issue(command, data.data(), data.size()))
        return false;
    sleepMs(1);
    return shortPoll() && dataResultOk();
}

// Puts one block in the data register, reads it back and commits it to flash only once it matches,
// so a transfer garbled on the bus is repeated instead of written. n must not exceed 64, the room
// in both buffers.
bool PowerDeliveryFirmware::flwd(const std::uint8_t* block, std::size_t n)
{
    std::uint8_t expected[kBlock + 1];
    // The length byte expected back is 64 even when n is smaller.
    expected[0] = 0x40;
    std::memcpy(expected + 1, block, n);
    bool matched = false;
    for (int i = 0; i < 10 && !matched; ++i) {
        if (!writeRegister(kDataRegister, block, n))
            continue;
        std::uint8_t back[kBlock + 1] = {};
        const std::size_t want = n + 1;
        if (want <= 60) {
            readRegister(kDataRegister, back, want);
        } else {
            // A full block needs 65 bytes back, which is over the limit of 60 used here: 32 come
            // with the register read and the other 33 with a plain read that carries on from
            // there.
            readRegister(kDataRegister, back, 32);
            NXP_I2CRead(kAddress, back + 32, want - 32);
        }
        matched = std::memcmp(back, expected, want) == 0;
    }
    if (!matched) {
        FirmwareLog::line("***************   TPS65982_VerifyWriteDataStatus: Failed [%d]", 0);
        return false;
    }
    // The checked block already waits in the data register, so only the command is sent.
    if (!writeRegister(kCommandRegister, reinterpret_cast<const std::uint8_t*>("FLwd"), 4))
        return false;
    sleepMs(1);
    if (!shortPoll()) {
        FirmwareLog::line("***************   TPS65982_VerifyCmdCompleted: Failed [%d]", 0);
        return false;
    }
    return dataResultOk();
}

bool PowerDeliveryFirmware::writeDataInFlashMemory(const std::vector<std::uint8_t>& image)
{
    const std::size_t blocks = blockCount(image.size());
    FirmwareLog::line("\n\n***************  Page count %zu ******************\n\n", blocks);
    // The blocks carry no address of their own, so they must follow a successful FLad and go out
    // in file order.
    for (std::size_t i = 0; i < blocks; ++i) {
        const std::size_t n = std::min(kBlock, image.size() - i * kBlock);
        if (!flwd(image.data() + i * kBlock, n)) {
            FirmwareLog::line("*************** writeData_FLwd Failed ***************");
            return false;
        }
        sleepMs(1);
    }
    return true;
}

// Updates one region in a fixed order: look up its address, erase, set the write address, write,
// verify. Each step relies on the one before, so the first failure ends the cycle.
bool PowerDeliveryFirmware::regionCycle(std::uint8_t region, int cycle, const std::vector<std::uint8_t>& image)
{
    FirmwareLog::line("\n******** Step2: regionMemoryAddress ********\n\n");
    std::uint32_t address = 0xFFFFFFFFu;
    // Zero is refused like the failure value, so the erase below cannot start at address 0.
    for (int i = 0; i < 99; ++i) {
        address = flrr(region);
        if (address != 0 && address != 0xFFFFFFFFu)
            break;
    }
    if (address == 0 || address == 0xFFFFFFFFu)
        return false;
    FirmwareLog::line("-----> u32TPS65982FlashAddr = [%x]", address);
    sleepMs(1000);

    FirmwareLog::line("\n******** Step3: eraseRegion ********\n\n");
    FirmwareLog::line("******** Max erase count: [%d] ********", 500);
    // Counts 4096-byte sectors and always adds one: 10000 bytes give 3, and exactly 8192 also give
    // 3. The count travels as a single byte, so the image must be smaller than 1044480 bytes.
    const int sectors = static_cast<std::uint8_t>(image.size() / 4096 + 1);
    bool erased = false;
    // At most 499 tries. An erase that outlasts the short poll counts as failed and is issued
    // again.
    for (int left = 499; left > 0 && !erased; --left) {
        erased = addressCommand("FLem", address, sectors);
        if (!erased) {
            FirmwareLog::line("******** erase retries left: [%d] ********", left - 1);
            sleepMs(1);
        }
    }
    if (!erased)
        return false;
    sleepMs(1000);

    FirmwareLog::line("\n******** Step5-6: flashRegionMemoryAddress ********\n\n");
    bool addressed = false;
    for (int i = 0; i < 99 && !addressed; ++i)
        addressed = addressCommand("FLad", address);
    if (!addressed)
        return false;
    sleepMs(1000);

    FirmwareLog::line("\n******** Step7-8: writeDataInFlashMemory ********\n");
    if (!writeDataInFlashMemory(image))
        return false;
    sleepMs(1000);

    FirmwareLog::line("\n******** Step11: flashVerify_FLvy %d ********\n", cycle);
    std::uint32_t verifyAddress = 0xFFFFFFFFu;
    // The address is asked for again after writing, so FLvy checks the place the controller now
    // reports for the region.
    for (int i = 0; i < 100 && verifyAddress == 0xFFFFFFFFu; ++i)
        verifyAddress = flrr(region);
    FirmwareLog::line("----FLvy---");
    const bool verified = verifyAddress != 0xFFFFFFFFu && addressCommand("FLvy", verifyAddress);
    sleepMs(5000);
    return verified;
}

bool PowerDeliveryFirmware::TPS65982_runPD(const Image& imageFile)
{
    const auto image = FirmwareUtility::readImage(imageFile);
    if (!image)
        return false;

    FirmwareLog::line("******** Step1: getRegionValueToUpdate ********");
    std::uint8_t flags[3];
    readRegister(kBootFlags, flags, sizeof flags);
    std::uint8_t first = 1;
    // flags[0] is the length byte. Region 0 goes first only when bit 5 of flags[1] is set, bit 7
    // is clear, and bits 1 and 5 of flags[2] are clear: 0x20 and 0x00 pass, 0xA0 does not.
    if ((flags[1] & 0xA0) == 0x20 && (flags[2] & 0x22) == 0) {
        FirmwareLog::line("REGION 1 OK, REGION 0 NONACTIVE");
        first = 0;
    } else {
        FirmwareLog::line("REGION 1 NONACTIVE \n");
    }
    sleepMs(1000);

    bool ok = true;
    // The region taken as inactive is written first, and the loop stops if that fails, so the
    // other region keeps its firmware until the first has been verified.
    for (int cycle = 0; cycle < 2 && ok; ++cycle) {
        if (cycle == 1) {
            FirmwareLog::line("********* Second cycle. 5 sec sleep********");
            sleepMs(5000);
        }
        // Starting with 1 the order is 1, 0; starting with 0 it is 0, 1.
        ok = regionCycle(static_cast<std::uint8_t>((first + cycle) % 2), cycle, *image);
    }
    FirmwareLog::line("******** RESET(GAID) ********");
    // Resets the controller whether or not the regions were written.
    gaid();
    sleepMs(8000);
    if (ok) {
        FirmwareLog::line("******** PD FW Update Suceed. ********");
        return true;
    }
    FirmwareLog::line("******** PD FW Update failed. ********");
    // Added to the 8 seconds above, this gives the controller 18 seconds before
    // startI2CDeviceFirmwareUpdate tries again.
    sleepMs(10000);
    return false;
}

}  // namespace dmr::fw
