/*
 * Erases a waiting write with the same name and code before appending the new one; take() empties
 * the list, so the next add() returns true again.
 */
#include "DMRMultiMonitor/agent/PendingWrites.h"

#include "DMRMultiMonitor/agent/MonitorIdFilter.h"

#include <algorithm>
#include <utility>

bool PendingWrites::add(const QString& name, const QVariantMap& userInfo)
{
    // Read before the erase: replacing the only waiting write empties the list briefly, yet its
    // run was already asked for.
    const bool wasEmpty = m_writes.empty();
    const std::int64_t code = MonitorIdFilter::integerValue(userInfo.value(QStringLiteral("Command")));
    m_writes.erase(std::remove_if(m_writes.begin(), m_writes.end(),
                                  [&](const Write& w) { return w.code == code && w.name == name; }),
                   m_writes.end());
    m_writes.push_back({name, code, userInfo});
    return wasEmpty;
}

std::vector<PendingWrites::Write> PendingWrites::take()
{
    return std::exchange(m_writes, {});
}
