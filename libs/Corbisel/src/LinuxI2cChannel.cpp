/*
 * Moves bytes to and from one i2c-dev bus. Each transaction first goes through prepare(), which
 * opens the device or selects the address only when that is still to be done. The open device and
 * its selected address are shared state under the mutex, while lock() and unlock() work on the
 * separate bus lock and do not take that mutex.
 */
#include "LinuxI2cChannel.h"

#include "Corbisel/Corbisel.h"
#include "util/Clock.h"

namespace Corbisel {

LinuxI2cChannel::LinuxI2cChannel(std::string devicePath, DeviceOpener opener, std::function<void()> accessDenied)
    : m_devicePath(std::move(devicePath))
    , m_opener(std::move(opener))
    , m_accessDenied(std::move(accessDenied))
    , m_busLock(m_devicePath)
{
}

// Hands the result back unchanged; a refused permission also calls the callback, if one was given.
int LinuxI2cChannel::checked(int result) const
{
    if (result == kErrPermissionDenied && m_accessDenied)
        m_accessDenied();
    return result;
}

int LinuxI2cChannel::prepare(std::uint8_t address)
{
    if (m_devicePath.empty())
        return kErrNoBus;
    if (!m_device) {
        const int rc = checked(m_opener(m_devicePath, &m_device));
        if (rc != kResultOk) {
            // Dropping whatever the opener stored makes the next transaction open the device
            // again.
            m_device.reset();
            return rc;
        }
        // No 8-bit address equals -1, so a newly opened device gets its address selected below.
        m_address = -1;
    }
    if (m_address != address) {
        const int rc = m_device->selectAddress(address);
        if (rc != kResultOk)
            return rc;
        // Stored only after success, so a failed selection is tried again next time.
        m_address = address;
    }
    return kResultOk;
}

int LinuxI2cChannel::write(std::uint8_t address, const std::uint8_t* data, std::size_t length)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    const int rc = prepare(address);
    return rc != kResultOk ? rc : m_device->write(data, length);
}

int LinuxI2cChannel::read(std::uint8_t address, std::uint8_t* buffer, std::size_t length, std::size_t* received)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    *received = 0;
    const int rc = prepare(address);
    return rc != kResultOk ? rc : m_device->read(buffer, length, received);
}

int LinuxI2cChannel::lock()
{
    return m_devicePath.empty() ? kErrNoBus : checked(m_busLock.lock());
}

int LinuxI2cChannel::unlock()
{
    return m_devicePath.empty() ? kErrNoBus : m_busLock.unlock();
}

void LinuxI2cChannel::awaitReply(int ms)
{
    dmr::clock().sleepMs(ms);
}

}  // namespace Corbisel
