// WorldAccess on a world that lives in this process (tests).
#pragma once

#include <memory>

#include "sim/BusLockTable.h"
#include "sim/World.h"
#include "sim/WorldAccess.h"

namespace dmrsim {

// Shares ownership of the world and the lock table, so both live at least as long as this object.
// Most methods write through their out pointers directly, so these must not be null unless a
// method says otherwise.
class InProcessAccess : public WorldAccess {
public:
    // Access objects of one world share its bus locks.
    InProcessAccess(std::shared_ptr<World> world, std::shared_ptr<BusLockTable> locks);

    // Fixed at true: calls go straight to the World object.
    bool inProcess() const override;
    int road(Road* out) override;
    int accessibilityTrusted(bool* out) override;
    int generation(std::uint64_t* out) override;
    int displays(std::vector<DisplaySnapshot>* out) override;
    int display(std::uint32_t displayId, DisplaySnapshot* out) override;
    int edid(std::uint32_t displayId, std::vector<std::uint8_t>* out) override;
    int serialPorts(std::vector<SerialPort>* out) override;
    int section(const std::string& key, nlohmann::json* out) override;
    // An address above 0x7F or a length above 255 gives kErrBadArgument before the world is asked.
    int i2cWrite(std::uint32_t displayId, std::uint8_t address, const std::uint8_t* data,
                 std::size_t length) override;
    // received may be null when the caller has no use for the count.
    int i2cRead(std::uint32_t displayId, std::uint8_t address, std::uint8_t* buffer, std::size_t length,
                std::size_t* received) override;
    // Pair it with unlockBus() on the same displayId.
    int lockBus(std::uint32_t displayId) override;
    int tryLockBus(std::uint32_t displayId) override;
    // kErrBadArgument when the lock table refuses the release.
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
    // The handle stored in *out is what usbControl() and the hid calls take.
    int usbOpen(std::size_t key, UsbHandleRef* out, int* status) override;
    // setup is the 8-byte USB setup packet; *status holds the outcome of the transfer.
    int usbControl(const UsbHandleRef& handle, const std::array<std::uint8_t, 8>& setup,
                   std::vector<std::uint8_t>* data, int* status) override;
    int hidSetReport(const UsbHandleRef& handle, const std::vector<std::uint8_t>& report, int* status) override;
    int hidGetReport(const UsbHandleRef& handle, std::size_t length, std::vector<std::uint8_t>* report,
                     int* status) override;
    int hidRead(const UsbHandleRef& handle, std::size_t length, std::vector<std::uint8_t>* report,
                int* status) override;
    // kErrNoDevice when the USB table does not accept the key.
    int setUsbPlugged(std::size_t key, bool plugged) override;
    int usbVolumes(std::vector<UsbVolumeRecord>* out) override;
    int usbEject(std::size_t key) override;
    int usbMemory(std::size_t key, const std::string& part, std::size_t address, std::size_t length,
                  std::vector<std::uint8_t>* out) override;
    std::shared_ptr<WindowServerAccess> windowServer() override;
    // The subscription is held by the world, and this class has no destructor that ends it, so the
    // caller must call unsubscribe().
    int subscribe(ChangeCallback callback) override;
    void unsubscribe(int token) override;

private:
    std::shared_ptr<World> m_world;
    // With separate tables, two access objects of one world could both hold the same display's
    // bus.
    std::shared_ptr<BusLockTable> m_locks;
};

}  // namespace dmrsim
