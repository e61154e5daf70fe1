/*
 * Takes a command line apart, judges its form and supplies the usage text for a bad one.
 * CommandEngine puts the lower-case command word into a record, parseCommand fills the other
 * fields through the grammar for that word, and validateCommand then looks only at the record, not
 * at the text. A grammar that does not match reports nothing itself: it hands the record back as
 * it came, and the validators judge the fields left empty. The functions share no changing state,
 * only tables built on first use.
 */
#include "DMRCLI/ConsoleIO.h"

#include "DMRCLI/ExCommandEngineCommandsHelper.h"

#include <QDir>
#include <QHash>
#include <QStringList>

using Grammar = StCommandGenerated (*)(const QString&, const StCommandGenerated&);

StCommandGenerated ConsoleIO::parseCommand(const QString& text, const StCommandGenerated& record)
{
    using H = ExCommandEngineCommandsHelper;
    // The keys are lower case and the lookup is exact, so the caller must lower the command word
    // first. Commands that share a grammar are told apart by record.command alone. A new command
    // needs an entry here, a branch in validateCommand and a text in usageText.
    static const QHash<QString, Grammar> grammars{
        {QStringLiteral("run"), &H::parseBareCommand},
        {QStringLiteral("exit"), &H::parseBareCommand},
        {QStringLiteral("ping"), &H::parseBareCommand},
        {QStringLiteral("list"), &H::parseBareCommand},
        {QStringLiteral("help"), &H::parseHelpCommand},
        {QStringLiteral("fwupdate"), &H::parseFWUpdateCommand},
        {QStringLiteral("fwupdatesupported"), &H::parseFWUpdateSupportedCommand},
        {QStringLiteral("fwversion"), &H::parseFWVersionCommand},
        {QStringLiteral("picturemode"), &H::parsePictureModeCommand},
        {QStringLiteral("brightness"), &H::parseBrightnessContrastSharpness},
        {QStringLiteral("contrast"), &H::parseBrightnessContrastSharpness},
        {QStringLiteral("sharpness"), &H::parseBrightnessContrastSharpness},
        {QStringLiteral("freesync"), &H::parseFreeSyncResponseTime},
        {QStringLiteral("responsetime"), &H::parseFreeSyncResponseTime},
        {QStringLiteral("blackstabilizer"), &H::parseBlackStabilizerMotionBlur},
        {QStringLiteral("motionblur"), &H::parseBlackStabilizerMotionBlur},
    };
    // An unknown word yields a null pointer; the record then passes through unchanged and
    // validateCommand rejects it at its last line.
    const Grammar grammar = grammars.value(record.command, nullptr);
    return grammar ? grammar(text, record) : record;
}

// The branches that return directly spell out the accepted form inside the negation, so a
// condition added there narrows what is accepted.
bool ConsoleIO::validateCommand(const StCommandGenerated& r)
{
    const QString& c = r.command;
    // The bare commands take nothing else. For "-c ping now" the grammar stores "now" as
    // setterValue, and that makes this true.
    if (c == QLatin1String("run") || c == QLatin1String("exit") || c == QLatin1String("ping")
        || c == QLatin1String("list"))
        return !(r.displayID.isEmpty() && r.optionType.isEmpty() && r.setterValue.isEmpty() && r.filePath.isEmpty());
    if (c == QLatin1String("help"))
        return !(!r.displayID.isEmpty() && r.optionType.isEmpty() && r.setterValue.isEmpty() && r.filePath.isEmpty());
    // A display is refused here although the grammar reads one: "-c fwversion -t 1 -o get" arrives
    // with displayID "1" and fails.
    if (c == QLatin1String("fwversion"))
        return !(r.optionType == QLatin1String("get") && r.displayID.isEmpty() && r.setterValue.isEmpty()
                 && r.filePath.isEmpty());
    if (c == QLatin1String("fwupdatesupported"))
        return !(!r.displayID.isEmpty() && r.optionType == QLatin1String("get") && r.setterValue.isEmpty()
                 && r.filePath.isEmpty());
    // The display ID is not tested, so it has no say in whether fwupdate is well formed.
    if (c == QLatin1String("fwupdate"))
        return !(!r.filePath.isEmpty() && r.optionType.isEmpty() && r.setterValue.isEmpty());
    if (c == QLatin1String("brightness") || c == QLatin1String("contrast") || c == QLatin1String("sharpness"))
        return validateBrightnessContrastSharpness(r);
    if (c == QLatin1String("picturemode"))
        return validatePictureMode(r);
    if (c == QLatin1String("freesync") || c == QLatin1String("responsetime"))
        return validateFreeSyncResponseTime(r);
    if (c == QLatin1String("blackstabilizer") || c == QLatin1String("motionblur"))
        return validateBlackStabilizerMotionBlur(r);
    return true;
}

