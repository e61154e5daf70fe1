/*
 * Forwards each bus operation to the virtual world for one display ID and translates the answer
 * into a Corbisel result code. World calls run inside shielded(), so an exception comes back as an
 * error code like other failures.
 */
#include "SimChannel.h"

#include "Corbisel/Corbisel.h"
#include "sim/WorldAccess.h"

namespace Corbisel {
namespace {

// The daemon client parses what comes over its socket; nothing it might
// throw may leave the library.
template <typename Call>
int shielded(Call call)
{
    try {
        return call();
    } catch (...) {
        // An exception of whatever type ends up as the same code that fromWorld() gives for
        // unlisted results.
        return kErrBusIo;
    }
}

}  // namespace

SimChannel::SimChannel(std::shared_ptr<dmrsim::WorldAccess> world, std::uint32_t worldDisplayId)
    : m_world(std::move(world))
    , m_displayId(worldDisplayId)
{
}

// World results without a case of their own become kErrBusIo, so a new world code needs a case
// here to be told apart.
int SimChannel::fromWorld(int result)
{
    switch (result) {
    case dmrsim::kOk:
        return kResultOk;
    case dmrsim::kErrNoDisplay:
        return kErrNoDisplay;
    case dmrsim::kErrNoDevice:
        return kErrNoAcknowledge;
    case dmrsim::kErrNoAnswer:
        return kErrNoReply;
    case dmrsim::kErrBadArgument:
        return kErrInvalidArgument;
    case dmrsim::kErrNotConnected:
        return kErrBackendUnavailable;
    default:
        return kErrBusIo;
    }
}

int SimChannel::write(std::uint8_t address, const std::uint8_t* data, std::size_t length)
{
    return shielded([&] { return fromWorld(m_world->i2cWrite(m_displayId, address, data, length)); });
}

int SimChannel::read(std::uint8_t address, std::uint8_t* buffer, std::size_t length, std::size_t* received)
{
    *received = 0;
    return shielded([&] { return fromWorld(m_world->i2cRead(m_displayId, address, buffer, length, received)); });
}

int SimChannel::lock()
{
    return shielded([&] { return fromWorld(m_world->lockBus(m_displayId)); });
}

int SimChannel::unlock()
{
    return shielded([&] {
        // This has to be tested before fromWorld(), which would turn the same answer into
        // kErrInvalidArgument and hide that the lock was not held.
        const int rc = m_world->unlockBus(m_displayId);
        // The world answers a bad argument when this thread holds no lock there.
        return rc == dmrsim::kErrBadArgument ? kErrNotLocked : fromWorld(rc);
    });
}

void SimChannel::awaitReply(int /*ms*/)
{
}

}  // namespace Corbisel
