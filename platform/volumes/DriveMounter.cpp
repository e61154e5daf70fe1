/*
 * Remembers which nodes udisks2 mounted, so that each is mounted once per stay; m_mutex guards
 * that set alone and is released while udisks2 works.
 */
#include "platform/volumes/DriveMounter.h"

#include <iterator>

namespace dmr {

void DriveMounter::keepOnly(const std::set<std::string>& present)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // erase returns the following iterator, so the walk goes on past a removed node.
    for (auto it = m_mounted.begin(); it != m_mounted.end();)
        it = present.count(*it) ? std::next(it) : m_mounted.erase(it);
}

bool DriveMounter::eject(const std::string& node, bool stillItsMount, std::string* error)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_mounted.erase(node);
    }
    // When refused, the && stops before udisks2 and error stays as the caller set it.
    return stillItsMount && m_udisks.unmountAndPowerOff(node, error);
}

std::string DriveMounter::mount(const std::string& node, std::string* error)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_mounted.count(node))
            return std::string();
    }
    const std::string mountPoint = m_udisks.mount(node, error);
    if (!mountPoint.empty()) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_mounted.insert(node);
    }
    return mountPoint;
}

}  // namespace dmr
