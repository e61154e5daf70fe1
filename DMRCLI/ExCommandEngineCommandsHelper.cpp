/*
 * Holds one regular expression per command or command family and copies what it captures into a
 * record. Each parser starts from the record it is given, which already carries the command word,
 * and returns it unchanged when the text does not fit. Several patterns accept more than the
 * command allows and store the surplus in a field, so that ConsoleIO::validateCommand can reject
 * it. Patterns and validators therefore have to be changed together.
 */
#include "DMRCLI/ExCommandEngineCommandsHelper.h"

#include <QRegularExpression>

namespace {

// The leading (?i) of every pattern makes it case-insensitive; \w and \s
// take the Unicode classes, so a display name in any script is one word.
QRegularExpressionMatch firstMatch(const QString& pattern, const QString& text)
{
    // The pattern is compiled anew on each call. It may match anywhere in the text, since the
    // patterns here are tied to the end of the line but not to its start.
    return QRegularExpression(pattern, QRegularExpression::UseUnicodePropertiesOption).match(text);
}

// A group that took no part in the match gives the empty text.
QString group(const QRegularExpressionMatch& match, int n)
{
    const QString captured = match.captured(n);
    return captured.isNull() ? QString(QStringLiteral("")) : captured;
}

// The shape shared by the families with a display, an operation and a value:
// group 2 the display, group 3 the operation, group 4 the value.
StCommandGenerated displayOptionRest(const QString& pattern, const QString& text, const StCommandGenerated& record)
{
    const QRegularExpressionMatch match = firstMatch(pattern, text);
    // Without a match optionType stays as it came in, empty when CommandEngine calls, and the
    // validators of these families reject that.
    if (!match.hasMatch())
        return record;
    StCommandGenerated out = record;
    // Group 1 is the command word, which the record already holds. "-c contrast -t 1 -o set 50"
    // gives displayID "1", optionType "set" and setterValue "50".
    out.displayID = group(match, 2);
    out.optionType = group(match, 3);
    out.setterValue = group(match, 4);
    return out;
}

}  // namespace

StCommandGenerated ExCommandEngineCommandsHelper::parseBareCommand(const QString& text, const StCommandGenerated& record)
{
    // The optional second word is captured only to be refused: "-c run now" matches with
    // setterValue "now", which validation does not allow for a bare command.
    const auto match = firstMatch(QStringLiteral(R"((?i)-c\s+(run|exit|ping|list)(?:\s+(\w+))?\s*$)"), text);
    if (!match.hasMatch())
        return record;
    StCommandGenerated out = record;
    out.setterValue = group(match, 2);
    return out;
}

StCommandGenerated ExCommandEngineCommandsHelper::parseHelpCommand(const QString& text, const StCommandGenerated& record)
{
    // As with the bare commands, one extra word after the display is kept as setterValue and makes
    // validation fail.
    const auto match = firstMatch(QStringLiteral(R"((?i)-c\s+help\s+-t\s+(\w+)(?:\s+(\w+))?\s*$)"), text);
    if (!match.hasMatch())
        return record;
    StCommandGenerated out = record;
    out.displayID = group(match, 1);
    out.setterValue = group(match, 2);
    return out;
}

StCommandGenerated ExCommandEngineCommandsHelper::parseFWUpdateCommand(const QString& text,
                                                                       const StCommandGenerated& record)
{
    // The path group takes word after word, so a path with spaces arrives whole: "-p /tmp/my
    // fw.bin" gives "/tmp/my fw.bin". Being greedy, it runs to the last word, and the group after
    // it is left with trailing white space at most.
    const auto match = firstMatch(
        QStringLiteral(R"((?i)-c\s+fwupdate(?:\s+(\w+))?(?:\s+-t\s+(\w+))?\s+-p\s+([^\s]+(?:\s+[^\s]+)*)(?:\s+(.*))?$)"),
        text);
    if (!match.hasMatch())
        return record;
    StCommandGenerated out = record;
    out.displayID = group(match, 1);
    out.filePath = group(match, 3);
    return out;
}