// The display ID needs no test here: the grammar for these commands fills optionType only when it
// has also matched a display.
bool ConsoleIO::validateBrightnessContrastSharpness(const StCommandGenerated& r)
{
    if (r.optionType == QLatin1String("get"))
        return !(r.setterValue.isEmpty() && r.filePath.isEmpty());
    if (r.optionType == QLatin1String("set")) {
        // Only the space character splits: one value word, never two.
        const QStringList parts = r.setterValue.split(QLatin1Char(' '));
        // Splitting an empty text still gives one part, an empty one, so the count alone would let
        // "-o set" without a value through. "50" gives one part and passes; "50 60" gives two and
        // fails.
        return !(parts.size() == 1 && !parts.front().isEmpty());
    }
    return true;
}

namespace {

// The rule for commands whose value may be several words: reading takes no value, set needs one,
// and both need a display and no file path. Unlike the rule for brightness, it does not count the
// words. withList says whether list counts as a reading operation.
bool namedValueRule(const StCommandGenerated& r, bool withList)
{
    const bool read = r.optionType == QLatin1String("get") || (withList && r.optionType == QLatin1String("list"));
    const bool write = r.optionType == QLatin1String("set");
    if (!read && !write)
        return true;
    // "-o get 5" fails because reading must leave the value empty, and "-o set" alone fails
    // because writing must not.
    const bool valueOk = read ? r.setterValue.isEmpty() : !r.setterValue.isEmpty();
    return !(valueOk && !r.displayID.isEmpty() && r.filePath.isEmpty());
}

}  // namespace

bool ConsoleIO::validatePictureMode(const StCommandGenerated& r)
{
    return namedValueRule(r, true);
}

bool ConsoleIO::validateFreeSyncResponseTime(const StCommandGenerated& r)
{
    return namedValueRule(r, true);
}

bool ConsoleIO::validateBlackStabilizerMotionBlur(const StCommandGenerated& r)
{
    return namedValueRule(r, false);
}

QString ConsoleIO::usageText(const QString& command)
{
    // Both arguments go into one arg() call, which replaces every %1 and %2 in a single pass, so
    // the command word fills both of its places.
    const auto getSet = [](const char* word, const char* range) {
        return QStringLiteral("./DMRCLI -c %1 -t [Display ID] -o get\nor\n./DMRCLI -c %1 -t [Display ID] -o set [%2]\n")
            .arg(QLatin1String(word), QLatin1String(range));
    };
    const auto listGetSet = [](const char* word) {
        return QStringLiteral("./DMRCLI -c %1 -t [Display ID] -o list\nor\n./DMRCLI -c %1 -t [Display ID] -o get\nor\n"
                              "./DMRCLI -c %1 -t [Display ID] -o set [value]\n")
            .arg(QLatin1String(word));
    };
    static const QHash<QString, QString> texts{
        {QStringLiteral("run"), QStringLiteral("./DMRCLI -c run\n")},
        {QStringLiteral("exit"), QStringLiteral("./DMRCLI -c exit\n")},
        {QStringLiteral("ping"), QStringLiteral("./DMRCLI -c ping\n")},
        {QStringLiteral("list"), QStringLiteral("./DMRCLI -c list\n")},
        {QStringLiteral("help"), QStringLiteral("./DMRCLI -c help -t [Display ID]\n")},
        {QStringLiteral("fwversion"), QStringLiteral("./DMRCLI -c fwversion -o get\n")},
        {QStringLiteral("fwupdatesupported"), QStringLiteral("./DMRCLI -c fwupdatesupported -t [Display ID] -o get\n")},
        {QStringLiteral("fwupdate"), QStringLiteral("./DMRCLI -c fwupdate -p \"[FW file path]\"\n")},
        {QStringLiteral("brightness"), getSet("brightness", "value: 0 ~ 100")},
        {QStringLiteral("contrast"), getSet("contrast", "value: 0 ~ 100")},
        {QStringLiteral("sharpness"), getSet("sharpness", "value: 0 ~ 100")},
        {QStringLiteral("picturemode"), listGetSet("picturemode")},
        {QStringLiteral("blackstabilizer"), getSet("blackstabilizer", "value: 0 ~ 20")},
        {QStringLiteral("freesync"), listGetSet("freesync")},
        {QStringLiteral("responsetime"), listGetSet("responsetime")},
        {QStringLiteral("motionblur"), getSet("motionblur", "value")},
    };
    // An unknown word gives an empty text, so usageError then shows the format line alone.
    return texts.value(command);
}

QString ConsoleIO::usageError(const StCommandGenerated& record)
{
    return formatLine() + usageText(record.command);
}

QString ConsoleIO::packagePath(const QString& typed, const QString& workingDirectory)
{
    // Resolving an empty text would give the working directory itself, and requests for commands
    // without a package would then carry that folder as their path.
    if (typed.isEmpty())
        return typed;
    // An absolute path ignores the working directory. "../a.bin" typed in /home/u/fw becomes
    // /home/u/a.bin. This works on the text only, so the file need not exist.
    return QDir::cleanPath(QDir(workingDirectory).absoluteFilePath(typed));
}
