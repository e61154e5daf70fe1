#pragma once

#include "DMRCLI/StCommandGenerated.h"

#include <QString>

// Whether a command line is well formed, and the usage texts that show the
// right form when it is not. Form only: values are Dismora's to judge.
class ConsoleIO {
public:
    static StCommandGenerated parseCommand(const QString& text, const StCommandGenerated& record);
    // True when the record is NOT a well-formed command.
    static bool validateCommand(const StCommandGenerated& record);
    static bool validateBrightnessContrastSharpness(const StCommandGenerated& record);
    static bool validatePictureMode(const StCommandGenerated& record);
    static bool validateFreeSyncResponseTime(const StCommandGenerated& record);
    static bool validateBlackStabilizerMotionBlur(const StCommandGenerated& record);

    // The command's usage lines, each ended by a line feed; empty for a word
    // without one.
    static QString usageText(const QString& command);
    // The format line and the command's usage text, as written on standard error.
    static QString usageError(const StCommandGenerated& record);

    static QString formatLine() { return QStringLiteral("Please use correct command format.\n"); }

    // The package path as Dismora needs it: absolute, a relative one taken
    // from the folder the tool runs in; empty stays empty.
    static QString packagePath(const QString& typed, const QString& workingDirectory);
};
