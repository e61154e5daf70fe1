/*
 * Replaces the hub's own firmware over USB and checks it by reading it back. The update brings the
 * hub into ROM code, erases the flash, writes and reads back the image in chunks, compares the two
 * and resets the hub to the new code. A signature 16 bytes before the vendor-config block is held
 * back until the comparison passes, so a failed write or verify leaves the flash without it. Each
 * reset releases the transport's handle, so resetting and reopening go together in resetAndWait.
 */
#include "Hubwire/src/HubFwUpdater.h"

#include <cstring>
#include <vector>

#include "Hubwire/src/ErrCode.h"
#include "Hubwire/src/FwImage.h"
#include "Hubwire/src/GenFun.h"
#include "util/Clock.h"

namespace hubwire {
namespace {

constexpr std::size_t kStatusSize = 32;
constexpr long kSignatureBeforeBlock = 16;

// Restores the caller's image bytes on every way out of the update: the
// image is the caller's and must not come back changed.
class SignatureGuard {
public:
    // Blanks the two bytes with 0xFF, the value of erased flash, so the main write leaves them
    // unprogrammed and the later signature write needs no second erase. A null pointer makes the
    // guard do nothing.
    explicit SignatureGuard(std::uint8_t* at) : m_at(at)
    {
        if (m_at) {
            m_saved[0] = m_at[0];
            m_saved[1] = m_at[1];
            m_at[0] = m_at[1] = 0xFF;
        }
    }
    ~SignatureGuard()
    {
        if (m_at) {
            m_at[0] = m_saved[0];
            m_at[1] = m_saved[1];
        }
    }
    SignatureGuard(const SignatureGuard&) = delete;
    SignatureGuard& operator=(const SignatureGuard&) = delete;

    const std::uint8_t* saved() const { return m_saved; }

private:
    std::uint8_t* m_at;
    std::uint8_t m_saved[2] = {};
};

}  // namespace

HubFwUpdater::HubFwUpdater(RtkTransport& transport, std::uint8_t deviceType, std::uint32_t locationId)
    : m_transport(transport), m_deviceType(deviceType), m_locationId(locationId)
{
}

// ROM code shows as bit 1 of status byte 15 being clear: 0x05 counts as ROM, 0x06 does not. A
// failed query also returns false.
bool HubFwUpdater::isRomCode()
{
    std::uint8_t status[kStatusSize] = {};
    return m_transport.queryStatus(status, kStatusSize) == 0 && (status[15] & 0x02) == 0;
}

bool HubFwUpdater::reopen()
{
    return m_deviceType == HUBWIRE_DEVICE_TYPE_HID ? m_transport.openHid(m_locationId)
                                                   : m_transport.openHub(m_locationId);
}

bool HubFwUpdater::resetDevice(ResetMode mode)
{
    SetupPacket setup = makeSetup(0x40, 0x01, 0, 0, 0);
    if (mode == kResetToRom)
        setup = makeSetup(0x40, 0x00, 0, 0, 0);
    else if (mode == kResetToFlash)
        setup = makeSetup(0x40, 0xE9, 0x0101, 0, 0);
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (attempt > 0)
            dmr::clock().sleepMs(128);
        if (!m_transport.holdsHub() && !m_transport.holdsHid())
            continue;
        const int result = m_transport.send(setup, nullptr);
        m_transport.release();
        if (result == 0)
            return true;
    }
    return false;
}

bool HubFwUpdater::resetAndWait(ResetMode mode)
{
    std::uint8_t resetMode = 0;
    // Status byte 13 has to be read before the reset, while the handle is still open; a value of 1
    // halves the pause between reopen attempts.
    if (mode == kResetToRom) {
        std::uint8_t status[kStatusSize] = {};
        if (m_transport.queryStatus(status, kStatusSize) == 0)
            resetMode = status[13];
    }
    if (!resetDevice(mode))
        return false;
    const unsigned pause = (mode == kResetToRom && resetMode == 1) ? 1000 : 2000;
    // Sleeping before each attempt gives the device time to come back; twenty rounds pause for up
    // to 20 or 40 seconds in all.
    for (int round = 0; round < 20; ++round) {
        dmr::clock().sleepMs(pause);
        if (reopen())
            return true;
    }
    return false;
}

bool HubFwUpdater::openRomDevice()
{
    if (isRomCode())
        return true;
    if (!resetAndWait(kResetToRom))
        return false;
    // Reopening only shows that a device is back, so the code it runs is checked again.
    if (isRomCode())
        return true;
    ErrCode::set(12);
    return false;
}

bool HubFwUpdater::eraseFlash()
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int result = m_transport.send(makeSetup(0x40, 0xE8, 0, 0, 0), nullptr);
        dmr::clock().sleepMs(128);
        if (result == 0)
            return true;
    }
    return false;
}

