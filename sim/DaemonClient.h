// WorldAccess through the dmr-sim daemon's Unix socket. One connection
// carries the requests (one at a time); a second one, opened on the first
// subscription, carries change notices to a reader thread. Bus locks are
// flock(2) locks on files beside the socket, so they are exclusive across
// processes and a process that dies lets go of them.
#pragma once

#include <atomic>
#include <map>
#include <set>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "sim/BusLockTable.h"
#include "sim/WorldAccess.h"

namespace dmrsim {

class DaemonClient : public WorldAccess, public std::enable_shared_from_this<DaemonClient> {
public:
    // Null with a message when the daemon cannot be reached.
    static std::shared_ptr<DaemonClient> open(const std::string& socketPath, std::string* error);
    ~DaemonClient() override;

    DaemonClient(const DaemonClient&) = delete;
    DaemonClient& operator=(const DaemonClient&) = delete;

    bool inProcess() const override;
    int road(Road* out) override;
    int accessibilityTrusted(bool* out) override;
    int generation(std::uint64_t* out) override;
    int displays(std::vector<DisplaySnapshot>* out) override;
    int display(std::uint32_t displayId, DisplaySnapshot* out) override;
    int edid(std::uint32_t displayId, std::vector<std::uint8_t>* out) override;
    int serialPorts(std::vector<SerialPort>* out) override;
    int section(const std::string& key, nlohmann::json* out) override;
    int i2cWrite(std::uint32_t displayId, std::uint8_t address, const std::uint8_t* data,
                 std::size_t length) override;
    int i2cRead(std::uint32_t displayId, std::uint8_t address, std::uint8_t* buffer, std::size_t length,
                std::size_t* received) override;
    int lockBus(std::uint32_t displayId) override;
    int tryLockBus(std::uint32_t displayId) override;
    int unlockBus(std::uint32_t displayId) override;
    int setConnected(std::uint32_t displayId, bool connected) override;
    int setMain(std::uint32_t displayId) override;
    int setMirror(std::uint32_t displayId, std::uint32_t mirrorOf) override;
    int setRotation(std::uint32_t displayId, int rotation) override;
    int setBounds(std::uint32_t displayId, const Bounds& bounds) override;
    int vcp(std::uint32_t displayId, std::uint8_t code, VcpValue* out) override;
    int setVcp(std::uint32_t displayId, std::uint8_t code, std::uint16_t current) override;
    int addFault(std::uint32_t displayId, const Fault& fault) override;
    int clearFaults(std::uint32_t displayId) override;
    int setRoad(Road road) override;
    int setAccessibilityTrusted(bool trusted) override;
    int usbDevices(std::vector<UsbDeviceRecord>* out) override;
    int usbOpen(std::size_t key, UsbHandleRef* out, int* status) override;
    int usbControl(const UsbHandleRef& handle, const std::array<std::uint8_t, 8>& setup,
                   std::vector<std::uint8_t>* data, int* status) override;
    int hidSetReport(const UsbHandleRef& handle, const std::vector<std::uint8_t>& report, int* status) override;
    int hidGetReport(const UsbHandleRef& handle, std::size_t length, std::vector<std::uint8_t>* report,
                     int* status) override;
    int hidRead(const UsbHandleRef& handle, std::size_t length, std::vector<std::uint8_t>* report,
                int* status) override;
    int setUsbPlugged(std::size_t key, bool plugged) override;
    int usbVolumes(std::vector<UsbVolumeRecord>* out) override;
    int usbEject(std::size_t key) override;
    int usbMemory(std::size_t key, const std::string& part, std::size_t address, std::size_t length,
                  std::vector<std::uint8_t>* out) override;
    std::shared_ptr<WindowServerAccess> windowServer() override;
    int subscribe(ChangeCallback callback) override;
    void unsubscribe(int token) override;

private:
    class WindowOperations;

    DaemonClient(std::string socketPath, int fd);

    // Sends one request and waits for its answer; the answer's "rc" is
    // returned, or kErrIo when the connection failed (the next call then
    // connects anew).
    int call(nlohmann::json request, nlohmann::json* reply);
    // One request on the current connection (connecting when there is none).
    int exchange(const nlohmann::json& request, nlohmann::json* reply);
    // A request whose answer carries a list under `key`, decoded item by item.
    template <typename T>
    int callForList(const char* op, const char* key, std::vector<T>* out);
    int lockFile(std::uint32_t displayId, bool wait);
    int hidReport(const char* op, const UsbHandleRef& handle, std::size_t length, std::vector<std::uint8_t>* report,
                  int* status);
    // Opens the watch connection and its reader when none runs; call with
    // m_watchMutex held. False when the daemon cannot be reached.
    bool watchLocked();
    // kOk when the world has the display, asked of the daemon only once.
    int displayExists(std::uint32_t displayId);
    void watchLoop(int fd);

    std::string m_socketPath;
    std::mutex m_callMutex;
    int m_fd = -1;
    std::uint64_t m_nextId = 1;

    // flock descriptors by display, held by this process; the thread table
    // keeps the threads of this process apart and lets one re-enter.
    std::mutex m_lockMutex;
    std::map<std::uint32_t, int> m_lockFds;
    // Displays the daemon has shown: a world never drops one (an unplugged
    // display stays and answers each transfer with kErrNoDisplay), so a bus
    // lock asks for its display once, not its whole record before every
    // exchange. Guarded by m_lockMutex.
    std::set<std::uint32_t> m_knownDisplays;
    BusLockTable m_threads;

    std::mutex m_watchMutex;
    std::map<int, ChangeCallback> m_callbacks;
    std::map<int, WindowServerAccess::Listener> m_windowListeners;
    int m_nextToken = 1;
    int m_watchFd = -1;
    std::thread m_watcher;

    std::unique_ptr<WindowOperations> m_windows;
};

}  // namespace dmrsim
