#include "I2cDevNode.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Corbisel/Corbisel.h"

namespace Corbisel {
namespace {

// The adapter reports an address that nobody acknowledged with ENXIO or
// EREMOTEIO, depending on the driver.
int transferError(int error)
{
    return (error == ENXIO || error == EREMOTEIO) ? kErrNoAcknowledge : kErrBusIo;
}

}  // namespace

int I2cDevNode::open(const std::string& path, std::unique_ptr<I2cDevice>* out)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return (errno == EACCES || errno == EPERM) ? kErrPermissionDenied : kErrNoBus;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) {
        ::close(fd);
        return kErrNoBus;
    }
    out->reset(new I2cDevNode(fd));
    return kResultOk;
}

I2cDevNode::I2cDevNode(int fd)
    : m_fd(fd)
{
}

I2cDevNode::~I2cDevNode()
{
    ::close(m_fd);
}

int I2cDevNode::selectAddress(std::uint8_t address)
{
    // I2C_SLAVE refuses an address that a kernel driver has claimed; DDC/CI
    // and the EDID EEPROM are left to user space on every graphics driver.
    return ::ioctl(m_fd, I2C_SLAVE, static_cast<unsigned long>(address)) == 0 ? kResultOk : kErrBusIo;
}

int I2cDevNode::write(const std::uint8_t* data, std::size_t length)
{
    ssize_t n;
    do {
        n = ::write(m_fd, data, length);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        return transferError(errno);
    return static_cast<std::size_t>(n) == length ? kResultOk : kErrBusIo;
}

int I2cDevNode::read(std::uint8_t* buffer, std::size_t length, std::size_t* received)
{
    ssize_t n;
    do {
        n = ::read(m_fd, buffer, length);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        *received = 0;
        const int rc = transferError(errno);
        return rc == kErrBusIo ? kErrNoReply : rc;
    }
    *received = static_cast<std::size_t>(n);
    return kResultOk;
}

}  // namespace Corbisel
