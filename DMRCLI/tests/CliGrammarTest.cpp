// The command line: every grammar's pattern, the validation of the parsed
// record, the usage texts written on standard error, and the request the
// record becomes.
#include "DMRCLI/CommandEngine.h"
#include "DMRCLI/ConsoleIO.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

// One row of the table below. Filling the record and judging it are separate outcomes: "-c list 5"
// puts 5 into setterValue and is refused all the same, so a row states both.
struct GrammarCase {
    const char* line;      // as typed after the tool's name
    const char* command;   // set by the caller before the grammar runs
    StCommandGenerated expected;
    bool wellFormed;
};

// The braces fill StCommandGenerated by position, so reordering its QString fields would move
// these texts into the wrong ones without a compile error. errorMessage stays empty and is not
// compared.
StCommandGenerated rec(const char* command, const char* display = "", const char* option = "",
                       const char* value = "", const char* path = "")
{
    return {QString::fromUtf8(command), QString::fromUtf8(display), QString::fromUtf8(option),
            QString::fromUtf8(value),   QString::fromUtf8(path),    QString()};
}

// A line whose pattern does not match leaves nothing but the command: "-o get -t 1" has its
// options in the wrong order and "set 5.5" is no whole number, so both expect rec("brightness"). A
// line that fills the record can still be refused, as "-O Get" is: brightness keeps the option as
// typed, whereas fwversion turns GET into get.
const GrammarCase kGrammar[] = {
    // bare commands
    {"-c list", "list", rec("list"), true},
    {"-c PING", "ping", rec("ping"), true},
    {"-c list 5", "list", rec("list", "", "", "5"), false},
    {"-c exit now", "exit", rec("exit", "", "", "now"), false},
    {"-c list -t 5", "list", rec("list"), true},
    {"-c run", "run", rec("run"), true},
    // help
    {"-c help -t 1", "help", rec("help", "1"), true},
    {"-c help -t 1 all", "help", rec("help", "1", "", "all"), false},
    {"-c help", "help", rec("help"), false},
    {"-c help -t 1 -o get", "help", rec("help"), false},
    // fwupdate
    {"-c fwupdate -p /Users/me/My Firmware.zip", "fwupdate", rec("fwupdate", "", "", "", "/Users/me/My Firmware.zip"), true},
    {"-c fwupdate -t 3 -p fw.zip", "fwupdate", rec("fwupdate", "", "", "", "fw.zip"), true},
    {"-c fwupdate 3 -p fw.zip", "fwupdate", rec("fwupdate", "3", "", "", "fw.zip"), true},
    {"-c fwupdate -p", "fwupdate", rec("fwupdate"), false},
    {"-c fwupdate fw.zip", "fwupdate", rec("fwupdate"), false},
    // fwupdatesupported and fwversion
    {"-c fwupdatesupported -t 2 -o GET", "fwupdatesupported", rec("fwupdatesupported", "2", "GET"), false},
    {"-c fwupdatesupported -t 2 -o get", "fwupdatesupported", rec("fwupdatesupported", "2", "get"), true},
    {"-c fwupdatesupported -o get", "fwupdatesupported", rec("fwupdatesupported", "", "get"), false},
    {"-c fwupdatesupported -t 1 -o set", "fwupdatesupported", rec("fwupdatesupported", "1", "set"), false},
    {"-c fwversion -o GET", "fwversion", rec("fwversion", "", "get"), true},
    {"-c fwversion -t 1 -o get", "fwversion", rec("fwversion", "1", "get"), false},
    // picture mode
    {"-c picturemode -t 1 -o set Game Mode (1)", "picturemode", rec("picturemode", "1", "set", "Game Mode (1)"), true},
    {"-c picturemode -t 1 -o list", "picturemode", rec("picturemode", "1", "list"), true},
    {"-c picturemode -t 1 -o set", "picturemode", rec("picturemode", "1", "set"), false},
    // brightness, contrast, sharpness
    {"-c brightness -t 1 -o set 50", "brightness", rec("brightness", "1", "set", "50"), true},
    {"-c Brightness -T 1 -O Get", "brightness", rec("brightness", "1", "Get"), false},
    {"-c brightness -t 1 -o set -p 50", "brightness", rec("brightness", "1", "set", "-p 50"), false},
    {"-c brightness -t 1 -o set 5.5", "brightness", rec("brightness"), false},
    {"-c brightness -o get -t 1", "brightness", rec("brightness"), false},
    {"-c brightness -t 1 -o set", "brightness", rec("brightness", "1", "set"), false},
    {"-c contrast -t 1 -o set -5", "contrast", rec("contrast", "1", "set", "-5"), true},
    {"-c sharpness -t 1 -o get", "sharpness", rec("sharpness", "1", "get"), true},
    {"-c brightness -t 1 -o list", "brightness", rec("brightness"), false},
    // freesync, responsetime
    {"-c freesync -t 1 -o list", "freesync", rec("freesync", "1", "list"), true},
    {"-c responsetime -t 1 -o set Faster", "responsetime", rec("responsetime", "1", "set", "Faster"), true},
    {"-c responsetime -t 1 -o get Faster", "responsetime", rec("responsetime", "1", "get", "Faster"), false},
    // black stabilizer, motion blur
    {"-c blackstabilizer -t 1 -o set 07", "blackstabilizer", rec("blackstabilizer", "1", "set", "07"), true},
    {"-c motionblur -t 1 -o set On", "motionblur", rec("motionblur", "1", "set", "On"), true},
    {"-c motionblur -t 1 -o list", "motionblur", rec("motionblur"), false},
    // words without grammar
    {"-c backlight -t 1 -o get", "backlight", rec("backlight"), false},
    {"-c foo", "foo", rec("foo"), false},
};

