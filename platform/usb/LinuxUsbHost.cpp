#include "platform/usb/LinuxUsbHost.h"

#include <filesystem>
#include <system_error>

#include <hidapi/hidapi.h>
#include <libusb-1.0/libusb.h>

namespace dmr {
namespace {

// The bridge gets a bounded wait per request, so that a hung device ends the
// operation with an error instead of blocking the caller for good.
constexpr unsigned kControlTimeoutMs = 5000;

int systemSpeed(int libusbSpeed)
{
    switch (libusbSpeed) {
    case LIBUSB_SPEED_LOW:
        return 0;
    case LIBUSB_SPEED_FULL:
        return 1;
    case LIBUSB_SPEED_HIGH:
        return 2;
    case LIBUSB_SPEED_SUPER:
    case LIBUSB_SPEED_SUPER_PLUS:
        return 3;
    default:
        return -1;
    }
}

class LibusbHandle : public UsbDeviceHandle {
public:
    explicit LibusbHandle(libusb_device_handle* handle) : m_handle(handle) {}
    ~LibusbHandle() override { libusb_close(m_handle); }
    LibusbHandle(const LibusbHandle&) = delete;
    LibusbHandle& operator=(const LibusbHandle&) = delete;

    int control(const UsbSetupPacket& s, std::uint8_t* data) override
    {
        const std::uint16_t value = static_cast<std::uint16_t>(s[2] | (s[3] << 8));
        const std::uint16_t index = static_cast<std::uint16_t>(s[4] | (s[5] << 8));
        const std::uint16_t length = static_cast<std::uint16_t>(s[6] | (s[7] << 8));
        const int n = libusb_control_transfer(m_handle, s[0], s[1], value, index, data, length, kControlTimeoutMs);
        if (n < 0)
            return n;
        return n == length ? 0 : LIBUSB_ERROR_IO;
    }

private:
    libusb_device_handle* m_handle;
};

class HidapiHandle : public HidDeviceHandle {
public:
    explicit HidapiHandle(hid_device* device) : m_device(device) {}
    ~HidapiHandle() override { hid_close(m_device); }
    HidapiHandle(const HidapiHandle&) = delete;
    HidapiHandle& operator=(const HidapiHandle&) = delete;

    // hidapi wants the report ID in front of the report.
    int setReport(const std::uint8_t* report, std::size_t length) override
    {
        std::vector<unsigned char> buffer(length + 1, 0);
        std::copy(report, report + length, buffer.begin() + 1);
        return hid_write(m_device, buffer.data(), buffer.size()) == static_cast<int>(buffer.size()) ? 0 : -1;
    }
    int getReport(std::uint8_t* report, std::size_t length) override
    {
        std::vector<unsigned char> buffer(length + 1, 0);
        const int n = hid_get_input_report(m_device, buffer.data(), buffer.size());
        if (n < 0)
            return -1;
        std::copy(buffer.begin() + 1, buffer.end(), report);
        return 0;
    }
    // Interrupt-in reports come without the report-ID byte on hidraw.
    int read(std::uint8_t* report, std::size_t length, int timeoutMs, std::size_t* received) override
    {
        const int n = hid_read_timeout(m_device, report, length, timeoutMs);
        *received = n > 0 ? static_cast<std::size_t>(n) : 0;
        return n < 0 ? -1 : 0;
    }

private:
    hid_device* m_device;
};

// A USB device's sysfs folder is named "<bus>-<port>[.<port>...]", e.g. "1-2.3".
bool parseUsbFolder(const std::string& name, int* bus, std::vector<int>* ports)
{
    std::vector<int> numbers;
    int value = -1;
    bool sawDash = false;
    for (char c : name) {
        if (c >= '0' && c <= '9') {
            value = (value < 0 ? 0 : value * 10) + (c - '0');
            if (value > 255)
                return false;
        } else if ((c == '-' && !sawDash) || (c == '.' && sawDash)) {
            if (value < 0)
                return false;
            numbers.push_back(value);
            value = -1;
            sawDash = sawDash || c == '-';
        } else {
            return false;
        }
    }
    if (!sawDash || value < 0)
        return false;
    numbers.push_back(value);
    *bus = numbers.front();
    ports->assign(numbers.begin() + 1, numbers.end());
    return true;
}

}  // namespace

LinuxUsbHost::LinuxUsbHost()
{
    if (libusb_init(&m_context) != 0)
        m_context = nullptr;
    hid_init();
}

LinuxUsbHost::~LinuxUsbHost()
{
    if (m_context)
        libusb_exit(m_context);
}

std::uint32_t LinuxUsbHost::locationId(int bus, const std::vector<int>& ports)
{
    std::uint32_t id = static_cast<std::uint32_t>(bus & 0xFF) << 24;
    int shift = 20;
    for (int port : ports) {
        if (shift < 0)
            break;
        id |= static_cast<std::uint32_t>(port & 0x0F) << shift;
        shift -= 4;
    }
    return id;
}

std::uint32_t LinuxUsbHost::hidrawLocation(const std::string& devicePath, const std::string& sysRoot)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const std::string node = fs::path(devicePath).filename().string();
    fs::path dir = fs::canonical(fs::path(sysRoot) / "class" / "hidraw" / node / "device", ec);
    for (; !ec && !dir.empty() && dir != dir.root_path(); dir = dir.parent_path()) {
        int bus = 0;
        std::vector<int> ports;
        if (parseUsbFolder(dir.filename().string(), &bus, &ports))
            return locationId(bus, ports);
    }
    return 0;
}

