/*
 * Keeps a list of Display objects in step with what the backend enumerates and remembers the
 * active one by ID. Initialize() makes the backend and the first list, EnumerateDisplayDevices()
 * refreshes it, and lookups answer from the list as it last stood. A manager's m_mutex guards its
 * own state, while the registry mutex guards the shared pointer and the reference counts of
 * managers. Where both are needed, the registry mutex is taken first.
 */
#include "DisplayManager.h"

#include <algorithm>

#include "BackendFactory.h"
#include "CopyText.h"

namespace Corbisel {
namespace {

// The shared manager and the lock that guards it and every manager's count:
// a last Release and a new QueryInterface(0) must not cross.
std::mutex& registryMutex()
{
    static std::mutex mutex;
    return mutex;
}

DisplayManager*& sharedManager()
{
    static DisplayManager* manager = nullptr;
    return manager;
}

}  // namespace

DisplayManager* DisplayManager::acquireShared()
{
    std::lock_guard<std::mutex> guard(registryMutex());
    DisplayManager*& shared = sharedManager();
    // The count is raised directly because AddRef() would lock the registry mutex a second time,
    // which std::mutex does not allow.
    if (shared)
        ++shared->m_refs;
    else
        shared = new DisplayManager(&BackendFactory::create);
    return shared;
}

int DisplayManager::activeDisplayOfShared(IDisplay** out)
{
    // Held to the end, so the shared manager cannot be deleted while its active display is being
    // looked up.
    std::lock_guard<std::mutex> guard(registryMutex());
    DisplayManager* shared = sharedManager();
    if (!shared)
        return kErrNotInitialized;
    std::lock_guard<std::mutex> managerGuard(shared->m_mutex);
    if (!shared->m_initialized)
        return kErrNotInitialized;
    Display* display = shared->active();
    if (!display)
        return kErrNoDisplay;
    // Taken while m_mutex is held, so a refresh on another thread cannot free the display before
    // the caller owns a reference.
    display->AddRef();
    *out = display;
    return kResultOk;
}

int DisplayManager::activeDisplayInfoOfShared(IDisplayInfo** out)
{
    IDisplay* display = nullptr;
    const int rc = activeDisplayOfShared(&display);
    if (rc != kResultOk)
        return rc;
    IDisplayInfo* info = display->GetDisplayInfo();
    // Must come before the display's Release(): that may destroy the display, which then gives up
    // its own reference to the information.
    info->AddRef();
    display->Release();
    *out = info;
    return kResultOk;
}

DisplayManager* DisplayManager::create(BackendMaker factory)
{
    return new DisplayManager(std::move(factory));
}

DisplayManager::DisplayManager(BackendMaker factory)
    : m_factory(std::move(factory))
{
}

DisplayManager::~DisplayManager()
{
    dropDisplays();
}

unsigned DisplayManager::AddRef()
{
    std::lock_guard<std::mutex> guard(registryMutex());
    return ++m_refs;
}

unsigned DisplayManager::Release()
{
    std::lock_guard<std::mutex> guard(registryMutex());
    const unsigned left = --m_refs;
    if (left == 0) {
        // A private manager does not match here, so its end leaves the shared pointer alone.
        if (sharedManager() == this)
            sharedManager() = nullptr;
        // The guard holds the registry's mutex, not a member, so it can still unlock after this.
        delete this;
    }
    return left;
}

void DisplayManager::dropDisplays()
{
    for (Display* display : m_displays)
        display->Release();
    m_displays.clear();
    // A separate flag says that nothing is active, which leaves every ID value, 0 included, free
    // for a real display.
    m_hasActive = false;
}

Display* DisplayManager::find(unsigned displayId) const
{
    for (Display* display : m_displays) {
        if (display->id() == displayId)
            return display;
    }
    return nullptr;
}

Display* DisplayManager::active() const
{
    return m_hasActive ? find(m_activeId) : nullptr;
}

// Rebuilds the list in the backend's order. With displays 1 and 2 listed and records 2 and 3
// found, an unchanged 2 keeps its object, 3 gets a new one and 1 is released. A failed enumeration
// returns before the list is touched.
int DisplayManager::refresh()
{
    std::vector<DisplayRecord> records;
    try {
        const int rc = m_backend->enumerate(m_usbMode, &records);
        if (rc != kResultOk)
            return rc;
    } catch (...) {
        // Nothing a backend throws may reach the caller.
        return kErrBackendUnavailable;
    }
    std::vector<Display*> next;
    for (const DisplayRecord& record : records) {
        // The first record with an ID wins, so IDs stay unique in the list and find() has one
        // answer.
        const bool duplicate = std::any_of(next.begin(), next.end(), [&](Display* d) { return d->id() == record.id; });
        if (duplicate)
            continue;
        // Objects that callers may still hold keep serving as long as the
        // display is the same monitor.
        auto kept = std::find_if(m_displays.begin(), m_displays.end(), [&](Display* d) { return d->sameAs(record); });
        if (kept != m_displays.end()) {
            next.push_back(*kept);
            // The list's reference moves along with the pointer, so no count changes; whatever is
            // left in m_displays afterwards has gone or changed.
            m_displays.erase(kept);
        } else {
            next.push_back(Display::create(record));
        }
    }
    for (Display* gone : m_displays)
        gone->Release();
    m_displays = std::move(next);
    // The choice follows the ID, not the object: another monitor under the same ID gets a new
    // Display and stays active.
    if (m_hasActive && !find(m_activeId))
        m_hasActive = false;
    return kResultOk;
}

int DisplayManager::Initialize(unsigned displayId, bool usbMode)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    if (!m_backend) {
        int rc = kErrBackendUnavailable;
        try {
            rc = m_factory(&m_backend);
        } catch (...) {
            rc = kErrBackendUnavailable;
        }
        if (rc != kResultOk) {
            // The maker may have filled the pointer before failing; clearing it makes the next
            // Initialize() call the maker again.
            m_backend.reset();
            return rc;
        }
    }
    // USB mode numbers displays by port, so objects from the other mode must not be matched
    // against the new records.
    if (m_usbMode != usbMode)
        dropDisplays();
    m_usbMode = usbMode;
    const int rc = refresh();
    if (rc != kResultOk) {
        dropDisplays();
        m_initialized = false;
        return rc;
    }
    m_initialized = true;
    m_activeId = displayId;
    // An absent ID is no error: Initialize() succeeds without an active display, and
    // SetActiveDisplay() can choose one later.
    m_hasActive = find(displayId) != nullptr;
    return kResultOk;
}