TEST(CliGrammar, PatternsFillTheRecordAndValidationJudgesIt)
{
    for (const GrammarCase& c : kGrammar) {
        SCOPED_TRACE(c.line);
        // The command enters through the record, in lower case: the row for "-c PING" starts from
        // ping and expects ping back.
        StCommandGenerated start;
        start.command = QString::fromUtf8(c.command);
        const StCommandGenerated parsed = ConsoleIO::parseCommand(QString::fromUtf8(c.line), start);
        EXPECT_EQ(parsed.displayID, c.expected.displayID);
        EXPECT_EQ(parsed.optionType, c.expected.optionType);
        EXPECT_EQ(parsed.setterValue, c.expected.setterValue);
        EXPECT_EQ(parsed.filePath, c.expected.filePath);
        EXPECT_EQ(parsed.command, c.expected.command);
        // What validateCommand returns tests true for a refused record, hence the negation: for
        // "-c list 5" it is true, and its negation equals the row's wellFormed, false.
        EXPECT_EQ(!ConsoleIO::validateCommand(parsed), c.wellFormed);
    }
}

TEST(CliGrammar, UsageTextsOnStandardError)
{
    const struct {
        const char* command;
        const char* text;
    } cases[] = {
        {"brightness", "Please use correct command format.\n./DMRCLI -c brightness -t [Display ID] -o get\nor\n"
                       "./DMRCLI -c brightness -t [Display ID] -o set [value: 0 ~ 100]\n"},
        {"blackstabilizer", "Please use correct command format.\n./DMRCLI -c blackstabilizer -t [Display ID] -o get\n"
                            "or\n./DMRCLI -c blackstabilizer -t [Display ID] -o set [value: 0 ~ 20]\n"},
        {"freesync", "Please use correct command format.\n./DMRCLI -c freesync -t [Display ID] -o list\nor\n"
                     "./DMRCLI -c freesync -t [Display ID] -o get\nor\n./DMRCLI -c freesync -t [Display ID] -o set [value]\n"},
        {"motionblur", "Please use correct command format.\n./DMRCLI -c motionblur -t [Display ID] -o get\nor\n"
                       "./DMRCLI -c motionblur -t [Display ID] -o set [value]\n"},
        {"fwupdate", "Please use correct command format.\n./DMRCLI -c fwupdate -p \"[FW file path]\"\n"},
        {"fwversion", "Please use correct command format.\n./DMRCLI -c fwversion -o get\n"},
        {"list", "Please use correct command format.\n./DMRCLI -c list\n"},
        {"help", "Please use correct command format.\n./DMRCLI -c help -t [Display ID]\n"},
        {"backlight", "Please use correct command format.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        // Nothing but the command is set, so each text follows from that word alone: freesync
        // shows its list form, brightness and blackstabilizer their ranges, and backlight, which
        // has no grammar, ends after the first line.
        StCommandGenerated r;
        r.command = QString::fromUtf8(c.command);
        EXPECT_EQ(ConsoleIO::usageError(r).toStdString(), c.text);
    }
}

// A relative path is resolved against the folder passed as second argument, and its dot parts are
// folded away: "sub/../new/pkg.zip" typed in /home/u/fw becomes /home/u/fw/new/pkg.zip. An
// absolute path ignores the folder. An empty one stays empty, so a command without a package does
// not end up naming the folder itself.
TEST(CliGrammar, APackagePathIsSentAbsolute)
{
    const struct {
        const char* typed;
        const char* sent;
    } cases[] = {
        {"pkg.zip", "/home/u/fw/pkg.zip"},
        {"./pkg.zip", "/home/u/fw/pkg.zip"},
        {"../pkg.zip", "/home/u/pkg.zip"},
        {"sub/../new/pkg.zip", "/home/u/fw/new/pkg.zip"},
        {"/srv/images/pkg.zip", "/srv/images/pkg.zip"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(ConsoleIO::packagePath(QString::fromUtf8(c.typed), QStringLiteral("/home/u/fw")).toStdString(), c.sent);
    }
}

// Whatever a user types, the request carries it escaped: Dismora closes a
// connection whose texts hold raw control characters.
TEST(CliGrammar, ControlCharactersInAnyTextAreSentEscaped)
{
    // Whether a raw control character stands inside a JSON text.
    const auto rawInsideText = [](const QByteArray& json) {
        // Two flags follow the JSON as it is read. Outside a text a control character is allowed,
        // since line breaks may separate members. Inside one, a backslash makes the next character
        // literal: the quote in \" does not end the text, while in \\" the second backslash clears
        // the flag and the quote does.
        bool inText = false;
        bool escaped = false;
        for (const char c : json) {
            if (!inText) {
                inText = c == '"';
            } else if (static_cast<unsigned char>(c) < 0x20) {
                // Tested before the escape flag, so a raw control character right after a
                // backslash counts too. The unsigned cast keeps UTF-8 bytes above 0x7F, negative
                // where char is signed, from passing as controls.
                return true;
            } else if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inText = false;
            }
        }
        return false;
    };
    int checked = 0;
    for (char16_t code = 0; code < 0x20; ++code) {
        SCOPED_TRACE(static_cast<int>(code));
        // The letters on both sides keep a tab or line break from standing at an end, where
        // trimming could remove it unnoticed.
        const QString typed = QStringLiteral("a") + QChar(code) + QStringLiteral("b");
        StCommandGenerated record;
        record.command = record.displayID = record.optionType = record.setterValue = typed;
        // The path is absolute, so the folder given to requestText plays no part and the path is
        // expected back unchanged.
        record.filePath = QStringLiteral("/fw/") + typed;
        const QByteArray sent = CommandEngine::requestText(record, QStringLiteral("/home/u")).toUtf8();
        EXPECT_FALSE(rawInsideText(sent)) << sent.toStdString();
        // Dropping the character would also satisfy the check above, so the request is parsed back
        // and must yield the typed text. Text that does not parse gives an empty object, whose
        // empty strings fail the comparisons.
        const QJsonObject request = QJsonDocument::fromJson(sent).object();
        for (const char* key : {"commandValue", "displayID", "optionType", "setValue"})
            EXPECT_EQ(request.value(QLatin1String(key)).toString(), typed) << key;
        EXPECT_EQ(request.value(QLatin1String("path")).toString(), record.filePath);
        ++checked;
    }
    EXPECT_EQ(checked, 0x20);
}

}  // namespace
