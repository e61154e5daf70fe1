/*
 * Turns the bytes received from Dismora into console text and one exit status. Bytes gather in
 * m_partial until a line feed completes a line. dispatchLines then parses each line as JSON, lets
 * popup and error replies end the run, and otherwise picks the printer by the command that
 * recordSentCommand stored, so that call has to come before the first bytes. Most settings share
 * printSetting, steered by a Member row. A firmware update answers with a stream of lines, so its
 * run stays open until a final status or an error, and finish passes on only the first status.
 */
#include "DMRCLI/IPCClientEngine.h"

#include "DMRCLI/ClientVocabulary.h"
#include "DMRCLI/ConsoleIO.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QMetaType>

namespace {

// Printed when a support flag is not a boolean, when a value is absent or of the wrong type, and
// when a list is not made of text.
const char* const kNoValues = "No values found or data is not in expected format";

QString text(const QVariantMap& r, const char* key)
{
    // A value that is absent or not text reads as an empty string, so the number 5 gives "" and
    // not "5". Comparisons against a fixed word then fail without a check for the key.
    const QVariant v = r.value(QLatin1String(key));
    return v.typeId() == QMetaType::QString ? v.toString() : QString();
}

bool isNumber(const QVariant& v)
{
    // JSON numbers can arrive as a whole or a floating type, so both count. A number in quotes
    // stays text and is refused.
    return v.typeId() == QMetaType::Double || v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int;
}

}  // namespace

// One member of the setting printers' family.
struct IPCClientEngine::Member {
    char errorRule;           // 'U' usage text, 'S' invalid value on a set, 0 none
    const char* flag;         // support flag; null: not read
    // Reply key of the current value, read after a get and after a set alike.
    const char* valueKey;
    // True wants a JSON number and prints it as a whole number; false wants text.
    bool integer;
    const char* label;
    // When false, a list request ends in the unsupported-command text and the two list pointers
    // are not read, so they may be null.
    bool hasList;
    const char* listHeader;   // null: the names alone
    const char* listKey;
    const char* word;         // for the usage text
};

// The three callbacks are called without a check, so none may be empty: calling an empty
// std::function throws.
IPCClientEngine::IPCClientEngine(Sink out, Sink err, Finish finish)
    : m_out(std::move(out))
    , m_err(std::move(err))
    , m_finish(std::move(finish))
{
}

// Names are kept as given and later compared exactly with lower-case words. Neither m_partial nor
// m_finished is reset here, so one engine serves one run.
void IPCClientEngine::recordSentCommand(const QString& command, const QString& displayID, const QString& fwPath,
                                        const QString& optionType, const QString& setValue)
{
    mStrSentCommand = command;
    mStrSentDisplayID = displayID;
    mStrSentFWPath = fwPath;
    mStrSentOptionType = optionType;
    mStrSentSetValue = setValue;
}

void IPCClientEngine::finish(int status)
{
    if (m_finished)
        return;
    // Set before the callback runs, so a callback that leads back here returns at once instead of
    // reporting a second status.
    m_finished = true;
    m_finish(status);
}

void IPCClientEngine::handleResponse(const QByteArray& bytes)
{
    m_partial.append(bytes);
    // One receive may hold several lines and the start of another. With two whole lines and a
    // fragment, the search from the end finds the second feed: both lines are dispatched and the
    // fragment stays in m_partial.
    const qsizetype lastFeed = m_partial.lastIndexOf('\n');
    if (lastFeed < 0)
        return;  // the rest of the line is still on its way
    const QByteArray complete = m_partial.left(lastFeed);
    // Removed before dispatching, so the buffer already holds only the unfinished rest when the
    // printers and callbacks run.
    m_partial.remove(0, lastFeed + 1);
    QList<QByteArray> lines;
    for (const QByteArray& line : complete.split('\n')) {
        if (!line.trimmed().isEmpty())
            lines.append(line);
    }
    dispatchLines(lines, true);
}

void IPCClientEngine::handleEndOfStream()
{
    // A blank remainder ends nothing: the call returns without a status, and the owner must settle
    // the run itself if none was given before.
    if (m_partial.trimmed().isEmpty())
        return;
    const QByteArray last = m_partial;
    m_partial.clear();
    dispatchLines({last}, true);
}

