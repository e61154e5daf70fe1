/*
 * Lists the virtual world's displays as records, each with a channel to its bus. enumerate() takes
 * one snapshot of the displays and, in USB mode, matches it against the serial ports. Channels are
 * cached by world display ID, so repeated listings hand out the same channel object.
 */
#include "SimBackend.h"

#include <cctype>
#include <string>

#include "Corbisel/Corbisel.h"
#include "SimChannel.h"
#include "sim/WorldAccess.h"

namespace Corbisel {

int SimBackend::create(std::unique_ptr<DeviceBackend>* out)
{
    std::shared_ptr<dmrsim::WorldAccess> world = dmrsim::WorldAccess::connectOrReport("display access");
    if (!world)
        return kErrBackendUnavailable;
    *out = std::make_unique<SimBackend>(std::move(world));
    return kResultOk;
}

SimBackend::SimBackend(std::shared_ptr<dmrsim::WorldAccess> world)
    : m_world(std::move(world))
{
}

const char* SimBackend::name() const
{
    return "sim";
}

unsigned SimBackend::portNumber(const std::string& ttyDevice)
{
    // Example: "ttyX00000012" has the tail "00000012" and gives 12, "12ab" gives 12, and
    // "ab12cd34" gives 0. Eight digits at most keep the number below 100 million, so it cannot
    // overflow.
    const std::string tail = ttyDevice.size() > 8 ? ttyDevice.substr(ttyDevice.size() - 8) : ttyDevice;
    unsigned number = 0;
    for (char c : tail) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            break;
        number = number * 10 + static_cast<unsigned>(c - '0');
    }
    return number;
}

std::shared_ptr<BusChannel> SimBackend::channelFor(std::uint32_t worldDisplayId)
{
    // The reference points into the map: an unknown ID inserts an empty pointer, which the
    // assignment below fills in place.
    std::shared_ptr<BusChannel>& channel = m_channels[worldDisplayId];
    if (!channel)
        channel = std::make_shared<SimChannel>(m_world, worldDisplayId);
    return channel;
}

int SimBackend::enumerate(bool usbMode, std::vector<DisplayRecord>* out)
{
    out->clear();
    std::vector<dmrsim::DisplaySnapshot> displays;
    int rc = m_world->displays(&displays);
    if (rc != dmrsim::kOk)
        return SimChannel::fromWorld(rc);
    auto recordOf = [this](const dmrsim::DisplaySnapshot& display) {
        DisplayRecord record;
        record.id = display.displayId;
        record.name = display.name;
        record.edid = display.edid;
        record.deviceType = display.deviceType;
        record.adapterId = display.adapterId;
        record.channel = channelFor(display.displayId);
        return record;
    };
    if (!usbMode) {
        for (const dmrsim::DisplaySnapshot& display : displays) {
            if (display.connected)
                out->push_back(recordOf(display));
        }
        return kResultOk;
    }
    std::vector<dmrsim::SerialPort> ports;
    rc = m_world->serialPorts(&ports);
    if (rc != dmrsim::kOk)
        return SimChannel::fromWorld(rc);
    for (const dmrsim::SerialPort& port : ports) {
        for (const dmrsim::DisplaySnapshot& display : displays) {
            // A port without a connected display adds nothing; two ports naming the same display
            // add two records that share one channel.
            if (display.displayId != port.displayId || !display.connected)
                continue;
            DisplayRecord record = recordOf(display);
            // Only the record's ID becomes the port number; its channel was already made with the
            // world display ID, which the world needs to find the bus.
            record.id = portNumber(port.ttyDevice);
            record.adapterId = kUsbAdapterId;
            out->push_back(std::move(record));
        }
    }
    return kResultOk;
}

}  // namespace Corbisel
