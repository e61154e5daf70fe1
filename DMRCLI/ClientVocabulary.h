#pragma once

#include <QString>

// The tool's texts for Dismora's message codes, and its exit statuses.
class ClientVocabulary {
public:
    // The line printed for an error reply's MESSAGE code.
    static QString errorTextFor(const QString& code);
    static QString noSupportedCommand() { return QStringLiteral("No supported command found."); }
    static QString optionInvalid() { return QStringLiteral("Option value is invalid."); }

    enum ExitStatus {
        kExitOk = 0,
        kExitUsage = 1,        // the command line is not well formed
        kExitUnavailable = 2,  // Dismora not running, busy, unreachable or silent
        kExitRefused = 3,      // Dismora answered with an error or a refusal
    };
};
