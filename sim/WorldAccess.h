// How every part of the suite reaches the virtual world: in-process when a
// test has installed a world, else through the dmr-sim daemon's socket.
//
// Bus locks are exclusive across threads and processes and re-entrant on
// the thread that holds them. A process that dies lets go of its locks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/SimTypes.h"

namespace dmrsim {

class World;

class WorldAccess {
public:
    using ChangeCallback = std::function<void(const Change&)>;

    virtual ~WorldAccess() = default;

    // The installed in-process world, else a client of the daemon at
    // socketPath(); null with a message when neither is there.
    static std::shared_ptr<WorldAccess> connect(std::string* error);
    // $DISMORA_SIM_SOCKET, else $XDG_RUNTIME_DIR/dismora/sim.sock, else
    // /tmp/dismora-<uid>/sim.sock.
    static std::string socketPath();

    virtual bool inProcess() const = 0;

    virtual int road(Road* out) = 0;
    virtual int accessibilityTrusted(bool* out) = 0;
    virtual int generation(std::uint64_t* out) = 0;
    virtual int displays(std::vector<DisplaySnapshot>* out) = 0;
    virtual int display(std::uint32_t displayId, DisplaySnapshot* out) = 0;
    virtual int edid(std::uint32_t displayId, std::vector<std::uint8_t>* out) = 0;
    virtual int serialPorts(std::vector<SerialPort>* out) = 0;
    // A top-level section of the world file (null when absent).
    virtual int section(const std::string& key, nlohmann::json* out) = 0;

    // Raw I2C for (display, 7-bit address); length at most 255.
    virtual int i2cWrite(std::uint32_t displayId, std::uint8_t address, const std::uint8_t* data,
                         std::size_t length) = 0;
    virtual int i2cRead(std::uint32_t displayId, std::uint8_t address, std::uint8_t* buffer,
                        std::size_t length, std::size_t* received) = 0;

    // Blocks until this thread holds the display's bus.
    virtual int lockBus(std::uint32_t displayId) = 0;
    // kErrBusy at once when another thread or process holds it.
    virtual int tryLockBus(std::uint32_t displayId) = 0;
    virtual int unlockBus(std::uint32_t displayId) = 0;

    virtual int setConnected(std::uint32_t displayId, bool connected) = 0;
    virtual int setMain(std::uint32_t displayId) = 0;
    virtual int setMirror(std::uint32_t displayId, std::uint32_t mirrorOf) = 0;
    virtual int setRotation(std::uint32_t displayId, int rotation) = 0;
    virtual int setBounds(std::uint32_t displayId, const Bounds& bounds) = 0;
    virtual int vcp(std::uint32_t displayId, std::uint8_t code, VcpValue* out) = 0;
    virtual int setVcp(std::uint32_t displayId, std::uint8_t code, std::uint16_t current) = 0;
    virtual int addFault(std::uint32_t displayId, const Fault& fault) = 0;
    virtual int clearFaults(std::uint32_t displayId) = 0;
    virtual int setRoad(Road road) = 0;
    virtual int setAccessibilityTrusted(bool trusted) = 0;

    // Callbacks run on a thread of the access object (daemon client) or on
    // the changing thread (in-process). Returns a token, or -1 on failure.
    virtual int subscribe(ChangeCallback callback) = 0;
    virtual void unsubscribe(int token) = 0;
};

// Makes connect() hand out this world in this process (tests). Installing
// null removes it.
void installInProcess(std::shared_ptr<World> world);

}  // namespace dmrsim
