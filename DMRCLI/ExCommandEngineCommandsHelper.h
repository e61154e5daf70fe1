#pragma once

#include "DMRCLI/StCommandGenerated.h"

#include <QString>

// The grammars of the command line, one case-insensitive pattern per command
// family. Each reads the joined argument text into a copy of the record; a
// text its pattern does not match leaves the record as it was.
class ExCommandEngineCommandsHelper {
public:
    static StCommandGenerated parseBareCommand(const QString& text, const StCommandGenerated& record);
    static StCommandGenerated parseHelpCommand(const QString& text, const StCommandGenerated& record);
    static StCommandGenerated parseFWUpdateCommand(const QString& text, const StCommandGenerated& record);
    static StCommandGenerated parseFWUpdateSupportedCommand(const QString& text, const StCommandGenerated& record);
    static StCommandGenerated parseFWVersionCommand(const QString& text, const StCommandGenerated& record);
    static StCommandGenerated parsePictureModeCommand(const QString& text, const StCommandGenerated& record);
    static StCommandGenerated parseBrightnessContrastSharpness(const QString& text, const StCommandGenerated& record);
    static StCommandGenerated parseFreeSyncResponseTime(const QString& text, const StCommandGenerated& record);
    static StCommandGenerated parseBlackStabilizerMotionBlur(const QString& text, const StCommandGenerated& record);
    // Groups 1 to 3 as display ID, option and value.
    static StCommandGenerated parseDisplayOptionValue(const QString& pattern, const QString& text,
                                                      const StCommandGenerated& record);
};