void IPCClientEngine::dispatchLines(const QList<QByteArray>& lines, bool endOfReceive)
{
    if (lines.isEmpty()) {
        finish(ClientVocabulary::kExitOk);
        return;
    }
    // Gathers the outcome of the whole batch. The &= below does not short-circuit, so every
    // printer reached still runs, and one refusal among several lines makes the status
    // kExitRefused.
    bool answered = true;
    for (const QByteArray& line : lines) {
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(line, &error);
        if (error.error != QJsonParseError::NoError) {
            m_err(QStringLiteral("Error parsing JSON: ") + error.errorString() + QLatin1Char('\n'));
            // The first unreadable line ends the run; lines after it in the same batch are not
            // printed.
            finish(ClientVocabulary::kExitRefused);
            return;
        }
        if (!document.isObject()) {
            m_err(QStringLiteral("Failed to parse JSON data\n"));
            return;
        }
        const QVariantMap r = document.object().toVariantMap();
        // Popup and error replies are looked at before the command, since either can answer any
        // request. Both end the run as refused, a firmware update included.
        if (text(r, "strPopUpStatus") == QLatin1String("strOpen")) {
            println(text(r, "strMsgForPopUP"));
            finish(ClientVocabulary::kExitRefused);
            return;
        }
        if (text(r, "STATUS") == QLatin1String("ERROR")) {
            println(ClientVocabulary::errorTextFor(text(r, "MESSAGE")));
            finish(ClientVocabulary::kExitRefused);
            return;
        }
        const QString& c = mStrSentCommand;
        if (c == QLatin1String("brightness")) answered &= printBrightnessReply(r);
        else if (c == QLatin1String("contrast")) answered &= printContrastReply(r);
        else if (c == QLatin1String("sharpness")) answered &= printSharpnessReply(r);
        else if (c == QLatin1String("responsetime")) answered &= printResponseTimeReply(r);
        else if (c == QLatin1String("freesync")) answered &= printFreeSyncReply(r);
        else if (c == QLatin1String("motionblur")) answered &= printMotionBlurReply(r);
        else if (c == QLatin1String("blackstabilizer")) answered &= printBlackStabilizerReply(r);
        else if (c == QLatin1String("picturemode")) answered &= printPictureModeReply(r);
        else if (c == QLatin1String("fwversion")) answered &= printFWVersionReply(r);
        else if (c == QLatin1String("fwupdatesupported")) answered &= printFWUpdateSupportedReply(r);
        else if (c == QLatin1String("fwupdate")) {
            // A negative status means the update goes on, so the loop moves to the next line
            // without ending the run.
            const int status = printFirmwareUpdateStatus(r);
            if (status >= 0) {
                finish(status);
                return;
            }
        } else if (c == QLatin1String("list")) printDisplayList(r);
        else if (c == QLatin1String("ping")) {
            // Only this exact message counts as an answer; any other prints nothing and makes the
            // run refused.
            const bool pong = text(r, "MESSAGE") == QLatin1String("JSON_KEY_PING_RESPONSE");
            if (pong)
                println(QStringLiteral("Dismora is available."));
            answered &= pong;
        } else if (c == QLatin1String("help")) answered &= printHelp(r);
        else if (c == QLatin1String("exit")) println(text(r, "MESSAGE"));
        else {
            m_err(QStringLiteral("No matching command or value found in JSON\n"));
            answered = false;
        }
    }
    // For other commands the batch just read is the full answer. An update is left open here, or
    // its first progress line would end the run.
    if (endOfReceive && mStrSentCommand != QLatin1String("fwupdate"))
        finish(answered ? ClientVocabulary::kExitOk : ClientVocabulary::kExitRefused);
}

// ---- Value printers ----