StCommandGenerated ExCommandEngineCommandsHelper::parseFWUpdateSupportedCommand(const QString& text,
                                                                                const StCommandGenerated& record)
{
    // The display is optional in the pattern and any word may follow -o, but validation insists on
    // a display and on get.
    return parseDisplayOptionValue(
        QStringLiteral(R"((?i)-c\s+fwupdatesupported(?:\s+-t\s+(\w+))?\s+-o\s+(\w+)(?:\s+(\w+))?\s*$)"), text, record);
}

StCommandGenerated ExCommandEngineCommandsHelper::parseFWVersionCommand(const QString& text,
                                                                        const StCommandGenerated& record)
{
    const auto match =
        firstMatch(QStringLiteral(R"((?i)-c\s+fwversion(?:\s+-t\s+(\w+))?\s+-o\s+get(?:\s+(\w+))?\s*$)"), text);
    if (!match.hasMatch())
        return record;
    StCommandGenerated out = record;
    out.displayID = group(match, 1);
    // Written out rather than captured, because the pattern ignores case while validation compares
    // with lower-case "get". "-o GET" is therefore accepted here.
    out.optionType = QStringLiteral("get");
    out.setterValue = group(match, 2);
    return out;
}

StCommandGenerated ExCommandEngineCommandsHelper::parsePictureModeCommand(const QString& text,
                                                                          const StCommandGenerated& record)
{
    // The value may hold word characters, white space, parentheses, dots and hyphens, so "Mode 1
    // (a.b)" stays one value. Any other character, such as a slash, makes the whole match fail and
    // leaves optionType empty.
    return parseDisplayOptionValue(
        QStringLiteral(R"((?i)-c\s+picturemode\s+-t\s+(\w+)\s+-o\s+(set|list|get)(?:\s+([\w\s().\-]+))?\s*$)"), text,
        record);
}

StCommandGenerated ExCommandEngineCommandsHelper::parseBrightnessContrastSharpness(const QString& text,
                                                                                   const StCommandGenerated& record)
{
    // A minus sign is let through, so "-5" counts as well formed and its range is not judged here.
    // Several words match too, which leaves it to validation to refuse "50 60". "7.5" does not
    // match at all because of the dot.
    return displayOptionRest(
        QStringLiteral(
            R"((?i)-c\s+(brightness|contrast|sharpness)\s+-t\s+([\w]+)\s+-o\s+(set|get)(?:\s+(-?\w+(?:\s+-?\w+)*))?\s*$)"),
        text, record);
}

StCommandGenerated ExCommandEngineCommandsHelper::parseFreeSyncResponseTime(const QString& text,
                                                                            const StCommandGenerated& record)
{
    // The value is whatever follows the operation up to the end of the line, several words
    // included. Text after get or list lands there too, and validation then rejects the command.
    return displayOptionRest(
        QStringLiteral(R"((?i)-c\s+(freesync|responsetime)\s+-t\s+(\w+)\s+-o\s+(list|set|get)(?:\s+(.+))?\s*$)"), text,
        record);
}

StCommandGenerated ExCommandEngineCommandsHelper::parseBlackStabilizerMotionBlur(const QString& text,
                                                                                 const StCommandGenerated& record)
{
    // list is missing from the operations, in step with namedValueRule being called without it for
    // these two commands.
    return displayOptionRest(
        QStringLiteral(R"((?i)-c\s+(blackstabilizer|motionblur)\s+-t\s+(\w+)\s+-o\s+(set|get)(?:\s+(.+))?\s*$)"), text,
        record);
}

// The counterpart of displayOptionRest for patterns that do not capture the command word, so each
// group number is one lower. A family pattern passed here would put its command word into
// displayID.
StCommandGenerated ExCommandEngineCommandsHelper::parseDisplayOptionValue(const QString& pattern, const QString& text,
                                                                          const StCommandGenerated& record)
{
    const QRegularExpressionMatch match = firstMatch(pattern, text);
    if (!match.hasMatch())
        return record;
    StCommandGenerated out = record;
    out.displayID = group(match, 1);
    out.optionType = group(match, 2);
    out.setterValue = group(match, 3);
    return out;
}
