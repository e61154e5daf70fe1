#pragma once

#include "Dismora/core/MonitorModelTable.h"

#include <QMap>
#include <QString>

#include <array>

// G-SYNC monitors: the type a display name gives (0 = not a G-SYNC model, 1 to
// 4), the class handed to the display's agent, and the conversion of
// brightness and contrast between the 0-100 scale of the user interface and
// the values the monitor uses.
class GSyncMapping {
public:
    static constexpr int kTableSize = 101;
    static constexpr double kContrastOffset = 30.0;

    // The display name without the "(n)" counter the monitor list appends to
    // repeated names (with or without a space before it, any number of digits).
    static QString nameKey(const QString& displayName);
    static int typeForName(const QString& displayName, const MonitorModelTable& table = MonitorModelTable::instance());
    // "2" for types 2 to 4, "1" for type 1, else "0".
    static QString agentClass(int type);
    static bool usesBrightnessTable(int type) { return type >= 2 && type <= 4; }

    // The monitor value of every user-interface value 0 to 100 of types 2, 3 and 4.
    static const std::array<int, kTableSize>& brightnessTable(int type);
    // The same table keyed by decimal texts, as the application delegate keeps it.
    static QMap<QString, QString> brightnessValues(int type);

    // Types 2 to 4 look the value up (no entry: 0); any other type passes it on.
    static double brightnessToMonitor(int type, int uiValue);
    // Types 2 to 4 give the user-interface value of the monitor value (no
    // entry: unchanged); any other type passes it on.
    static double brightnessFromMonitor(int type, int monitorValue);
    static double contrastToMonitor(int uiValue) { return uiValue + kContrastOffset; }
    static double contrastFromMonitor(double monitorValue) { return monitorValue - kContrastOffset; }
};
