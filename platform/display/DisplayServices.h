#pragma once

#include "platform/display/DisplayTypes.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace dmr {

// The desktop's displays: the active list, the main display, mirror sets,
// bounds, rotation, EDID, the registry entries that carry each display's
// identity, and a reconfiguration callback. Plain C++ so that the SDK library
// can ask it for the active and the main display.
class DisplayServices {
public:
    using ReconfigurationCallback = std::function<void(std::uint32_t displayId, std::uint32_t flags)>;

    virtual ~DisplayServices();

    virtual std::vector<DisplayState> activeDisplays() const = 0;
    virtual std::vector<RegistryEntry> registryEntries() const = 0;
    virtual DisplayRoad road() const = 0;
    // Turns the display; false when the display is unknown or cannot turn.
    virtual bool setRotation(std::uint32_t displayId, int degrees) = 0;

    // The main display's ID, 0 when no display is active.
    std::uint32_t mainDisplay() const;
    std::optional<DisplayState> display(std::uint32_t displayId) const;
    bool isInMirrorSet(std::uint32_t displayId) const;

    // Callbacks run on the thread that noticed the change (a watcher thread or
    // the caller of a virtual-world change); receivers hand the work on.
    int addReconfigurationCallback(ReconfigurationCallback callback);
    void removeReconfigurationCallback(int token);

    // Compares the displays with the last look and reports what changed.
    void poll();

    // The backend that DISMORA_BACKEND selects, made on first use.
    static DisplayServices& instance();
    // Tests and the virtual world put a backend in place; nullptr restores the default.
    static void setInstance(std::shared_ptr<DisplayServices> services);

protected:
    // The backend's constructor takes the first look here.
    void rememberDisplays();
    void notifyReconfiguration(std::uint32_t displayId, std::uint32_t flags);

private:
    std::mutex m_pollMutex;
    std::vector<DisplayState> m_last;
    std::mutex m_callbackMutex;
    std::map<int, ReconfigurationCallback> m_callbacks;
    int m_nextToken = 1;
};

}  // namespace dmr
