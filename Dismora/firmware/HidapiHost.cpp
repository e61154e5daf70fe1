/*
 * Carries the IHidHost and IHidDevice interfaces over to hidapi. HidapiHost lists interfaces as
 * plain copies and opens one by the path found in such a copy; the HidapiDevice it returns owns
 * the handle until destroyed. All devices must be gone before exit() is called, since that
 * releases the library's state.
 */
#include "Dismora/firmware/HidapiHost.h"

#include <hidapi/hidapi.h>
#include <mutex>
#include <utility>

namespace dmr::fw {
namespace {

// Gives an empty string for null. Each character outside ASCII becomes one '?', so the result
// suits display and simple comparison, not an exact round trip.
std::string narrow(const wchar_t* w)
{
    std::string out;
    for (; w && *w; ++w)
        out.push_back(*w < 0x80 ? static_cast<char>(*w) : '?');
    return out;
}

class HidapiDevice final : public IHidDevice {
public:
    // Takes ownership of a handle that must not be null; openPath checks this first.
    explicit HidapiDevice(hid_device* device) : m_device(device) {}
    ~HidapiDevice() override { hid_close(m_device); }

    int write(const std::uint8_t* report, std::size_t length) override
    {
        return hid_write(m_device, report, length);
    }
    int read(std::uint8_t* buffer, std::size_t length, int timeoutMs) override
    {
        return hid_read_timeout(m_device, buffer, length, timeoutMs);
    }
    std::wstring errorText() const override
    {
        // hidapi owns this text and may replace it on a later call, hence the copy.
        const wchar_t* e = hid_error(m_device);
        return e ? std::wstring(e) : std::wstring();
    }

private:
    hid_device* m_device;
};

}  // namespace

std::vector<HidDeviceInfo> HidapiHost::enumerate(std::uint16_t vendorId, std::uint16_t productId)
{
    std::vector<HidDeviceInfo> out;
    hid_device_info* all = hid_enumerate(vendorId, productId);
    // A null list, from no match or a failure, skips the loop and gives an empty result.
    for (hid_device_info* d = all; d; d = d->next) {
        // hidapi reads product ID 0 as "any product"; the update device is
        // the one whose product ID is 0.
        if (d->vendor_id != vendorId || d->product_id != productId)
            continue;
        HidDeviceInfo info;
        // Building a std::string from a null pointer is undefined, so a missing path becomes
        // empty.
        info.path = d->path ? d->path : "";
        info.vendorId = d->vendor_id;
        info.productId = d->product_id;
        info.usagePage = d->usage_page;
        info.usage = d->usage;
        info.release = d->release_number;
        info.interfaceNumber = d->interface_number;
        info.serial = narrow(d->serial_number);
        info.manufacturer = narrow(d->manufacturer_string);
        out.push_back(std::move(info));
    }
    hid_free_enumeration(all);
    return out;
}

std::unique_ptr<IHidDevice> HidapiHost::openPath(const std::string& path)
{
    hid_device* d = hid_open_path(path.c_str());
    if (!d)
        return nullptr;
    return std::make_unique<HidapiDevice>(d);
}

void HidapiHost::exit()
{
    hid_exit();
}

std::wstring HidapiHost::errorText() const
{
    // With no device, hidapi reports its last global error, such as that of a failed open.
    const wchar_t* e = hid_error(nullptr);
    return e ? std::wstring(e) : std::wstring();
}

}  // namespace dmr::fw
