/*
 * Keeps the simulated displays with their monitors, the settings and the serial ports, and tells
 * listeners when displays or settings change. A change follows one path: under m_mutex the method
 * checks, edits and numbers a Change with bump(), then drops the lock and calls announce(), which
 * refreshes the window server's screens before it runs the callbacks. m_mutex guards the state and
 * m_callbackMutex the listeners; announce() holds neither while callbacks run, so a callback may
 * call back into the world. Bus transfers go to a DdcResponder that is looked up under the lock
 * and used after it.
 */
#include "sim/World.h"

#include <algorithm>
#include <utility>

#include "sim/WorldFile.h"

namespace dmrsim {

std::shared_ptr<World> World::fromFile(const std::string& path, std::string* error)
{
    return WorldFile::load(path, error);
}

std::shared_ptr<World> World::fromJson(const std::string& text, std::string* error)
{
    return WorldFile::parse(text, "world", error);
}

World::World() = default;

Road World::road() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_road;
}

// Setting the value already held records nothing and calls nobody. The field comes in by reference
// so that it is first read under the lock. The change carries displayId 0, an id addDisplay()
// refuses, so it cannot be taken for a display's.
template <typename T>
void World::changeSetting(T& field, T value)
{
    std::vector<Change> changes;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (field == value)
            return;
        field = value;
        changes.push_back(bump(ChangeKind::SettingsChanged, 0));
    }
    announce(changes);
}

void World::setRoad(Road road)
{
    changeSetting(m_road, road);
}

bool World::accessibilityTrusted() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_accessibilityTrusted;
}

void World::setAccessibilityTrusted(bool trusted)
{
    changeSetting(m_accessibilityTrusted, trusted);
}

std::vector<DisplaySnapshot> World::displays() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<DisplaySnapshot> out;
    out.reserve(m_displays.size());
    for (const Entry& e : m_displays)
        out.push_back(e.display);
    return out;
}

// out may be null when the caller only wants to know whether the display exists. An unplugged
// display is still found.
int World::display(std::uint32_t displayId, DisplaySnapshot* out) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const Entry* e = find(displayId);
    if (!e)
        return kErrNoDisplay;
    if (out)
        *out = e->display;
    return kOk;
}

// The shared pointer keeps the monitor alive after the lock is gone. Plugged or not makes no
// difference here, so vcp(), setVcp() and the fault calls also reach an unplugged display, while
// i2cWrite() and i2cRead() answer kErrNoDisplay for it.
std::shared_ptr<DdcResponder> World::responder(std::uint32_t displayId) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const Entry* e = find(displayId);
    return e ? e->monitor : nullptr;
}

int World::addDisplay(const DisplaySnapshot& display, const MonitorModel& monitor)
{
    const int r = display.rotation;
    // An id of 0 is refused because mirrorOf uses 0 for a display that mirrors nothing.
    if (display.displayId == 0 || (r != 0 && r != 90 && r != 180 && r != 270) || display.mirrorOf == display.displayId)
        return kErrBadArgument;
    std::vector<Change> changes;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (find(display.displayId))
            return kErrBadArgument;
        Entry e{display, std::make_shared<DdcResponder>(monitor)};
        m_displays.push_back(std::move(e));
        // The change is numbered before the main flags are settled but announced after the lock is
        // released, so listeners find the finished state. A display added unplugged records no
        // change.
        if (display.connected)
            changes.push_back(bump(ChangeKind::Plugged, display.displayId));
        // A newcomer marked main takes the flag from the others, so two displays never hold it
        // together. electMain() takes it back if the newcomer is not plugged.
        if (display.main) {
            for (Entry& other : m_displays)
                other.display.main = other.display.displayId == display.displayId;
        }
        electMain();
    }
    announce(changes);
    return kOk;
}

int World::i2cWrite(std::uint32_t displayId, std::uint8_t address, const std::uint8_t* data, std::size_t length)
{
    std::shared_ptr<DdcResponder> monitor;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const Entry* e = find(displayId);
        if (!e || !e->display.connected)
            return kErrNoDisplay;
        monitor = e->monitor;
    }
    // The bus time is spent outside the world's lock.
    return monitor->write(address, data, length);
}

