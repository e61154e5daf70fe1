/*
 * Serves transfers addressed by display ID: each call enumerates the wrapped backend anew, picks
 * the record with that ID and hands the transfer to its channel. No display list is kept between
 * calls, so a display that has gone is noticed at the next transfer. One mutex covers the
 * enumeration, not the transfer itself.
 */
#include "BackendBuses.h"

#include <mutex>
#include <vector>

#include "Corbisel/Corbisel.h"
#include "LinuxBackend.h"

namespace Corbisel {
namespace {

class BackendBuses final : public DisplayBuses {
public:
    explicit BackendBuses(std::unique_ptr<DeviceBackend> backend)
        : m_backend(std::move(backend))
    {
    }

    int write(std::uint32_t displayId, std::uint8_t address, const std::uint8_t* data, std::size_t length) override
    {
        const auto bus = channel(displayId);
        return bus ? bus->write(address, data, length) : kErrNoDisplay;
    }

    int read(std::uint32_t displayId, std::uint8_t address, std::uint8_t* buffer, std::size_t length,
             std::size_t* received) override
    {
        *received = 0;
        const auto bus = channel(displayId);
        return bus ? bus->read(address, buffer, length, received) : kErrNoDisplay;
    }

private:
    std::shared_ptr<BusChannel> channel(std::uint32_t displayId)
    {
        // Released on return, so a slow transfer on one bus does not hold up a lookup for another.
        // The returned shared_ptr keeps the channel alive once the records are gone.
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<DisplayRecord> records;
        // A failed enumeration reaches the caller as kErrNoDisplay, just like an unknown ID.
        if (m_backend->enumerate(false, &records) != kResultOk)
            return nullptr;
        for (const DisplayRecord& r : records) {
            if (r.id == displayId)
                return r.channel;
        }
        return nullptr;
    }

    const std::unique_ptr<DeviceBackend> m_backend;
    std::mutex m_mutex;
};

}  // namespace

std::unique_ptr<DisplayBuses> busesOf(std::unique_ptr<DeviceBackend> backend)
{
    return std::make_unique<BackendBuses>(std::move(backend));
}

std::unique_ptr<DisplayBuses> DisplayBuses::linuxDisplays()
{
    return busesOf(std::make_unique<LinuxBackend>(LinuxBackend::defaultOptions()));
}

}  // namespace Corbisel
