/*
 * Presents the displays of a simulated world as desktop displays and registry entries. Each query
 * takes fresh snapshots from the world, drops disconnected displays and converts the rest. A
 * change notice leads to poll(): directly on the notifying thread when the world is in process,
 * otherwise through a flag that wakes a worker thread. Without a world the lists are empty and
 * rotation fails.
 */
#include "platform/display/SimDisplayServices.h"

#include "platform/display/DisplayIdentity.h"
#include "sim/SimTypes.h"
#include "sim/WorldAccess.h"

#include <algorithm>

namespace dmr {
namespace {

DisplayState stateFrom(const dmrsim::DisplaySnapshot& s)
{
    DisplayState d;
    d.id = s.displayId;
    d.connector = s.name;
    d.bounds = {s.bounds.x, s.bounds.y, s.bounds.width, s.bounds.height};
    d.rotation = s.rotation;
    d.main = s.main;
    d.mirrorOf = s.mirrorOf;
    d.edid = s.edid;
    // The mirror set flag is not filled in here, because it depends on the other displays;
    // activeDisplays() adds it.
    DisplayIdentity::fillNumbersFromEdid(d);
    return d;
}

bool readable(const dmrsim::DisplaySnapshot& s)
{
    // Only the value true marks the registry as unreadable. The key is looked up first because
    // reading a missing key of a constant JSON object is not allowed.
    return s.registry.is_object() && !(s.registry.contains("unreadable") && s.registry["unreadable"] == true);
}

std::optional<PropertyDict> framebufferInfo(const dmrsim::DisplaySnapshot& s, const DisplayState& d)
{
    if (!readable(s) || !s.registry.contains("displayInfo"))
        return std::nullopt;
    // Going through text converts the value to the ordered dictionary type.
    PropertyDict info = PropertyDict::parse(s.registry["displayInfo"].dump());
    if (!info.is_object())
        return std::nullopt;
    const PropertyDict derived = DisplayIdentity::displayInformation(d);
    // Only the EDID is filled in from the display. Names and numbers come from the world's own
    // dictionary, and an EDID given there takes precedence.
    if (derived.contains("IODisplayEDID") && !info.contains("IODisplayEDID"))
        info["IODisplayEDID"] = derived["IODisplayEDID"];
    return info;
}

std::optional<PropertyDict> serviceProperties(const dmrsim::DisplaySnapshot& s, const DisplayState& d)
{
    if (!readable(s))
        return std::nullopt;
    PropertyDict properties = PropertyDict::object();
    const PropertyDict derived = DisplayIdentity::serviceProperties(d);
    // A UUID in the world's registry, whatever its value, keeps the derived one out. The other
    // derived properties are not used here, so attributes appear only if the registry lists them.
    if (!s.registry.contains("EDID UUID") && derived.contains("EDID UUID"))
        properties["EDID UUID"] = derived["EDID UUID"];
    for (auto it = s.registry.begin(); it != s.registry.end(); ++it) {
        // These keys steer the simulation and are not properties of the service.
        if (it.key() == "displayInfo" || it.key() == "serviceClass" || it.key() == "unreadable"
            || (it.key() == "EDID UUID" && *it == ""))
            continue;
        properties[it.key()] = PropertyDict::parse(it->dump());
    }
    return properties;
}

std::string serviceClass(const dmrsim::DisplaySnapshot& s)
{
    if (s.registry.is_object() && s.registry.contains("serviceClass") && s.registry["serviceClass"].is_string())
        return s.registry["serviceClass"].get<std::string>();
    return kFirstGenDisplayClass;
}

}  // namespace

SimDisplayServices::SimDisplayServices(std::shared_ptr<dmrsim::WorldAccess> world)
    : m_world(std::move(world))
{
    // The snapshot is taken before subscribing, so the first notice already has something to
    // compare with. The worker also starts before any notice can arrive for it.
    rememberDisplays();
    if (!m_world)
        return;
    const bool inProcess = m_world->inProcess();
    if (!inProcess)
        m_worker = std::thread([this] { work(); });
    m_subscription = m_world->subscribe([this, inProcess](const dmrsim::Change&) {
        if (inProcess)
            poll();
        else
            pollLater();
    });
}

SimDisplayServices::~SimDisplayServices()
{
    // Unsubscribing comes first, so that the worker is stopped after its source of notices.
    // m_subscription must be negative when there is no world, since m_world is used unchecked.
    if (m_subscription >= 0)
        m_world->unsubscribe(m_subscription);
    {
        std::lock_guard<std::mutex> lock(m_workMutex);
        m_stop = true;
    }
    m_workCondition.notify_all();
    if (m_worker.joinable())
        m_worker.join();
}

std::vector<dmrsim::DisplaySnapshot> SimDisplayServices::snapshots() const
{
    std::vector<dmrsim::DisplaySnapshot> all;
    if (!m_world || m_world->displays(&all) != dmrsim::kOk)
        return {};
    return all;
}

std::vector<DisplayState> SimDisplayServices::activeDisplays() const
{
    std::vector<DisplayState> displays;
    for (const auto& s : snapshots()) {
        if (s.connected)
            displays.push_back(stateFrom(s));
    }
    // This needs the complete list, because a display also belongs to a mirror set when another
    // one names it as its source.
    for (DisplayState& d : displays) {
        d.inMirrorSet = d.mirrorOf != 0 || std::any_of(displays.begin(), displays.end(), [&d](const DisplayState& o) {
                            return o.mirrorOf == d.id;
                        });
    }
    // Main moves to the front, and the others keep the world's order.
    std::stable_partition(displays.begin(), displays.end(), [](const DisplayState& d) { return d.main; });
    return displays;
}

std::vector<RegistryEntry> SimDisplayServices::registryEntries() const
{
    const bool second = road() == DisplayRoad::Second;
    std::vector<RegistryEntry> entries;
    const std::vector<dmrsim::DisplaySnapshot> all = snapshots();
    for (std::size_t i = 0; i < all.size(); ++i) {
        const dmrsim::DisplaySnapshot& s = all[i];
        if (!s.connected)
            continue;
        const DisplayState d = stateFrom(s);
        RegistryEntry entry;
        // World-file order keeps a display's handle while others come and go.
        entry.handle = static_cast<std::uint32_t>(i + 1);
        entry.className = second ? serviceClass(s) : kFramebufferClass;
        entry.properties = second ? serviceProperties(s, d) : framebufferInfo(s, d);
        entries.push_back(std::move(entry));
    }
    return entries;
}

DisplayRoad SimDisplayServices::road() const
{
    dmrsim::Road road = dmrsim::Road::Sdk;
    if (m_world)
        m_world->road(&road);
    return road == dmrsim::Road::I2cService ? DisplayRoad::Second : DisplayRoad::First;
}

bool SimDisplayServices::setRotation(std::uint32_t displayId, int degrees)
{
    // Brings the angle into 0 to 359, negative ones included: -90 becomes 270 and 450 becomes 90.
    return m_world && m_world->setRotation(displayId, ((degrees % 360) + 360) % 360) == dmrsim::kOk;
}

void SimDisplayServices::pollLater()
{
    {
        std::lock_guard<std::mutex> lock(m_workMutex);
        // A flag rather than a count, so several notices before the worker wakes lead to a single
        // poll.
        m_pending = true;
    }
    m_workCondition.notify_all();
}

void SimDisplayServices::work()
{
    std::unique_lock<std::mutex> lock(m_workMutex);
    for (;;) {
        m_workCondition.wait(lock, [this] { return m_stop || m_pending; });
        if (m_stop)
            return;
        // Cleared before polling, so a notice that arrives during the poll sets it again and
        // causes another round. The mutex is released meanwhile so that pollLater() and the
        // destructor need not wait for the poll to get it.
        m_pending = false;
        lock.unlock();
        poll();
        lock.lock();
    }
}

}  // namespace dmr