int World::i2cRead(std::uint32_t displayId, std::uint8_t address, std::uint8_t* buffer, std::size_t length,
                   std::size_t* received)
{
    // As in i2cWrite(), the transfer runs without the lock, or a slow read would hold up the rest
    // of the world, cancelWaits() included. The plug state is checked once, before the transfer
    // starts.
    std::shared_ptr<DdcResponder> monitor;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const Entry* e = find(displayId);
        if (!e || !e->display.connected)
            return kErrNoDisplay;
        monitor = e->monitor;
    }
    return monitor->read(address, buffer, length, received);
}

int World::setConnected(std::uint32_t displayId, bool connected)
{
    std::vector<Change> changes;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        Entry* e = find(displayId);
        if (!e)
            return kErrNoDisplay;
        if (e->display.connected == connected)
            return kOk;
        e->display.connected = connected;
        if (!connected) {
            // An unplugged display leaves every mirror set it was part of.
            e->display.mirrorOf = 0;
            // Displays that mirrored this one stand alone again. They get no MirrorChanged of
            // their own, so a listener has to reread the displays on Unplugged.
            for (Entry& other : m_displays) {
                if (other.display.mirrorOf == displayId)
                    other.display.mirrorOf = 0;
            }
            e->display.main = false;
        }
        changes.push_back(bump(connected ? ChangeKind::Plugged : ChangeKind::Unplugged, displayId));
        // Taken after the unplugged display has lost its flag, so 0 means the main one has just
        // gone or there was none. With 1 as main and 2 plugged, unplugging 1 gives 0 here,
        // electMain() picks 2, and the changes are Unplugged for 1 and MainChanged for 2.
        // Unplugging 2 instead gives 1 here, and Unplugged is the only change.
        const std::uint32_t before = [this] {
            for (const Entry& x : m_displays)
                if (x.display.main)
                    return x.display.displayId;
            return 0u;
        }();
        electMain();
        for (const Entry& x : m_displays) {
            if (x.display.main && x.display.displayId != before)
                changes.push_back(bump(ChangeKind::MainChanged, x.display.displayId));
        }
    }
    announce(changes);
    return kOk;
}

int World::setMain(std::uint32_t displayId)
{
    std::vector<Change> changes;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        Entry* e = find(displayId);
        if (!e || !e->display.connected)
            return kErrNoDisplay;
        if (e->display.main)
            return kOk;
        // Comparing addresses works because e points into m_displays itself, and nothing is added
        // to the list while the lock is held.
        for (Entry& other : m_displays)
            other.display.main = &other == e;
        changes.push_back(bump(ChangeKind::MainChanged, displayId));
    }
    announce(changes);
    return kOk;
}

int World::setMirror(std::uint32_t displayId, std::uint32_t mirrorOf)
{
    std::vector<Change> changes;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        Entry* e = find(displayId);
        if (!e || !e->display.connected)
            return kErrNoDisplay;
        // A mirrorOf of 0 ends mirroring and needs no source, so these checks are skipped.
        if (mirrorOf != 0) {
            const Entry* source = find(mirrorOf);
            if (!source || !source->display.connected)
                return kErrNoDisplay;
            // One level only: the source must not mirror anything itself, and
            // nothing may mirror the display that becomes a mirror.
            if (mirrorOf == displayId || source->display.mirrorOf != 0)
                return kErrBadArgument;
            // For example, while 2 mirrors 1, display 3 cannot mirror 2, which has a source
            // already, and 1 cannot mirror 3, because 2 depends on 1.
            for (const Entry& other : m_displays) {
                if (other.display.mirrorOf == displayId)
                    return kErrBadArgument;
            }
        }
        if (e->display.mirrorOf == mirrorOf)
            return kOk;
        e->display.mirrorOf = mirrorOf;
        changes.push_back(bump(ChangeKind::MirrorChanged, displayId));
    }
    announce(changes);
    return kOk;
}

