#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <vector>

// The main window's copy of each monitor's screen-split layout. The agents
// keep the layouts; the mirror asks them ("CommandGetScrenSplitModeOfMonitor")
// and records their answers ("SendScreenSplitModeOfMonitor"), and the pages
// record what the user chooses. A record is never removed: a monitor that
// left keeps its last layout.
class LayoutMirror : public QObject {
public:
    // post sends one distributed command to the agents.
    using Post = std::function<void(const QString& name, const QVariantMap& userInfo)>;

    LayoutMirror(Post post, QObject* parent = nullptr);

    // Listens on the current distributed centre, with no records.
    void reset();
    // The recorded layout; the empty text when the agent keeps none, "Off"
    // for a monitor never recorded.
    QString modeOf(std::uint32_t displayId) const;
    void record(const QString& mode, std::uint32_t displayId);
    void ask(std::uint32_t displayId) const;

private:
    void onAnswer(const QVariantMap& reply);

    struct MonitorSSMode {
        std::uint32_t m_cMonitorId = 0;
        QString m_cObjSSMode;
    };
    Post m_post;
    std::vector<MonitorSSMode> m_records;
};
