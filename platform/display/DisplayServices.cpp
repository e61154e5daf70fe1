/*
 * Holds what the display backends share: lookups over the active list, change detection and the
 * process-wide instance. A backend supplies activeDisplays() and records a first snapshot; each
 * later poll() compares a fresh list with that snapshot, replaces it and passes the differences to
 * the registered callbacks. The snapshot and the callback table have separate mutexes, and neither
 * is held while a callback runs.
 */
#include "platform/display/DisplayServices.h"

#include "platform/core/Backend.h"
#include "platform/core/DrmConnectors.h"
#include "platform/display/DisplayChangeDetector.h"
#include "platform/display/LinuxDisplayServices.h"
#include "platform/display/SimDisplayServices.h"
#include "sim/WorldAccess.h"

#include <algorithm>
#include <chrono>

namespace dmr {
namespace {

std::mutex g_instanceMutex;
std::shared_ptr<DisplayServices> g_instance;

// How often the Linux backend looks for changes; XRandR and DRM offer events,
// but one look a second costs little and also catches changes without X.
constexpr std::chrono::milliseconds kLinuxPollInterval(1000);

std::shared_ptr<DisplayServices> makeDefault()
{
    if (Backend::isSim())
        return std::make_shared<SimDisplayServices>(dmrsim::WorldAccess::connectOrReport("displays"));
    return std::make_shared<LinuxDisplayServices>(DrmConnectors::defaultRoot(), kLinuxPollInterval);
}

}  // namespace

DisplayServices::~DisplayServices() = default;

std::uint32_t DisplayServices::mainDisplay() const
{
    const std::vector<DisplayState> displays = activeDisplays();
    auto it = std::find_if(displays.begin(), displays.end(), [](const DisplayState& d) { return d.main; });
    return it == displays.end() ? 0 : it->id;
}

std::optional<DisplayState> DisplayServices::display(std::uint32_t displayId) const
{
    for (DisplayState& d : activeDisplays()) {
        if (d.id == displayId)
            return std::move(d);
    }
    return std::nullopt;
}

bool DisplayServices::isInMirrorSet(std::uint32_t displayId) const
{
    const auto d = display(displayId);
    return d && d->inMirrorSet;
}

int DisplayServices::addReconfigurationCallback(ReconfigurationCallback callback)
{
    std::lock_guard<std::mutex> lock(m_callbackMutex);
    // Tokens count up from 1 and are not reused, so removing one twice cannot hit a later
    // callback.
    const int token = m_nextToken++;
    m_callbacks.emplace(token, std::move(callback));
    return token;
}

void DisplayServices::removeReconfigurationCallback(int token)
{
    std::lock_guard<std::mutex> lock(m_callbackMutex);
    m_callbacks.erase(token);
}

void DisplayServices::rememberDisplays()
{
    // This calls a pure virtual method, so it must run from the backend's constructor, once the
    // members that activeDisplays() reads are set, and not from the base constructor.
    std::lock_guard<std::mutex> lock(m_pollMutex);
    m_last = activeDisplays();
}

void DisplayServices::poll()
{
    std::vector<DisplayChangeDetector::Change> changes;
    {
        // Reading, comparing and replacing the snapshot form one step, so two threads polling at
        // once do not both report the same change. The lock ends before the callbacks, which may
        // therefore call poll() themselves.
        std::lock_guard<std::mutex> lock(m_pollMutex);
        std::vector<DisplayState> now = activeDisplays();
        changes = DisplayChangeDetector::compare(m_last, now);
        m_last = std::move(now);
    }
    for (const auto& change : changes)
        notifyReconfiguration(change.displayId, change.flags);
}

void DisplayServices::notifyReconfiguration(std::uint32_t displayId, std::uint32_t flags)
{
    // Callbacks run from a copy, so they may add or remove callbacks without deadlock. One removed
    // by another thread meanwhile can still be called once more.
    std::vector<ReconfigurationCallback> callbacks;
    {
        std::lock_guard<std::mutex> lock(m_callbackMutex);
        for (const auto& entry : m_callbacks)
            callbacks.push_back(entry.second);
    }
    for (const auto& callback : callbacks)
        callback(displayId, flags);
}

DisplayServices& DisplayServices::instance()
{
    // The lock stays held while the default backend is built, so its constructor must not call
    // instance().
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    if (!g_instance)
        g_instance = makeDefault();
    return *g_instance;
}

void DisplayServices::setInstance(std::shared_ptr<DisplayServices> services)
{
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    g_instance = std::move(services);
}

}  // namespace dmr