int World::setRotation(std::uint32_t displayId, int rotation)
{
    if (rotation != 0 && rotation != 90 && rotation != 180 && rotation != 270)
        return kErrBadArgument;
    std::vector<Change> changes;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        Entry* e = find(displayId);
        if (!e)
            return kErrNoDisplay;
        if (e->display.rotation == rotation)
            return kOk;
        // Only a turn between landscape and portrait swaps the size: 1920 by 1080 going from 0 to
        // 90 becomes 1080 by 1920, while 0 to 180 or 90 to 270 leaves it alone. The origin stays
        // put, and the single Rotated change covers the new size too.
        const bool wasPortrait = e->display.rotation % 180 != 0;
        const bool isPortrait = rotation % 180 != 0;
        if (wasPortrait != isPortrait)
            std::swap(e->display.bounds.width, e->display.bounds.height);
        e->display.rotation = rotation;
        changes.push_back(bump(ChangeKind::Rotated, displayId));
    }
    announce(changes);
    return kOk;
}

int World::setBounds(std::uint32_t displayId, const Bounds& bounds)
{
    if (bounds.width <= 0 || bounds.height <= 0)
        return kErrBadArgument;
    std::vector<Change> changes;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        Entry* e = find(displayId);
        if (!e)
            return kErrNoDisplay;
        // The size is taken as given, whatever the rotation; a later quarter turn swaps the width
        // and height set here.
        if (e->display.bounds == bounds)
            return kOk;
        e->display.bounds = bounds;
        changes.push_back(bump(ChangeKind::BoundsChanged, displayId));
    }
    announce(changes);
    return kOk;
}

int World::vcp(std::uint32_t displayId, std::uint8_t code, VcpValue* out) const
{
    std::shared_ptr<DdcResponder> monitor = responder(displayId);
    if (!monitor)
        return kErrNoDisplay;
    // kErrBadArgument here means that the monitor gave no value for this code, not that the
    // display is unknown.
    return monitor->vcp(code, out) ? kOk : kErrBadArgument;
}

int World::setVcp(std::uint32_t displayId, std::uint8_t code, std::uint16_t current)
{
    std::shared_ptr<DdcResponder> monitor = responder(displayId);
    if (!monitor)
        return kErrNoDisplay;
    // No Change is recorded, so the generation stays as it is and listeners are not told.
    monitor->setVcp(code, current);
    return kOk;
}

int World::addFault(std::uint32_t displayId, const Fault& fault)
{
    std::shared_ptr<DdcResponder> monitor = responder(displayId);
    if (!monitor)
        return kErrNoDisplay;
    // A count of -1 is the one negative value let through. The display is looked up first, so an
    // unknown id answers kErrNoDisplay even when the count is bad as well.
    if (fault.count == 0 || fault.count < -1)
        return kErrBadArgument;
    return monitor->addFault(fault) ? kOk : kErrFull;
}

void World::cancelWaits(bool cancelled)
{
    // Taking the world's lock here works during a transfer because i2cWrite() and i2cRead() let go
    // of it before they call the monitor.
    std::lock_guard<std::mutex> lock(m_mutex);
    for (Entry& e : m_displays)
        e.monitor->cancelWaits(cancelled);
}

int World::clearFaults(std::uint32_t displayId)
{
    std::shared_ptr<DdcResponder> monitor = responder(displayId);
    if (!monitor)
        return kErrNoDisplay;
    monitor->clearFaults();
    return kOk;
}

std::uint64_t World::generation() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_generation;
}

int World::subscribe(ChangeCallback callback)
{
    std::lock_guard<std::mutex> lock(m_callbackMutex);
    const int token = m_nextToken++;
    m_callbacks.emplace(token, std::move(callback));
    return token;
}

// Does not wait for a delivery in progress: announce() works on a copy of the callbacks, so one
// removed here may still run shortly afterwards. Whatever it captured has to live that long. An
// unknown token is ignored.
void World::unsubscribe(int token)
{
    std::lock_guard<std::mutex> lock(m_callbackMutex);
    m_callbacks.erase(token);
}

std::vector<SerialPort> World::serialPorts() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_serialPorts;
}