int DisplayManager::EnumerateDisplayDevices(unsigned* count)
{
    if (!count)
        return kErrInvalidArgument;
    std::lock_guard<std::mutex> guard(m_mutex);
    if (!m_initialized)
        return kErrNotInitialized;
    // On failure the previous list stays in use and *count is not written.
    const int rc = refresh();
    if (rc != kResultOk)
        return rc;
    *count = static_cast<unsigned>(m_displays.size());
    return kResultOk;
}

int DisplayManager::GetAdapterID(int* id)
{
    if (!id)
        return kErrInvalidArgument;
    std::lock_guard<std::mutex> guard(m_mutex);
    if (!m_initialized)
        return kErrNotInitialized;
    Display* display = active();
    if (!display)
        return kErrNoDisplay;
    return display->GetDisplayInfo()->GetAdapterID(id);
}

int DisplayManager::GetDisplayIDs(unsigned* ids, unsigned capacity, unsigned* count)
{
    if (!count || (capacity > 0 && !ids))
        return kErrInvalidArgument;
    std::lock_guard<std::mutex> guard(m_mutex);
    if (!m_initialized)
        return kErrNotInitialized;
    // With three displays and room for two, two IDs are written, *count becomes 3 and the result
    // is kErrBufferTooSmall. Capacity 0 with null ids just asks for the count.
    const std::size_t n = std::min<std::size_t>(capacity, m_displays.size());
    for (std::size_t i = 0; i < n; ++i)
        ids[i] = m_displays[i]->id();
    *count = static_cast<unsigned>(m_displays.size());
    return n < m_displays.size() ? kErrBufferTooSmall : kResultOk;
}

int DisplayManager::GetBackendName(char* buffer, unsigned size)
{
    if (!buffer || size == 0)
        return kErrInvalidArgument;
    std::lock_guard<std::mutex> guard(m_mutex);
    // Depends on the backend, not on m_initialized, so the name is still available when
    // Initialize() failed at the enumeration.
    if (!m_backend)
        return kErrNotInitialized;
    return copyText(m_backend->name(), buffer, size);
}

// Adds no reference: the pointer rests on the list's own and needs an AddRef() to outlast a
// refresh that drops the display.
IDisplay* DisplayManager::GetDisplay(unsigned displayId)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return find(displayId);
}

IDisplay* DisplayManager::GetDisplayByIndex(unsigned index)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return index < m_displays.size() ? m_displays[index] : nullptr;
}

int DisplayManager::SetActiveDisplay(unsigned displayId)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    if (!m_initialized)
        return kErrNotInitialized;
    if (!find(displayId))
        return kErrNoDisplay;
    m_activeId = displayId;
    m_hasActive = true;
    return kResultOk;
}

IDisplay* DisplayManager::GetActiveDisplay()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    Display* display = active();
    // Unlike GetDisplay(), this gives the caller a reference to release.
    if (display)
        display->AddRef();
    return display;
}

bool DisplayManager::IsUSBMode()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_initialized && m_usbMode;
}

int DisplayManager::UnInitialize()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    if (!m_initialized)
        return kErrNotInitialized;
    dropDisplays();
    m_initialized = false;
    m_usbMode = false;
    // Displays that callers still hold share ownership of their channels, so these outlive the
    // backend.
    m_backend.reset();
    return kResultOk;
}

}  // namespace Corbisel
