#pragma once

#include <QString>

// The per-monitor firmware history file.
class FWHistoryLog {
public:
    // Creates the support folder and an empty history when missing.
    static void createHistoryFile();
    static QString historyFile();
};