bool IPCClientEngine::printSetting(const Member& m, const QVariantMap& r)
{
    // Looked at before the support flag, so an error reply needs no flag. Rule 'S' blames the
    // value only when one was being set; a failed get or list gets the usage text, as 'U' gives
    // for every option.
    if (m.errorRule != 0 && text(r, "MESSAGE") == QLatin1String("ERROR")) {
        if (m.errorRule == 'S' && mStrSentOptionType == QLatin1String("set"))
            println(ClientVocabulary::optionInvalid());
        else
            m_out(ConsoleIO::usageError(StCommandGenerated{QString::fromLatin1(m.word), {}, {}, {}, {}, {}}));
        return false;
    }
    if (m.flag) {
        const QVariant flag = r.value(QLatin1String(m.flag));
        // An absent flag is an invalid variant, not a boolean, and so reports missing data. Only a
        // real false says that the command is unsupported.
        if (flag.typeId() != QMetaType::Bool) {
            println(QString::fromLatin1(kNoValues));
            return false;
        }
        if (!flag.toBool()) {
            println(ClientVocabulary::noSupportedCommand());
            return false;
        }
    }
    const bool getOrSet = mStrSentOptionType == QLatin1String("get") || mStrSentOptionType == QLatin1String("set");
    if (getOrSet) {
        // A reply without the value (a current setting outside the offered
        // names, say) says so instead of printing a bare label.
        const QVariant v = r.value(QLatin1String(m.valueKey));
        // The type is tested before printing because a conversion would hide the problem: an
        // absent number would turn into 0.
        const bool present = m.integer ? isNumber(v) : v.typeId() == QMetaType::QString;
        if (!present) {
            println(QString::fromLatin1(kNoValues));
            return false;
        }
        println(QString::fromLatin1(m.label) + (m.integer ? QString::number(v.toLongLong()) : v.toString()));
        return true;
    }
    if (mStrSentOptionType == QLatin1String("list") && m.hasList) {
        // Printed before the list is checked, so a malformed list shows its header and then
        // kNoValues.
        if (m.listHeader)
            println(QString::fromLatin1(m.listHeader));
        const QVariant list = r.value(QLatin1String(m.listKey));
        const QVariantList items = list.toList();
        // All entries are checked before the first is printed, so a bad one never leaves half a
        // list on the console. An empty list passes and prints no names.
        bool allText = list.typeId() == QMetaType::QVariantList || list.typeId() == QMetaType::QStringList;
        for (const QVariant& item : items)
            allText = allText && item.typeId() == QMetaType::QString;
        if (!allText) {
            println(QString::fromLatin1(kNoValues));
            return false;
        }
        for (const QVariant& item : items)
            println(item.toString());
        return true;
    }
    // Reached by an option other than get, set or list, and by list on a setting that offers none.
    println(ClientVocabulary::noSupportedCommand());
    return false;
}

bool IPCClientEngine::printBrightnessReply(const QVariantMap& r)
{
    // The value key is matched letter for letter, with its three closing s; a different spelling
    // on either side gives kNoValues. A reply of 70 prints "Brightness value is : 70".
    return printSetting({'U', "is_brightness_supported", "currentBrightnesss", true, "Brightness value is : ", false,
                         nullptr, nullptr, "brightness"},
                        r);
}

bool IPCClientEngine::printContrastReply(const QVariantMap& r)
{
    return printSetting({'U', "is_contrast_supported", "currentContrast", true, "Contrast value is : ", false, nullptr,
                         nullptr, "contrast"},
                        r);
}

bool IPCClientEngine::printSharpnessReply(const QVariantMap& r)
{
    return printSetting({'U', "is_sharpness_supported", "currentSharpness", true, "Sharpness value is : ", false,
                         nullptr, nullptr, "sharpness"},
                        r);
}

bool IPCClientEngine::printResponseTimeReply(const QVariantMap& r)
{
    // The value is a name, not a number, so a numeric currentResponseTime counts as absent.
    return printSetting({'S', "is_response_time_supported", "currentResponseTime", false, "Response time value is : ",
                         true, "ResponseTime list :", "responsetimelist", "responsetime"},
                        r);
}

bool IPCClientEngine::printFreeSyncReply(const QVariantMap& r)
{
    return printSetting({'S', "is_freesync_supported", "currentFreeSync", false, "Freesync value is : ", true,
                         "Freesync list :", "freesynclist", "freesync"},
                        r);
}

bool IPCClientEngine::printMotionBlurReply(const QVariantMap& r)
{
    // Has no list of names: a list request passes the flag check and then gets the
    // unsupported-command text.
    return printSetting({'S', "is_motionblur_supported", "BlurMotionReduction", false, "Motion Blur value is : ",
                         false, nullptr, nullptr, "motionblur"},
                        r);
}

bool IPCClientEngine::printBlackStabilizerReply(const QVariantMap& r)
{
    // With rule 0 the ERROR message is not examined here; such a reply goes on to the flag and
    // value checks, which decide what is printed.
    return printSetting({0, "is_blackstabilizer_supported", "currentBlackStabilizer", true,
                         "Blackstabilizer value is : ", false, nullptr, nullptr, "blackstabilizer"},
                        r);
}

bool IPCClientEngine::printPictureModeReply(const QVariantMap& r)
{
    // No support flag is read, so the value or list is looked at straight away. The null header
    // makes list print the bare names, one on each line.
    return printSetting({'S', nullptr, "current_picturemode", false, "Picture mode value is : ", true, nullptr,
                         "picturemodes", "picturemode"},
                        r);
}

