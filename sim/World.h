// The virtual world: machine settings, displays with their virtual monitors,
// USB devices, USB virtual serial ports and the raw sections other modules read.
//
// Thread-safe. Change callbacks run on the thread that made the change,
// after the world's lock has been released, so a callback may call back in.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sim/DdcResponder.h"
#include "sim/SimTypes.h"
#include "sim/WindowServer.h"
#include "sim/usb/UsbDeviceTable.h"

namespace dmrsim {

class World {
public:
    using ChangeCallback = std::function<void(const Change&)>;

    // Load a world; null with a message naming the file, the place and the
    // fault when the file cannot be read or is not a valid world.
    static std::shared_ptr<World> fromFile(const std::string& path, std::string* error);
    static std::shared_ptr<World> fromJson(const std::string& text, std::string* error);

    World();

    Road road() const;
    void setRoad(Road road);
    bool accessibilityTrusted() const;
    // The desktop side: applications, windows, screens and the pointer.
    std::shared_ptr<WindowServer> windowServer() const { return m_windowServer; }
    void setAccessibilityTrusted(bool trusted);

    // Every display, plugged or not, in world-file order.
    std::vector<DisplaySnapshot> displays() const;
    int display(std::uint32_t displayId, DisplaySnapshot* out) const;
    // The monitor behind a display (also while it is unplugged); null when
    // there is no such display.
    std::shared_ptr<DdcResponder> responder(std::uint32_t displayId) const;

    // Adds a display; kErrBadArgument for ID 0, a used ID or a bad rotation.
    int addDisplay(const DisplaySnapshot& display, const MonitorModel& monitor);

    // Raw I2C on a plugged display (kErrNoDisplay otherwise).
    int i2cWrite(std::uint32_t displayId, std::uint8_t address, const std::uint8_t* data, std::size_t length);
    int i2cRead(std::uint32_t displayId, std::uint8_t address, std::uint8_t* buffer, std::size_t length,
                std::size_t* received);

    // Reconfigurations. Each bumps the generation and tells the subscribers,
    // unless it changes nothing.
    int setConnected(std::uint32_t displayId, bool connected);
    int setMain(std::uint32_t displayId);
    int setMirror(std::uint32_t displayId, std::uint32_t mirrorOf);  // 0 ends mirroring
    int setRotation(std::uint32_t displayId, int rotation);  // 90/270 swap width and height
    int setBounds(std::uint32_t displayId, const Bounds& bounds);

    // The monitor's VCP table and faults.
    int vcp(std::uint32_t displayId, std::uint8_t code, VcpValue* out) const;
    int setVcp(std::uint32_t displayId, std::uint8_t code, std::uint16_t current);
    // kErrFull when the monitor already keeps kMaxFaults.
    int addFault(std::uint32_t displayId, const Fault& fault);
    int clearFaults(std::uint32_t displayId);

    // The height of the desktop's top panel, left out of every screen's visible frame.
    static constexpr double kPanelHeight = 25.0;

    // While cancelled, every monitor spends no bus time (a daemon on its way out).
    void cancelWaits(bool cancelled);

    std::uint64_t generation() const;
    // Returns a token for unsubscribe.
    int subscribe(ChangeCallback callback);
    void unsubscribe(int token);

    // The USB devices of the world; a device behind a bridge reaches a
    // display's monitor through the world, so it is gone while the display is.
    UsbDeviceTable& usb() { return m_usb; }

    std::vector<SerialPort> serialPorts() const;
    void setSerialPorts(std::vector<SerialPort> ports);

    // A top-level section of the world file as written (null when absent),
    // for modules that parse their own part ("usb").
    nlohmann::json section(const std::string& key) const;
    void setSections(nlohmann::json document);

private:
    struct Entry {
        DisplaySnapshot display;
        std::shared_ptr<DdcResponder> monitor;
    };

    Entry* find(std::uint32_t displayId);
    const Entry* find(std::uint32_t displayId) const;
    // Call with m_mutex held; returns the change to announce.
    Change bump(ChangeKind kind, std::uint32_t displayId);
    // Sets a world-wide setting and announces it when it changed.
    template <typename T>
    void changeSetting(T& field, T value);
    void announce(const std::vector<Change>& changes);
    // Keeps the window server's screens in step with the displays.
    void syncScreens();
    void electMain();

    mutable std::mutex m_mutex;
    Road m_road = Road::Sdk;
    bool m_accessibilityTrusted = true;
    std::shared_ptr<WindowServer> m_windowServer = std::make_shared<WindowServer>();
    std::vector<Entry> m_displays;
    std::vector<SerialPort> m_serialPorts;
    nlohmann::json m_document = nlohmann::json::object();
    std::uint64_t m_generation = 0;

    UsbDeviceTable m_usb;

    mutable std::mutex m_callbackMutex;
    std::map<int, ChangeCallback> m_callbacks;
    int m_nextToken = 1;
};

}  // namespace dmrsim