// Replaces the whole list without recording a Change, so readers see the new ports only when they
// ask again.
void World::setSerialPorts(std::vector<SerialPort> ports)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_serialPorts = std::move(ports);
}

// Returns a copy, and a null JSON value for a key that is absent.
nlohmann::json World::section(const std::string& key) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_document.find(key);
    return it == m_document.end() ? nlohmann::json() : *it;
}

void World::setSections(nlohmann::json document)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A document that is not an object is replaced by an empty one, so section() then answers null
    // for every key.
    m_document = document.is_object() ? std::move(document) : nlohmann::json::object();
}

// The caller must hold m_mutex. The pointer leads into m_displays, so it must not be used after
// the lock is released or after a display has been added.
World::Entry* World::find(std::uint32_t displayId)
{
    for (Entry& e : m_displays)
        if (e.display.displayId == displayId)
            return &e;
    return nullptr;
}

const World::Entry* World::find(std::uint32_t displayId) const
{
    for (const Entry& e : m_displays)
        if (e.display.displayId == displayId)
            return &e;
    return nullptr;
}

// The caller must hold m_mutex, so that the numbers follow the order in which the edits were made.
// Numbering tells nobody; the Change still has to reach announce().
Change World::bump(ChangeKind kind, std::uint32_t displayId)
{
    return Change{kind, displayId, ++m_generation};
}

// Must be called without m_mutex, because syncScreens() locks it and std::mutex cannot be locked
// twice by one thread.
void World::announce(const std::vector<Change>& changes)
{
    if (changes.empty())
        return;
    // Comes before the callbacks, so a listener that asks the window server already finds the new
    // screens.
    syncScreens();
    // Copying the callbacks lets them subscribe or unsubscribe while they run, without a deadlock
    // or a broken iteration.
    std::vector<ChangeCallback> callbacks;
    {
        std::lock_guard<std::mutex> lock(m_callbackMutex);
        for (const auto& [token, cb] : m_callbacks)
            callbacks.push_back(cb);
    }
    // Listeners hear one change in full before the next begins, but the world already holds the
    // result of them all: on Unplugged, a new main display is already in place.
    for (const Change& change : changes)
        for (const ChangeCallback& cb : callbacks)
            cb(change);
}

void World::syncScreens()
{
    // The desktop shows one screen per display that is not a mirror, the
    // main one first, each less the top panel. An unplugged display keeps
    // its place with nothing visible, as a window system reports a display
    // on its way out.
    std::vector<SimScreen> screens;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const Entry& e : m_displays) {
            const DisplaySnapshot& d = e.display;
            if (d.mirrorOf != 0)
                continue;
            SimScreen screen;
            screen.displayId = d.displayId;
            screen.bounds = SimRect{double(d.bounds.x), double(d.bounds.y), double(d.bounds.width), double(d.bounds.height)};
            // y grows downwards, so the panel is cut off by moving the top down and shortening the
            // height by the same amount. max() keeps the height at 0 for a display lower than the
            // panel.
            if (d.connected)
                screen.visibleFrame = SimRect{screen.bounds.x, screen.bounds.y + kPanelHeight, screen.bounds.width,
                                              std::max(0.0, screen.bounds.height - kPanelHeight)};
            // With displays 1, 2 and 3 and 2 as main, the screens come out as 2, 1, 3.
            screens.insert(d.main ? screens.begin() : screens.end(), screen);
        }
    }
    m_windowServer->setScreens(screens);
}

// The caller must hold m_mutex and announce a new main itself, since no Change is recorded here.
// With nothing plugged, no display is left as main.
void World::electMain()
{
    // Exactly one plugged display is main whenever any is plugged: keep the
    // current one, else take the first plugged display.
    for (Entry& e : m_displays) {
        if (!e.display.connected)
            e.display.main = false;
    }
    auto main = std::find_if(m_displays.begin(), m_displays.end(), [](const Entry& e) { return e.display.main; });
    if (main != m_displays.end())
        return;
    for (Entry& e : m_displays) {
        if (e.display.connected) {
            e.display.main = true;
            return;
        }
    }
}

}  // namespace dmrsim