bool IPCClientEngine::printFWVersionReply(const QVariantMap& r)
{
    if (mStrSentOptionType != QLatin1String("get")) {
        println(ClientVocabulary::noSupportedCommand());
        return false;
    }
    println(QStringLiteral("FW Version value is : ") + text(r, "FW_VERSION"));
    return true;
}

bool IPCClientEngine::printFWUpdateSupportedReply(const QVariantMap& r)
{
    if (mStrSentOptionType != QLatin1String("get")) {
        println(ClientVocabulary::noSupportedCommand());
        return false;
    }
    // An absent flag reads as false and gives the second sentence. Either sentence is an answer,
    // so the result is true for both.
    println(r.value(QStringLiteral("IS_FW_SUPPORTED")).toBool() ? QStringLiteral("This monitor supports firmware update.")
                                                                 : QStringLiteral("This monitor does not support firmware update."));
    return true;
}

// ---- Firmware stream, display list, help ----

int IPCClientEngine::printFirmwareUpdateStatus(const QVariantMap& r)
{
    const QString code = text(r, "JSON_KEY_FW_STATUS");
    if (code == QLatin1String("JSON_KEY_FW_STATUS_STARTED"))
        return -1;
    if (code == QLatin1String("MESSAGE_FW_PROGRESS")) {
        const QVariant value = r.value(QStringLiteral("MESSAGE_FW_PROGRESS_VALUE"));
        const int v = isNumber(value) ? static_cast<int>(value.toLongLong()) : 0;
        // Scales percent to 20 cells, rounding down: 47 gives 940 / 100 = 9 dashes and 11 blanks.
        // The bounds keep both repeat counts from going negative when the percentage lies outside
        // 0 to 100; the number printed beside the bar is not bounded.
        const int filled = qBound(0, v * 20 / 100, 20);
        // Starts with a carriage return and has no line feed, so each progress reply is drawn over
        // the one before. That is why it bypasses println.
        m_out(QStringLiteral("\r[") + QString(filled, QLatin1Char('-')) + QString(20 - filled, QLatin1Char(' '))
              + QStringLiteral("] ") + QString::number(v) + QLatin1Char('%'));
        return -1;
    }
    struct Final {
        const char* code;
        bool erase;
        const char* text;
        int status;
    };
    // Endings of an update, each with its text and exit status. A new ending needs a row here, or
    // it ends the run as refused without a word.
    static const Final finals[] = {
        {"JSON_KEY_FW_STATUS_FAILED", true, "\rMonitor software update failed.\n", ClientVocabulary::kExitRefused},
        {"JSON_KEY_FW_STATUS_COMPLETED", true, "\rMonitor software update successfully completed.\n",
         ClientVocabulary::kExitOk},
        {"JSON_KEY_FW_STATUS_CANCELLED", true, "\rMonitor software update cancelled.\n", ClientVocabulary::kExitRefused},
        {"JSON_KEY_FW_LATEST_INSTALLED", false, "Current version is the latest software.", ClientVocabulary::kExitOk},
        {"JSON_KEY_FW_STATUS_NW_FAILURE", true, "\rMonitor software update failure.\n", ClientVocabulary::kExitRefused},
        {"JSON_KEY_FW_STATUS_NO_USB", false, "The USB cable is not connected.", ClientVocabulary::kExitRefused},
        {"JSON_KEY_FW_STATUS_MORE_MONITOR", false, "More than 1 monitors are connected.", ClientVocabulary::kExitRefused},
    };
    for (const Final& f : finals) {
        if (code != QLatin1String(f.code))
            continue;
        // Wipes the progress bar, which is 27 characters wide at 100%: brackets and blank 3, cells
        // 20, number and sign 4. The text's own leading return then starts over the blanks.
        if (f.erase)
            m_out(QStringLiteral("\r") + QString(28, QLatin1Char(' ')));
        println(QString::fromLatin1(f.text));
        return f.status;
    }
    return ClientVocabulary::kExitRefused;
}

