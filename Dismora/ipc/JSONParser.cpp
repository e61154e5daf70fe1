/*
 * Reads one request in two stages: the text must parse as a JSON object or there is no record at
 * all, then each known key is looked up by itself, so a bad field costs only that field.
 */
#include "Dismora/ipc/JSONParser.h"

#include "Dismora/ipc/IPCEngineConstants.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcJsonParser, "dismora.ipc")

std::optional<JSONParser> JSONParser::commandFromJSON(const QString& text)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) {
        qCInfo(lcJsonParser, "Error parsing JSON: %s", qPrintable(error.errorString()));
        return std::nullopt;
    }
    // An array such as [1] parses without error, so it gets past the check above and has to be
    // turned away here.
    if (!document.isObject()) {
        qCInfo(lcJsonParser, "Error parsing JSON: %s", "not an object");
        return std::nullopt;
    }
    return initWithDictionary(document.object().toVariantMap());
}

// Never fails: {"commandValue":"ping","displayID":1} gives "ping" with displayID absent, and
// unknown keys are ignored.
JSONParser JSONParser::initWithDictionary(const QVariantMap& dictionary)
{
    // The tool always sends strings; a value of another JSON type counts as
    // absent rather than being turned into some text.
    const auto field = [&dictionary](const QString& key) -> std::optional<QString> {
        const auto it = dictionary.find(key);
        // The end test must come first, as the end iterator may not be dereferenced.
        if (it == dictionary.end() || it->typeId() != QMetaType::QString)
            return std::nullopt;
        return it->toString();
    };
    JSONParser record;
    record.commandValue = field(IPCEngineConstants::commandValue());
    record.displayID = field(IPCEngineConstants::displayID());
    record.optionType = field(IPCEngineConstants::optionType());
    record.setValue = field(IPCEngineConstants::setValue());
    record.path = field(IPCEngineConstants::path());
    return record;
}