std::vector<UsbDeviceInfo> LinuxUsbHost::usbDevices()
{
    std::vector<UsbDeviceInfo> out;
    libusb_device** list = nullptr;
    if (!m_context)
        return out;
    const ssize_t n = libusb_get_device_list(m_context, &list);
    for (ssize_t i = 0; i < n; ++i) {
        libusb_device_descriptor desc{};
        if (libusb_get_device_descriptor(list[i], &desc) != 0)
            continue;
        std::uint8_t portNumbers[8];
        const int depth = libusb_get_port_numbers(list[i], portNumbers, sizeof portNumbers);
        UsbDeviceInfo info;
        info.vendorId = desc.idVendor;
        info.productId = desc.idProduct;
        info.deviceClass = desc.bDeviceClass;
        info.deviceSubClass = desc.bDeviceSubClass;
        info.speed = systemSpeed(libusb_get_device_speed(list[i]));
        info.locationId = locationId(libusb_get_bus_number(list[i]),
                                     std::vector<int>(portNumbers, portNumbers + (depth > 0 ? depth : 0)));
        info.key = (static_cast<std::size_t>(libusb_get_bus_number(list[i])) << 8) |
                   libusb_get_device_address(list[i]);
        out.push_back(info);
    }
    if (list)
        libusb_free_device_list(list, 1);
    return out;
}

std::unique_ptr<UsbDeviceHandle> LinuxUsbHost::openUsb(const UsbDeviceInfo& device)
{
    libusb_device** list = nullptr;
    if (!m_context)
        return nullptr;
    std::unique_ptr<UsbDeviceHandle> result;
    const ssize_t n = libusb_get_device_list(m_context, &list);
    for (ssize_t i = 0; i < n && !result; ++i) {
        const std::size_t key = (static_cast<std::size_t>(libusb_get_bus_number(list[i])) << 8) |
                                libusb_get_device_address(list[i]);
        libusb_device_handle* handle = nullptr;
        if (key == device.key && libusb_open(list[i], &handle) == 0)
            result = std::make_unique<LibusbHandle>(handle);
    }
    if (list)
        libusb_free_device_list(list, 1);
    return result;
}

std::vector<HidDeviceInfo> LinuxUsbHost::hidDevices()
{
    std::vector<HidDeviceInfo> out;
    m_hidPaths.clear();
    hid_device_info* all = hid_enumerate(0, 0);
    for (hid_device_info* d = all; d; d = d->next) {
        HidDeviceInfo info;
        info.vendorId = d->vendor_id;
        info.productId = d->product_id;
        info.usagePage = d->usage_page;
        info.locationId = hidrawLocation(d->path ? d->path : "");
        info.key = m_hidPaths.size();
        m_hidPaths.emplace_back(d->path ? d->path : "");
        out.push_back(info);
    }
    hid_free_enumeration(all);
    return out;
}

int LinuxUsbHost::openHid(const HidDeviceInfo& device, std::unique_ptr<HidDeviceHandle>* out)
{
    if (device.key >= m_hidPaths.size())
        return kUsbNotFound;
    hid_device* handle = hid_open_path(m_hidPaths[device.key].c_str());
    if (!handle)
        return kUsbNotFound;
    *out = std::make_unique<HidapiHandle>(handle);
    return 0;
}

}  // namespace dmr
