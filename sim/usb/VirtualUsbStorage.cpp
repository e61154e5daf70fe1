/*
 * Backs a USB drive with a temporary folder whose inner folder is named "mnt" while the drive is
 * mounted and "medium" otherwise. The drive starts off the bus, and screenLockSet() with the
 * matching code and value plugs it in. Ejecting unplugs it, then looks through the files for a
 * firmware version and hands that to the listener. The mutex is not recursive, so it is released
 * before any call that locks it again.
 */
#include "sim/usb/VirtualUsbStorage.h"

#include <stdlib.h>

#include <iterator>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "sim/usb/FirmwareImageVersion.h"
#include "util/InFile.h"

namespace dmrsim {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kCluster = 4096;

UsbIdentity storageIdentity(const VirtualUsbStorage::Config& c)
{
    UsbIdentity id;
    id.vendorId = VirtualUsbStorage::kVendorId;
    id.productId = c.productId;
    id.deviceClass = VirtualUsbStorage::kMassStorageClass;
    id.speed = UsbSpeed::High;
    id.locationId = c.locationId;
    return id;
}

fs::path makeRoot()
{
    std::error_code ec;
    std::string pattern = (fs::temp_directory_path(ec) / "dmr-usb-drive-XXXXXX").string();
    // mkdtemp() replaces the X characters in place, so it needs a writable buffer ending in a zero
    // byte.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (ec || !::mkdtemp(buffer.data()))
        throw std::runtime_error("the drive's medium folder cannot be made");
    const fs::path root(buffer.data());
    fs::create_directory(root / "medium", ec);
    if (ec)
        throw std::runtime_error("the drive's medium folder cannot be made");
    return root;
}

}  // namespace

// A configured mode value other than 0 wins; otherwise product 0x9C27 gets 3 and the others 5.
VirtualUsbStorage::VirtualUsbStorage(const Config& config)
    : VirtualUsbDevice(storageIdentity(config))
    , m_root(makeRoot())
    , m_capacity(config.capacity)
    , m_modeValue(config.modeValue != 0        ? config.modeValue
                  : config.productId == 0x9C27 ? 3
                                               : 5)
{
    // The base class starts attached, so this takes the drive off the bus. The rename it triggers
    // finds no "mnt" and fails harmlessly, leaving "medium" in place.
    unplug();
}

VirtualUsbStorage::~VirtualUsbStorage()
{
    std::error_code ec;
    // The error code form keeps a failed removal from throwing out of the destructor.
    fs::remove_all(m_root, ec);
}

void VirtualUsbStorage::screenLockSet(std::uint8_t code, std::uint16_t value)
{
    if (code == kScreenLockCode && value == m_modeValue)
        plugIn();
}

void VirtualUsbStorage::attachmentChanged(bool attached)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::error_code ec;
    if (attached)
        fs::rename(m_root / "medium", m_root / "mnt", ec);
    else
        fs::rename(m_root / "mnt", m_root / "medium", ec);
    // If the rename fails on plugging in, the drive counts as not mounted, and medium() still
    // names the folder that exists.
    m_mounted = attached && !ec;
}

std::string VirtualUsbStorage::mountPoint() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_mounted ? (m_root / "mnt").string() : std::string();
}

fs::path VirtualUsbStorage::medium() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_root / (m_mounted ? "mnt" : "medium");
}

std::uint64_t VirtualUsbStorage::freeBytes() const
{
    std::uint64_t used = 0;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(medium(), ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code sizeError;
        if (it->is_regular_file(sizeError)) {
            const std::uint64_t size = it->file_size(sizeError);
            // Rounds up to whole clusters: 1 byte takes 4096, 4097 bytes take 8192, an empty file
            // none.
            if (!sizeError)
                used += (size + kCluster - 1) / kCluster * kCluster;
        } else {
            used += kCluster;
        }
    }
    // The values are unsigned, so an overfull drive must be caught before the subtraction wraps.
    return used >= m_capacity ? 0 : m_capacity - used;
}

void VirtualUsbStorage::eject()
{
    InstallListener listener;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_ejects;
        // Copied under the lock and called after it is released, so a listener may call back into
        // the drive without a deadlock.
        listener = m_installListener;
    }
    unplug();
    if (!listener)
        return;
    // Searched after unplugging, when the files lie under "medium". Without a version in them the
    // listener is not called.
    if (const std::optional<std::string> version = deliveredVersion())
        listener(*version);
}

void VirtualUsbStorage::setInstallListener(InstallListener listener)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_installListener = std::move(listener);
}

// Picks the version from the most recently written file that names one; of files with equal times,
// the one visited last wins.
std::optional<std::string> VirtualUsbStorage::deliveredVersion() const
{
    std::optional<std::string> version;
    fs::file_time_type newest = fs::file_time_type::min();
    std::error_code ec;
    for (fs::recursive_directory_iterator it(medium(), ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code fileError;
        if (!it->is_regular_file(fileError) || it->file_size(fileError) > m_capacity)
            continue;
        const fs::file_time_type written = it->last_write_time(fileError);
        // Files older than the current pick are skipped before their contents are read into
        // memory.
        if (fileError || (version && written < newest))
            continue;
        dmr::InFile in(it->path());
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (std::optional<std::string> named = imageversion::find(bytes.data(), bytes.size())) {
            version = std::move(named);
            newest = written;
        }
    }
    return version;
}

int VirtualUsbStorage::ejects() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_ejects;
}

}  // namespace dmrsim
