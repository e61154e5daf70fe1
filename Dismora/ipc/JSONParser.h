#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

// One parsed command-line request. An absent key stays absent (no value),
// which the dispatcher tells apart from an empty text.
class JSONParser {
public:
    // None for text that is not a JSON object.
    static std::optional<JSONParser> commandFromJSON(const QString& text);
    static JSONParser initWithDictionary(const QVariantMap& dictionary);

    std::optional<QString> commandValue;
    std::optional<QString> displayID;
    std::optional<QString> optionType;
    std::optional<QString> setValue;
    std::optional<QString> path;
};
