#pragma once

#include "Dismora/core/DisplayInfo.h"

#include <QVariantMap>

#include <functional>

// What the main application keeps of an agent's status reply: the values, the
// support flags, the choice lists and the identity of the monitor that sent
// it, each into that monitor's own record.
class StatusIntake {
public:
    // The firmware model name of a monitor ID word and extended ID, empty when none.
    using FirmwareModelLookup = std::function<QString(std::uint16_t monitorId, std::uint16_t extendId)>;

    // Stores one reply into record; gsyncType is the monitor's G-SYNC type (0 none).
    static void store(const QVariantMap& reply, DisplayInfo& record, int gsyncType,
                      const FirmwareModelLookup& firmwareModel);

    // Keeps the reply's keys, each replacing what the monitor said before.
    static void remember(const QVariantMap& reply, DisplayInfo& record);
    // Keeps the value that a set command of the picture page read back.
    static void rememberSet(long command, std::uint16_t value, DisplayInfo& record);

    // Narrows the record's support flags to what its menu level allows.
    static void updateSupportedValues(DisplayInfo& record);

    // The menu level a support answer gives a monitor (5 DDC/CI failed, 2
    // G-SYNC, 3 tiled, 4 without black stabilizer, 1 all pages, 5 without
    // picture modes).
    static int menuLevelFor(const QVariantMap& reply, bool gsync, bool tiled, bool hasPictureModes);

    // The whole-number part of a reply value.
    static int whole(const QVariant& v);
};
