/*
 * Keeps a small table of layout texts keyed by display ID, filled from two sides: answers arriving
 * over the distributed centre and direct calls to record. Call reset before ask, because reset
 * installs the listener that receives the answers.
 */
#include "Dismora/settings_ui/LayoutMirror.h"

#include "platform/notify/DistributedNotificationCenter.h"

LayoutMirror::LayoutMirror(Post post, QObject* parent)
    : QObject(parent)
    , m_post(std::move(post))
{
}

void LayoutMirror::reset()
{
    auto center = dmr::DistributedNotificationCenter::defaultCenter();
    // Dropping the old observer first keeps a second reset from handling each answer twice.
    center->removeObservers(this);
    center->observe(QStringLiteral("SendScreenSplitModeOfMonitor"), this,
                    [this](const QString&, const QString&, const QVariantMap& reply) { onAnswer(reply); });
    m_records.clear();
}

QString LayoutMirror::modeOf(std::uint32_t displayId) const
{
    for (const MonitorSSMode& record : m_records) {
        if (record.m_cMonitorId == displayId)
            return record.m_cObjSSMode.isNull() ? QStringLiteral("Off") : record.m_cObjSSMode;
    }
    return QStringLiteral("Off");
}

void LayoutMirror::record(const QString& mode, std::uint32_t displayId)
{
    // Updating in place keeps one entry per display, so modeOf can stop at its first match.
    for (MonitorSSMode& record : m_records) {
        if (record.m_cMonitorId == displayId) {
            record.m_cObjSSMode = mode;
            return;
        }
    }
    m_records.push_back({displayId, mode});
}

void LayoutMirror::ask(std::uint32_t displayId) const
{
    m_post(QStringLiteral("CommandGetScrenSplitModeOfMonitor"),
           {{QStringLiteral("MonitorID"), QString::asprintf("%d", static_cast<int>(displayId))}});
}

void LayoutMirror::onAnswer(const QVariantMap& reply)
{
    bool number = false;
    const std::uint32_t displayId = reply.value(QStringLiteral("MonitorID")).toString().toUInt(&number);
    // A missing or non-numeric MonitorID is dropped, so it cannot create a record for display 0.
    if (!number)
        return;
    // An agent without a stored layout answers the empty text, kept as such.
    QString mode = reply.value(QStringLiteral("Value")).toString();
    // modeOf reads a null string as "Off", so null becomes empty but non-null here.
    if (mode.isNull())
        mode = QLatin1String("");
    record(mode, displayId);
}
