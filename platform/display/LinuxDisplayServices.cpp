#include "platform/display/LinuxDisplayServices.h"

#include "platform/core/DrmConnectors.h"
#include "platform/display/DisplayIdentity.h"

#include <algorithm>
#include <fstream>

namespace dmr {
namespace {

// The preferred mode is the first line of the connector's "modes" file ("1920x1080").
DisplayBounds preferredSize(const std::string& root, const DrmConnector& connector)
{
    std::ifstream in(root + "/" + connector.name + "/modes");
    std::string line;
    std::getline(in, line);
    DisplayBounds bounds;
    const auto x = line.find('x');
    if (x != std::string::npos) {
        bounds.width = std::atoi(line.substr(0, x).c_str());
        bounds.height = std::atoi(line.substr(x + 1).c_str());
    }
    return bounds;
}

// Main display first, then the others by display ID, as the active list is ordered.
void orderActiveList(std::vector<DisplayState>& displays)
{
    std::stable_sort(displays.begin(), displays.end(), [](const DisplayState& a, const DisplayState& b) {
        if (a.main != b.main)
            return a.main;
        return a.id < b.id;
    });
}

}  // namespace

LinuxDisplayServices::LinuxDisplayServices(std::string drmRoot, std::chrono::milliseconds pollInterval,
                                           bool useXRandr)
    : m_drmRoot(std::move(drmRoot))
{
    if (useXRandr)
        m_xrandr = std::make_unique<XRandrOutputs>();
    rememberDisplays();
    if (pollInterval.count() > 0)
        m_watcher = std::thread([this, pollInterval] { watch(pollInterval); });
}

LinuxDisplayServices::~LinuxDisplayServices()
{
    {
        std::lock_guard<std::mutex> lock(m_stopMutex);
        m_stop = true;
    }
    m_stopCondition.notify_all();
    if (m_watcher.joinable())
        m_watcher.join();
}

std::vector<DisplayState> LinuxDisplayServices::activeDisplays() const
{
    std::vector<DisplayState> displays;
    if (m_xrandr) {
        auto outputs = m_xrandr->outputs();
        if (outputs && !outputs->empty())
            displays = fromXRandr(*outputs);
    }
    if (displays.empty())
        displays = fromDrmOnly();
    for (DisplayState& d : displays)
        DisplayIdentity::fillNumbersFromEdid(d);
    orderActiveList(displays);
    return displays;
}

std::vector<DisplayState> LinuxDisplayServices::fromXRandr(const std::vector<XRandrOutput>& outputs) const
{
    const std::vector<DrmConnector> connectors = DrmConnectors::connected(m_drmRoot);
    std::vector<DisplayState> displays;
    for (const XRandrOutput& out : outputs) {
        // X names outputs its own way (HDMI-1 for DRM's HDMI-A-1): the EDID ties them.
        auto drm = std::find_if(connectors.begin(), connectors.end(), [&out](const DrmConnector& c) {
            return !out.edid.empty() ? c.edid == out.edid : c.connectorName == out.name;
        });
        DisplayState d;
        d.id = drm != connectors.end() ? drm->connectorId : out.output;
        d.connector = out.name;
        d.bounds = out.bounds;
        d.rotation = out.rotation;
        d.main = out.primary;
        d.edid = drm != connectors.end() && !drm->edid.empty() ? drm->edid : out.edid;
        displays.push_back(std::move(d));
    }
    if (std::none_of(displays.begin(), displays.end(), [](const DisplayState& d) { return d.main; })) {
        auto origin = std::find_if(displays.begin(), displays.end(),
                                   [](const DisplayState& d) { return d.bounds.x == 0 && d.bounds.y == 0; });
        (origin != displays.end() ? *origin : displays.front()).main = true;
    }
    // Outputs that show the same area mirror each other; the main one (or the
    // first) is the source of its set.
    for (DisplayState& d : displays) {
        for (const DisplayState& other : displays) {
            if (&other == &d || other.bounds != d.bounds)
                continue;
            d.inMirrorSet = true;
        }
    }
    for (DisplayState& d : displays) {
        if (!d.inMirrorSet || d.main)
            continue;
        for (const DisplayState& other : displays) {
            if (&other != &d && other.bounds == d.bounds && (other.main || &other < &d)) {
                d.mirrorOf = other.id;
                break;
            }
        }
    }
    return displays;
}

std::vector<DisplayState> LinuxDisplayServices::fromDrmOnly() const
{
    std::vector<DisplayState> displays;
    std::int32_t x = 0;
    for (const DrmConnector& c : DrmConnectors::connected(m_drmRoot)) {
        DisplayState d;
        d.id = c.connectorId;
        d.connector = c.connectorName;
        d.bounds = preferredSize(m_drmRoot, c);
        d.bounds.x = x;
        x += d.bounds.width;
        d.main = displays.empty();
        d.edid = c.edid;
        displays.push_back(std::move(d));
    }
    return displays;
}

std::vector<RegistryEntry> LinuxDisplayServices::registryEntries() const
{
    std::vector<RegistryEntry> entries;
    for (const DisplayState& d : activeDisplays())
        entries.push_back({d.id, kFramebufferClass, DisplayIdentity::displayInformation(d)});
    return entries;
}

DisplayRoad LinuxDisplayServices::road() const
{
    return DisplayRoad::First;
}

bool LinuxDisplayServices::setRotation(std::uint32_t displayId, int degrees)
{
    if (!m_xrandr)
        return false;
    auto outputs = m_xrandr->outputs();
    if (!outputs)
        return false;
    const std::vector<DisplayState> displays = fromXRandr(*outputs);
    for (std::size_t i = 0; i < displays.size(); ++i) {
        if (displays[i].id == displayId)
            return m_xrandr->setRotation((*outputs)[i].output, degrees);
    }
    return false;
}

void LinuxDisplayServices::watch(std::chrono::milliseconds interval)
{
    std::unique_lock<std::mutex> lock(m_stopMutex);
    while (!m_stopCondition.wait_for(lock, interval, [this] { return m_stop; })) {
        lock.unlock();
        poll();
        lock.lock();
    }
}

}  // namespace dmr