int HubFwUpdater::writeFlash(std::uint32_t address, const std::uint8_t* data, std::uint32_t length)
{
    return m_transport.send(makeSetup(0x40, 0xC8, static_cast<std::uint16_t>(address),
                                      static_cast<std::uint16_t>(address >> 16), static_cast<std::uint16_t>(length)),
                            data);
}

int HubFwUpdater::readFlash(std::uint32_t address, std::uint8_t* out, std::uint32_t length)
{
    return m_transport.receive(makeSetup(0xC0, 0xD8, static_cast<std::uint16_t>(address),
                                         static_cast<std::uint16_t>(address >> 16),
                                         static_cast<std::uint16_t>(length)),
                               out, length);
}

std::uint32_t HubFwUpdater::update(std::uint8_t* image, std::uint32_t size, HubwireProgressCallback callback,
                                   void* context)
{
    if (!callback)
        return HUBWIRE_UPDATE_NO_CALLBACK;
    // An empty image would leave the hub erased; nothing is touched for it.
    if (!image || size == 0) {
        GenFun::AppendLine("Fail to Write Flash\n");
        return HUBWIRE_UPDATE_HUB_WRITE;
    }
    // A HID report carries 128 data bytes, too few for the hub loader's
    // 4 KB requests: hub firmware goes over the hub path only.
    if (m_deviceType == HUBWIRE_DEVICE_TYPE_HID || !openRomDevice()) {
        GenFun::AppendLine("Fail To Open Rom Device\nPlease Load Driver firstly\nThen replugin usb hub device\n");
        return HUBWIRE_UPDATE_NO_ROM_OR_I2C_SETUP;
    }
    // Allocated before the erase, so a failure to get this memory comes while the flash still has
    // its contents.
    std::vector<std::uint8_t> readBack(size);

    const long block = FwImage::FindVendorConfig(image, size);
    const long signatureAt = block - kSignatureBeforeBlock;
    // The range test comes first because block is -1 when nothing was found, and signatureAt would
    // then be -17. With the block at 0x1F00 the signature is expected at 0x1EF0.
    const bool signed_ = block >= kSignatureBeforeBlock && image[signatureAt] == 0x55 && image[signatureAt + 1] == 0xAA;
    SignatureGuard guard(signed_ ? image + signatureAt : nullptr);
    if (signed_) {
        std::uint8_t cleared[2] = {0x00, 0x00};
        // Zeroes the flash at the new image's signature position before the erase starts. The
        // result is not checked; the erase follows either way.
        writeFlash(static_cast<std::uint32_t>(signatureAt), cleared, 2);
    }

    if (!eraseFlash()) {
        GenFun::AppendLine("Fail to Erase Flash\n");
        return HUBWIRE_UPDATE_HUB_ERASE;
    }
    callback(context, 10);

    for (std::uint32_t done = 0; done < size;) {
        const std::uint32_t length = std::min(kChunkSize, size - done);
        if (writeFlash(done, image + done, length) != 0) {
            GenFun::AppendLine("Fail to Write Flash\n");
            return HUBWIRE_UPDATE_HUB_WRITE;
        }
        done += length;
        // Writing covers 10 to 50 percent and reading back 50 to 90: half the image written
        // reports 10 + 20 = 30. The 64-bit product keeps done * 40 from wrapping for large images.
        callback(context, 10 + static_cast<unsigned>(static_cast<std::uint64_t>(done) * 40 / size));
    }
    GenFun::AppendLine("Write Flash done. \n");

    for (std::uint32_t done = 0; done < size;) {
        const std::uint32_t length = std::min(kChunkSize, size - done);
        if (readFlash(done, readBack.data() + done, length) != 0) {
            GenFun::AppendLine("Fail to Read Flash\n");
            return HUBWIRE_UPDATE_HUB_VERIFY_FAILED;
        }
        done += length;
        callback(context, 50 + static_cast<unsigned>(static_cast<std::uint64_t>(done) * 40 / size));
    }
    GenFun::AppendLine("Verify Flash...\n");
    // The image still holds 0xFF at the signature here, matching what was written, so the guard
    // must not restore it before this point.
    if (std::memcmp(readBack.data(), image, size) != 0) {
        GenFun::AppendLine("Fail to verify flash\n");
        return HUBWIRE_UPDATE_HUB_VERIFY_FAILED;
    }

    // Only now does the flash get its signature back; the hub boots the new
    // code from here on.
    if (signed_ && writeFlash(static_cast<std::uint32_t>(signatureAt), guard.saved(), 2) != 0) {
        GenFun::AppendLine("Fail to Write Flash\n");
        return HUBWIRE_UPDATE_HUB_WRITE;
    }
    GenFun::AppendLine("Reset to Flash Code...\n");
    if (!resetAndWait(kResetToFlash) || isRomCode()) {
        GenFun::AppendLine("Fail to Reset to Flash Code\n");
        return HUBWIRE_UPDATE_HUB_VERIFY_FAILED;
    }
    callback(context, 100);
    return HUBWIRE_UPDATE_OK;
}

}  // namespace hubwire
