#pragma once

#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <vector>

// Control writes that have arrived and not yet run, at most one per command
// and VCP code: a newer write of a control replaces the one waiting and
// moves behind the others, so that the writes that run keep the order of
// their last arrivals and a flood of writes to one control costs one write
// on the bus (only the last value is written).
class PendingWrites {
public:
    struct Write {
        QString name;  // the command's notification name
        std::int64_t code = 0;
        QVariantMap userInfo;
    };

    // True when nothing was waiting before: the caller schedules a run.
    bool add(const QString& name, const QVariantMap& userInfo);
    // The waiting writes, oldest first; none wait afterwards.
    std::vector<Write> take();

private:
    std::vector<Write> m_writes;
};
