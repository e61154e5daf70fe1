/*
 * Builds the active display list from XRandR outputs matched to DRM connectors, or from the
 * connectors alone when X gives no outputs. Identity numbers and the final order are added
 * afterwards in the same way for both sources. An optional watcher thread calls poll() at a fixed
 * interval until the destructor stops it. Registry entries are derived from the same list, while
 * rotation goes back to the X output behind a display ID.
 */
#include "platform/display/LinuxDisplayServices.h"

#include "platform/core/DrmConnectors.h"
#include "platform/display/DisplayIdentity.h"
#include "util/InFile.h"

#include <algorithm>

namespace dmr {
namespace {

// The preferred mode is the first line of the connector's "modes" file ("1920x1080").
DisplayBounds preferredSize(const std::string& root, const DrmConnector& connector)
{
    dmr::InFile in(root + "/" + connector.name + "/modes");
    std::string line;
    std::getline(in, line);
    DisplayBounds bounds;
    const auto x = line.find('x');
    if (x != std::string::npos) {
        // Parsing stops at the first character that is not a digit, so a suffix after the height
        // does no harm. A line without an "x" leaves the size at 0 by 0.
        bounds.width = std::atoi(line.substr(0, x).c_str());
        bounds.height = std::atoi(line.substr(x + 1).c_str());
    }
    return bounds;
}

// Main display first, then the others by display ID, as the active list is ordered.
void orderActiveList(std::vector<DisplayState>& displays)
{
    std::stable_sort(displays.begin(), displays.end(), [](const DisplayState& a, const DisplayState& b) {
        // When just one of the two is main, it sorts first whatever its ID: 40 (main), 31 and 35
        // stay in that order.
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
    // The first snapshot needs m_xrandr in place and must precede the watcher; otherwise the first
    // poll would report the displays already there as added.
    rememberDisplays();
    if (pollInterval.count() > 0)
        m_watcher = std::thread([this, pollInterval] { watch(pollInterval); });
}

LinuxDisplayServices::~LinuxDisplayServices()
{
    {
        // Setting the flag under the mutex keeps the watcher from missing it between its check and
        // its wait. The join has to happen here, while the members and overrides that the watcher
        // uses still exist.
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
            displays = mergeOutputs(*outputs, DrmConnectors::connected(m_drmRoot));
    }
    // This covers a missing X connection, a failed query and an empty output list alike.
    if (displays.empty())
        displays = fromDrmOnly();
    // Neither source fills in the numbers, so they are decoded here, once the EDID of each display
    // is settled.
    for (DisplayState& d : displays)
        DisplayIdentity::fillNumbersFromEdid(d);
    orderActiveList(displays);
    return displays;
}

std::vector<DisplayState> LinuxDisplayServices::mergeOutputs(const std::vector<XRandrOutput>& outputs,
                                                             const std::vector<DrmConnector>& connectors)
{
    std::vector<DisplayState> displays;
    std::vector<bool> used(connectors.size(), false);
    for (const XRandrOutput& out : outputs) {
        // Two monitors of one model may carry one EDID: the name breaks the
        // tie, and no connector serves two outputs.
        const auto rank = [&out](const DrmConnector& c) {
            const bool sameEdid = !out.edid.empty() && c.edid == out.edid;
            const bool sameName = c.connectorName == out.name;
            // EDID and name together rank 3, EDID alone 2, and name alone 1, but only if the
            // output has no EDID. A differing EDID gives 0 even when the names agree. With one
            // EDID on both DP-1 and DP-2, output DP-2 ranks them 2 and 3 and takes its own
            // connector.
            return sameEdid ? (sameName ? 3 : 2) : (sameName && out.edid.empty() ? 1 : 0);
        };
        auto drm = connectors.end();
        // Only a strictly higher rank replaces the current choice, so the earlier connector wins
        // among equals.
        for (auto it = connectors.begin(); it != connectors.end(); ++it) {
            if (!used[static_cast<std::size_t>(it - connectors.begin())] && rank(*it) > 0
                && (drm == connectors.end() || rank(*it) > rank(*drm)))
                drm = it;
        }
        const bool tied = drm != connectors.end();
        if (tied)
            used[static_cast<std::size_t>(drm - connectors.begin())] = true;
        DisplayState d;
        // An output without a matching connector still gets an ID, namely X's own number for it.
        d.id = tied ? drm->connectorId : out.output;
        d.connector = out.name;
        d.bounds = out.bounds;
        d.rotation = out.rotation;
        d.main = out.primary;
        d.edid = tied && !drm->edid.empty() ? drm->edid : out.edid;
        displays.push_back(std::move(d));
    }
    // With no primary output, the display at the origin becomes main, or else the first. This has
    // to precede the mirror search, which prefers the main display as source.
    if (!displays.empty() && std::none_of(displays.begin(), displays.end(), [](const DisplayState& d) { return d.main; })) {
        auto origin = std::find_if(displays.begin(), displays.end(),
                                   [](const DisplayState& d) { return d.bounds.x == 0 && d.bounds.y == 0; });
        (origin != displays.end() ? *origin : displays.front()).main = true;
    }
    // Outputs that show the same area form a mirror set; its main display, or
    // else its first, is the source the others mirror.
    for (std::size_t i = 0; i < displays.size(); ++i) {
        DisplayState& d = displays[i];
        std::size_t source = i;
        bool sourceFound = false;
        for (std::size_t k = 0; k < displays.size(); ++k) {
            if (displays[k].bounds != d.bounds)
                continue;
            if (k != i)
                d.inMirrorSet = true;
            // The first display with these bounds becomes the source, and a later one replaces it
            // only by being main. If displays 0 and 1 share an area and 1 is main, 0 mirrors 1
            // while 1 keeps mirrorOf at 0.
            if (!sourceFound || (displays[k].main && !displays[source].main))
                source = k;
            sourceFound = true;
        }
        if (d.inMirrorSet && source != i)
            d.mirrorOf = displays[source].id;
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
        // Each display starts where the previous one ends: widths of 1920 and 2560 put the first
        // three at x 0, 1920 and 4480.
        d.bounds.x = x;
        x += d.bounds.width;
        // The list is still empty only for the first connector, which makes that one main.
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
    // mergeOutputs returns one display per output in the same order, so index i fits both lists.
    // The list from activeDisplays() is sorted and could not be used this way.
    const std::vector<DisplayState> displays = mergeOutputs(*outputs, DrmConnectors::connected(m_drmRoot));
    for (std::size_t i = 0; i < displays.size(); ++i) {
        if (displays[i].id == displayId)
            return m_xrandr->setRotation((*outputs)[i].output, degrees);
    }
    return false;
}

void LinuxDisplayServices::watch(std::chrono::milliseconds interval)
{
    std::unique_lock<std::mutex> lock(m_stopMutex);
    // The wait ends early with true once m_stop is set, and returns false after a quiet interval.
    // The mutex is released during poll(), so the destructor can set the flag meanwhile and then
    // waits only for that poll to end.
    while (!m_stopCondition.wait_for(lock, interval, [this] { return m_stop; })) {
        lock.unlock();
        poll();
        lock.lock();
    }
}

}  // namespace dmr