void IPCClientEngine::printDisplayList(const QVariantMap& r)
{
    const QVariant list = r.value(QStringLiteral("DISPLAY_LIST"));
    if (list.typeId() != QMetaType::QVariantList)
        return;
    QList<QPair<QString, QString>> rows;
    for (const QVariant& entry : list.toList()) {
        const QVariantMap e = entry.toMap();
        const QVariant id = e.value(QStringLiteral("DISPLAY_ID"));
        const QVariant name = e.value(QStringLiteral("DISPLAY_NAME"));
        // An entry lacking either text is left out, and the others are still listed.
        if (entry.typeId() == QMetaType::QVariantMap && id.typeId() == QMetaType::QString
            && name.typeId() == QMetaType::QString)
            rows.append({id.toString(), name.toString()});
    }
    println(QStringLiteral("[Monitor Display ID]\t\t[Monitor Name in EDID]"));
    for (const auto& [id, name] : rows) {
        // Counts the tabs that follow the ID. Five characters leave 19, remainder 3, and get 3
        // tabs; four leave 20, whose remainder 4 adds one, making 4. IDs of 24 or more get none,
        // and qMax stops a very long one from asking for a negative count.
        const int d = 24 - static_cast<int>(id.size());
        const int tabs = d % 8 > 3 ? (d + 7) / 8 + 1 : (d + 7) / 8;
        println(id + QString(qMax(0, tabs), QLatin1Char('\t')) + name);
    }
}

bool IPCClientEngine::printHelp(const QVariantMap& r)
{
    const QString message = text(r, "MESSAGE");
    if (message == QLatin1String("ERROR")) {
        println(QStringLiteral("Please use correct command format.\n./DMRCLI -c help -t [Display ID]"));
        return false;
    }
    if (message != QLatin1String("PASS"))
        return true;
    QJsonParseError error{};
    // The list is itself JSON carried as text inside the reply, so it is parsed a second time
    // here.
    const QJsonDocument document = QJsonDocument::fromJson(text(r, "JSON_KEY_HELP_LIST").toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) {
        println(QStringLiteral("Failed to parse help command list."));
        return false;
    }
    if (!document.isObject())
        return false;
    const QJsonObject flags = document.object();
    // Checked over the whole object before any row is built: one value that is not a boolean
    // refuses the reply and prints no table.
    for (auto it = flags.begin(); it != flags.end(); ++it) {
        if (!it.value().isBool())
            return false;
    }
    // An absent key counts as unsupported, so its command is left out of the table.
    const auto on = [&flags](const char* key) { return flags.value(QLatin1String(key)).toBool(false); };
    QList<QPair<QString, QString>> rows;
    // The order here is the order of the printed rows.
    const std::pair<const char*, std::pair<const char*, const char*>> settings[] = {
        {"JSON_KEY_HELP_BRIGHTNESS_SUPPORT", {"brightness", "Get/Set Brightness"}},
        {"JSON_KEY_HELP_CONTRAST_SUPPORT", {"contrast", "Get/Set Contrast"}},
        {"JSON_KEY_HELP_SHARPNESS_SUPPORT", {"sharpness", "Get/Set Sharpness"}},
        {"JSON_KEY_HELP_PICTURE_MODE_SUPPORT", {"picturemode", "Get/Set PictureMode"}},
        {"JSON_KEY_HELP_BLACKSTABILIZER_SUPPORT", {"blackstabilizer", "Get/Set Blackstabilizer"}},
        {"JSON_KEY_HELP_FREESYNC_SUPPORT", {"freesync", "Get/Set Freesync"}},
        {"JSON_KEY_HELP_RESPONSETIME_SUPPORT", {"responsetime", "Get/Set Responsetime"}},
        {"JSON_KEY_HELP_MOTION_BLUR_SUPPORT", {"motionblur", "Get/Set Motion Blur"}},
    };
    for (const auto& [key, row] : settings) {
        if (on(key))
            rows.append({QString::fromLatin1(row.first), QString::fromLatin1(row.second)});
    }
    if (on("JSON_KEY_HELP_FW_SUPPORT"))
        rows.append({QStringLiteral("fwupdate"), QStringLiteral("FW Update")});
    // Listed whatever the flags say, because asking about update support makes sense on a monitor
    // without it.
    rows.append({QStringLiteral("fwupdatesupported"), QStringLiteral("Get FW Update Supported")});
    if (on("JSON_KEY_HELP_FW_SUPPORT"))
        rows.append({QStringLiteral("fwversion"), QStringLiteral("Get FW Version")});
    qsizetype width = 0;
    for (const auto& row : rows)
        width = qMax(width, row.first.size());
    // The column is the longest name plus 4, and at least 20. "fwupdatesupported" is always a row,
    // and its 17 characters make it 21.
    width = qMax<qsizetype>(width + 4, 20);
    // The 9 is the length of "[Command]": at width 21, 12 blanks follow it.
    println(QStringLiteral("[Command]") + QString(width - 9, QLatin1Char(' ')) + QStringLiteral("[Description]"));
    for (const auto& [command, description] : rows)
        println(command + QString(qMax<qsizetype>(0, width - command.size()), QLatin1Char(' ')) + description);
    return true;
}
