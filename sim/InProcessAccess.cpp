/*
 * Answers the WorldAccess calls by calling the shared World directly, with no socket in between.
 * Data comes back through out pointers and the return value is a result code; plain queries return
 * kOk because reading the world's state has no failure path here. I2C transfers are checked for
 * address, size and null data before they reach the world. Bus locks live in a separate table
 * keyed by display id, which other access objects can share.
 */
#include "sim/InProcessAccess.h"

namespace dmrsim {

namespace {

// SimServer holds its I2C requests to the same 255 bytes, so a transfer too long for one way in is
// too long for the other.
constexpr std::size_t kMaxTransfer = 255;

}  // namespace

InProcessAccess::InProcessAccess(std::shared_ptr<World> world, std::shared_ptr<BusLockTable> locks)
    : m_world(std::move(world)), m_locks(std::move(locks))
{
}

bool InProcessAccess::inProcess() const
{
    return true;
}

int InProcessAccess::road(Road* out)
{
    *out = m_world->road();
    return kOk;
}

int InProcessAccess::accessibilityTrusted(bool* out)
{
    *out = m_world->accessibilityTrusted();
    return kOk;
}

int InProcessAccess::generation(std::uint64_t* out)
{
    *out = m_world->generation();
    return kOk;
}

int InProcessAccess::displays(std::vector<DisplaySnapshot>* out)
{
    *out = m_world->displays();
    return kOk;
}

int InProcessAccess::display(std::uint32_t displayId, DisplaySnapshot* out)
{
    return m_world->display(displayId, out);
}

int InProcessAccess::edid(std::uint32_t displayId, std::vector<std::uint8_t>* out)
{
    // A local snapshot keeps *out unchanged when the display lookup fails.
    DisplaySnapshot d;
    const int rc = m_world->display(displayId, &d);
    if (rc == kOk)
        *out = d.edid;
    return rc;
}

int InProcessAccess::serialPorts(std::vector<SerialPort>* out)
{
    *out = m_world->serialPorts();
    return kOk;
}

int InProcessAccess::section(const std::string& key, nlohmann::json* out)
{
    *out = m_world->section(key);
    return kOk;
}

int InProcessAccess::i2cWrite(std::uint32_t displayId, std::uint8_t address, const std::uint8_t* data,
                              std::size_t length)
{
    // A null pointer passes when the length is 0, so an empty transfer is legal; 0x7F is the
    // highest address that seven bits can hold.
    if (address > 0x7F || length > kMaxTransfer || (length > 0 && !data))
        return kErrBadArgument;
    return m_world->i2cWrite(displayId, address, data, length);
}

int InProcessAccess::i2cRead(std::uint32_t displayId, std::uint8_t address, std::uint8_t* buffer,
                             std::size_t length, std::size_t* received)
{
    if (address > 0x7F || length > kMaxTransfer || (length > 0 && !buffer))
        return kErrBadArgument;
    // The caller's pointer may be null, so the count goes to a local first. It is stored whatever
    // rc says, and stays 0 if the world sets no count.
    std::size_t got = 0;
    const int rc = m_world->i2cRead(displayId, address, buffer, length, &got);
    if (received)
        *received = got;
    return rc;
}

int InProcessAccess::lockBus(std::uint32_t displayId)
{
    // The null snapshot makes this a test for existence. It comes before lock(), so an unknown id
    // is refused without touching the lock table.
    if (m_world->display(displayId, nullptr) != kOk)
        return kErrNoDisplay;
    m_locks->lock(displayId);
    return kOk;
}

int InProcessAccess::tryLockBus(std::uint32_t displayId)
{
    if (m_world->display(displayId, nullptr) != kOk)
        return kErrNoDisplay;
    // Reports a taken bus as kErrBusy, a result lockBus() does not have.
    return m_locks->tryLock(displayId) ? kOk : kErrBusy;
}

int InProcessAccess::unlockBus(std::uint32_t displayId)
{
    // There is no display test here: the release depends on the lock table alone, whether or not
    // the world still knows the display.
    return m_locks->unlock(displayId) ? kOk : kErrBadArgument;
}

int InProcessAccess::setConnected(std::uint32_t displayId, bool connected)
{
    return m_world->setConnected(displayId, connected);
}

int InProcessAccess::setMain(std::uint32_t displayId)
{
    return m_world->setMain(displayId);
}

int InProcessAccess::setMirror(std::uint32_t displayId, std::uint32_t mirrorOf)
{
    return m_world->setMirror(displayId, mirrorOf);
}

int InProcessAccess::setRotation(std::uint32_t displayId, int rotation)
{
    return m_world->setRotation(displayId, rotation);
}

int InProcessAccess::setBounds(std::uint32_t displayId, const Bounds& bounds)
{
    return m_world->setBounds(displayId, bounds);
}

int InProcessAccess::vcp(std::uint32_t displayId, std::uint8_t code, VcpValue* out)
{
    return m_world->vcp(displayId, code, out);
}

int InProcessAccess::setVcp(std::uint32_t displayId, std::uint8_t code, std::uint16_t current)
{
    return m_world->setVcp(displayId, code, current);
}

int InProcessAccess::addFault(std::uint32_t displayId, const Fault& fault)
{
    return m_world->addFault(displayId, fault);
}

int InProcessAccess::clearFaults(std::uint32_t displayId)
{
    return m_world->clearFaults(displayId);
}

int InProcessAccess::setRoad(Road road)
{
    m_world->setRoad(road);
    return kOk;
}

int InProcessAccess::setAccessibilityTrusted(bool trusted)
{
    m_world->setAccessibilityTrusted(trusted);
    return kOk;
}

int InProcessAccess::usbDevices(std::vector<UsbDeviceRecord>* out)
{
    *out = m_world->usb().enumerate();
    return kOk;
}

// Two results travel separately: the return value says the access itself worked, while *status
// carries what the USB table answered. A caller has to look at both, since kOk is returned
// whatever the status.
int InProcessAccess::usbOpen(std::size_t key, UsbHandleRef* out, int* status)
{
    *status = m_world->usb().open(key, out);
    return kOk;
}

// The eight raw bytes are parsed into a UsbSetup before the table sees them, as handleUsb() does
// for a request from the wire.
int InProcessAccess::usbControl(const UsbHandleRef& handle, const std::array<std::uint8_t, 8>& setup,
                                std::vector<std::uint8_t>* data, int* status)
{
    *status = m_world->usb().control(handle, UsbSetup::fromBytes(setup.data()), data);
    return kOk;
}

int InProcessAccess::hidSetReport(const UsbHandleRef& handle, const std::vector<std::uint8_t>& report, int* status)
{
    *status = m_world->usb().setReport(handle, report);
    return kOk;
}

int InProcessAccess::hidGetReport(const UsbHandleRef& handle, std::size_t length, std::vector<std::uint8_t>* report,
                                  int* status)
{
    *status = m_world->usb().getReport(handle, length, report);
    return kOk;
}

int InProcessAccess::hidRead(const UsbHandleRef& handle, std::size_t length, std::vector<std::uint8_t>* report,
                             int* status)
{
    *status = m_world->usb().readReport(handle, length, report);
    return kOk;
}

int InProcessAccess::setUsbPlugged(std::size_t key, bool plugged)
{
    return m_world->usb().setPlugged(key, plugged) ? kOk : kErrNoDevice;
}

int InProcessAccess::usbMemory(std::size_t key, const std::string& part, std::size_t address, std::size_t length,
                               std::vector<std::uint8_t>* out)
{
    // Key, part and range are judged together by memory(), so kErrBadArgument does not tell which
    // one was refused.
    return m_world->usb().memory(key, part, address, length, out) ? kOk : kErrBadArgument;
}

std::shared_ptr<WindowServerAccess> InProcessAccess::windowServer()
{
    return m_world->windowServer();
}

int InProcessAccess::usbVolumes(std::vector<UsbVolumeRecord>* out)
{
    *out = m_world->usb().volumes();
    return kOk;
}

int InProcessAccess::usbEject(std::size_t key)
{
    return m_world->usb().eject(key) ? kOk : kErrNoDevice;
}

int InProcessAccess::subscribe(ChangeCallback callback)
{
    // The returned token is what unsubscribe() needs later, so the caller must keep it.
    return m_world->subscribe(std::move(callback));
}

void InProcessAccess::unsubscribe(int token)
{
    m_world->unsubscribe(token);
}

}  // namespace dmrsim
