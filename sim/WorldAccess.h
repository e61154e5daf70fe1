// How every part of the suite reaches the virtual world: in-process when a
// test has installed a world, else through the dmr-sim daemon's socket.
//
// Bus locks are exclusive across threads and processes and re-entrant on
// the thread that holds them. A process that dies lets go of its locks.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/SimTypes.h"
#include "sim/WindowServerAccess.h"
#include "sim/usb/UsbDeviceTable.h"

namespace dmrsim {

class World;

class WorldAccess {
public:
    using ChangeCallback = std::function<void(const Change&)>;

    virtual ~WorldAccess() = default;

    // The installed in-process world, else a client of the daemon at
    // socketPath(); null with a message when neither is there.
    static std::shared_ptr<WorldAccess> connect(std::string* error);
    // connect() for a part of the suite that runs on the virtual backend:
    // when no world is reachable, one line on standard error says what goes
    // without it and how to start a world, and the result is null.
    static std::shared_ptr<WorldAccess> connectOrReport(const char* what);
    // Why the virtual backend found no world at socketPath, and how to start one.
    static std::string missingWorld(const std::string& socketPath, const std::string& reason);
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

    // USB devices. The result is the world's code (kOk when the request
    // reached the device); *status is then the device's own UsbStatus.
    virtual int usbDevices(std::vector<UsbDeviceRecord>* out) = 0;
    virtual int usbOpen(std::size_t key, UsbHandleRef* out, int* status) = 0;
    // `data` holds the setup packet's length in bytes: sent for an OUT
    // request, the reply of an IN one.
    virtual int usbControl(const UsbHandleRef& handle, const std::array<std::uint8_t, 8>& setup,
                           std::vector<std::uint8_t>* data, int* status) = 0;
    virtual int hidSetReport(const UsbHandleRef& handle, const std::vector<std::uint8_t>& report, int* status) = 0;
    virtual int hidGetReport(const UsbHandleRef& handle, std::size_t length, std::vector<std::uint8_t>* report,
                             int* status) = 0;
    // A report of the interrupt-in pipe; empty when the device had none.
    virtual int hidRead(const UsbHandleRef& handle, std::size_t length, std::vector<std::uint8_t>* report,
                        int* status) = 0;
    // kErrNoDevice for a key the world never had.
    virtual int setUsbPlugged(std::size_t key, bool plugged) = 0;
    // What a device keeps in one of its memories ("flash", "scaler"), for
    // tests; kErrBadArgument when it keeps no such memory or range.
    virtual int usbMemory(std::size_t key, const std::string& part, std::size_t address, std::size_t length,
                          std::vector<std::uint8_t>* out) = 0;
    // The world's drives on the bus now, with their mount points and free space.
    virtual int usbVolumes(std::vector<UsbVolumeRecord>* out) = 0;
    // The host ejects a drive; kErrNoDevice when the key is no drive on the bus.
    virtual int usbEject(std::size_t key) = 0;

    // The world's window server. The result keeps what it needs alive; its
    // listeners run on a thread of the access object (daemon client) or on
    // the changing thread (in-process).
    virtual std::shared_ptr<WindowServerAccess> windowServer() = 0;

    // Callbacks run on a thread of the access object (daemon client) or on
    // the changing thread (in-process). Returns a token, or -1 on failure.
    virtual int subscribe(ChangeCallback callback) = 0;
    virtual void unsubscribe(int token) = 0;
};

// Makes connect() hand out this world in this process (tests). Installing
// null removes it.
void installInProcess(std::shared_ptr<World> world);
// The world installed in this process, or null.
std::shared_ptr<World> installedWorld();

}  // namespace dmrsim
