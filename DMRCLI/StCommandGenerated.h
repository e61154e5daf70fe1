#pragma once

#include <QString>

// One parsed command line; every field is empty until a grammar fills it.
struct StCommandGenerated {
    QString command;
    QString displayID;
    QString optionType;
    QString setterValue;
    QString filePath;
    QString errorMessage;

    bool operator==(const StCommandGenerated& o) const
    {
        return command == o.command && displayID == o.displayID && optionType == o.optionType
               && setterValue == o.setterValue && filePath == o.filePath && errorMessage == o.errorMessage;
    }
};
