// Dismora's replies as the tool prints them: the dispatch of reply lines,
// the error texts, the value printers, the firmware stream, the display
// list and the help table, with the exact texts.
#include "DMRCLI/ClientVocabulary.h"
#include "DMRCLI/IPCClientEngine.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Drives one engine through a single command and records what it prints and how it ends. The three
// callbacks capture this, so an instance has to stay where it was built: moving it would leave the
// engine writing into the old object. The strings are declared before the engine and therefore
// outlive it on destruction.
struct ToolRun {
    QString out;
    QString err;
    // Counted rather than kept as a flag, so that a second finish for the same command shows up as
    // 2.
    int finishes = 0;
    // Stays at -1 until the finish callback runs, which tells "not finished yet" apart from exit
    // status 0.
    int status = -1;
    std::unique_ptr<IPCClientEngine> engine;

    explicit ToolRun(const char* command, const char* option = "get")
    {
        engine = std::make_unique<IPCClientEngine>([this](const QString& t) { out += t; },
                                                   [this](const QString& t) { err += t; },
                                                   [this](int s) {
                                                       ++finishes;
                                                       status = s;
                                                   });
        // The command has to be recorded before any reply is fed, because the replies don't name
        // it: the same MESSAGE of ERROR prints different texts for brightness, responsetime and
        // help.
        engine->recordSentCommand(QString::fromUtf8(command), QStringLiteral("1"), QString(),
                                  QString::fromUtf8(option), QString());
    }
    // Passes the bytes on exactly as given and adds no line feed, so each test decides where a
    // line ends and where a read is cut. The bytes are taken up to the first NUL.
    ToolRun& feed(const char* bytes)
    {
        engine->handleResponse(QByteArray(bytes));
        return *this;
    }
};

// Has no line feed at its end, so the tests below can add one, cut the line or leave it open. The
// key is spelled with three s's in all the brightness replies here, and the value is found under
// that spelling.
const char* const kBrightness =
    R"({"STATUS":"PASS","currentBrightnesss":50,"is_brightness_supported":true,"MonitorID":1})";

// One read may hold several lines. After a normal reply the next line is still printed, yet the
// finish callback runs once; after an error line the second reply prints nothing. A bare line feed
// finishes with 0 and no output, while a JSON array neither prints nor finishes, so status keeps
// its -1. The code with a trailing space shows that codes must match in full: it gets the general
// text instead of "Option value is invalid."
TEST(CliReplies, DispatchOfReplyLines)
{
    const struct {
        const char* name;
        const char* command;
        const char* option;
        const char* receive;
        const char* out;
        int finishes;
        int status;
    } cases[] = {
        {"two replies in one read", "brightness", "get",
         R"({"currentBrightnesss":50,"is_brightness_supported":true})" "\n"
         R"({"currentBrightnesss":51,"is_brightness_supported":true})" "\n",
         "Brightness value is : 50\nBrightness value is : 51\n", 1, 0},
        {"only a line feed", "brightness", "get", "\n", "", 1, 0},
        {"error line and a second reply", "brightness", "set",
         R"({"STATUS":"ERROR","MESSAGE":"JSON_KEY_INVALID_OPTION"})" "\n" R"({"currentBrightnesss":1})" "\n",
         "Option value is invalid.\n", 1, 3},
        {"code outside the table", "ping", "", R"({"STATUS":"ERROR","MESSAGE":"JSON_KEY_INVALID_OPTION "})" "\n",
         "No supported command found.\n", 1, 3},
        {"error line without MESSAGE", "ping", "", R"({"STATUS":"ERROR"})" "\n", "No supported command found.\n", 1, 3},
        {"one-instance refusal", "list", "",
         R"({"STATUS":"ERROR","MESSAGE":"JSON_KEY_MESSAGE_ONLY_ONE_INSTANCE"})" "\n",
         "Only one instance of command line interface is allowed. Please wait until the current execution is "
         "completed.\n", 1, 3},
        {"pop-up line", "brightness", "get",
         R"({"strPopUpStatus":"strOpen","strMsgForPopUP":"Dismora re-init operation is in progress."})" "\n",
         "Dismora re-init operation is in progress.\n", 1, 3},
        {"ping answered", "ping", "", R"({"MESSAGE":"JSON_KEY_PING_RESPONSE"})" "\n", "Dismora is available.\n", 1, 0},
        {"ping answered otherwise", "ping", "", R"({"MESSAGE":"HELLO"})" "\n", "", 1, 3},
        {"exit", "exit", "", R"({"MESSAGE":"Dismora process terminated."})" "\n", "Dismora process terminated.\n", 1, 0},
        {"JSON array", "ping", "", "[1,2]\n", "", 0, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new run for each case, since the engine keeps the recorded command and its finished
        // state between reads.
        ToolRun run(c.command, c.option);
        run.feed(c.receive);
        EXPECT_EQ(run.out.toStdString(), c.out);
        EXPECT_EQ(run.finishes, c.finishes);
        EXPECT_EQ(run.status, c.status);
    }
}

TEST(CliReplies, ALineCutByTheTransportWaitsForItsRest)
{
    ToolRun run("brightness");
    const std::string whole = std::string(kBrightness) + "\n";
    // The first 20 bytes end just after the opening quote and "cu" of the brightness key, so the
    // cut falls inside a JSON string. The engine must hold this piece without printing or
    // finishing until the line feed arrives.
    run.feed(whole.substr(0, 20).c_str());
    EXPECT_EQ(run.finishes, 0);
    EXPECT_TRUE(run.out.isEmpty());
    run.feed(whole.substr(20).c_str());
    EXPECT_EQ(run.out.toStdString(), "Brightness value is : 50\n");
    EXPECT_EQ(run.status, 0);
}

TEST(CliReplies, ALastLineWithoutLineFeedIsReadAtTheEndOfTheStream)
{
    ToolRun run("brightness");
    run.feed(kBrightness);
    EXPECT_EQ(run.finishes, 0);
    // Without a line feed the complete object is still held back; the end of the stream is what
    // releases it for parsing.
    run.engine->handleEndOfStream();
    EXPECT_EQ(run.out.toStdString(), "Brightness value is : 50\n");
}

TEST(CliReplies, TwoRepliesRunTogetherDoNotParse)
{
    ToolRun run("ping");
    run.feed(R"({"MESSAGE":"A"}{"MESSAGE":"B"})" "\n");
    // Lines are split at line feeds and not at closing braces, so two objects on one line are a
    // parse error. It goes to the error output, and only its fixed beginning is compared.
    EXPECT_TRUE(run.err.startsWith(QStringLiteral("Error parsing JSON: ")));
    EXPECT_EQ(run.status, ClientVocabulary::kExitRefused);
}

// The reply's support flag comes before its value: with false, a brightness of 5 isn't printed.
// Values aren't checked against the 0 to 100 of the usage text, so 255 is printed as received. A
// MESSAGE of ERROR gives the usage text for brightness set but the option text for responsetime
// set, and blackstabilizer still prints its value. An empty picturemodes array prints nothing,
// whereas a missing freesynclist prints a notice under the heading.
TEST(CliReplies, ValuePrinters)
{
    const struct {
        const char* command;
        const char* option;
        const char* reply;
        const char* out;
    } cases[] = {
        {"brightness", "set", R"({"MESSAGE":"ERROR"})",
         "Please use correct command format.\n./DMRCLI -c brightness -t [Display ID] -o get\nor\n"
         "./DMRCLI -c brightness -t [Display ID] -o set [value: 0 ~ 100]\n"},
        {"responsetime", "set", R"({"MESSAGE":"ERROR"})", "Option value is invalid.\n"},
        {"responsetime", "list", R"({"MESSAGE":"ERROR"})",
         "Please use correct command format.\n./DMRCLI -c responsetime -t [Display ID] -o list\nor\n"
         "./DMRCLI -c responsetime -t [Display ID] -o get\nor\n./DMRCLI -c responsetime -t [Display ID] -o set [value]\n"},
        {"brightness", "get", R"({"is_brightness_supported":false,"currentBrightnesss":5})",
         "No supported command found.\n"},
        {"brightness", "set", R"({"is_brightness_supported":false,"currentBrightnesss":5})",
         "No supported command found.\n"},
        {"brightness", "get", R"({"is_brightness_supported":true,"currentBrightnesss":255})",
         "Brightness value is : 255\n"},
        {"contrast", "set", R"({"is_contrast_supported":true,"currentContrast":70})", "Contrast value is : 70\n"},
        {"sharpness", "get", R"({"is_sharpness_supported":true,"currentSharpness":60})", "Sharpness value is : 60\n"},
        {"freesync", "list", R"({"is_freesync_supported":true,"freesynclist":["Off","On"]})",
         "Freesync list :\nOff\nOn\n"},
        {"freesync", "list", R"({"is_freesync_supported":true})",
         "Freesync list :\nNo values found or data is not in expected format\n"},
        {"freesync", "get", R"({"is_freesync_supported":true,"currentFreeSync":"On"})", "Freesync value is : On\n"},
        {"responsetime", "get", R"({"is_response_time_supported":true,"currentResponseTime":"Fast"})",
         "Response time value is : Fast\n"},
        {"picturemode", "list", R"({"picturemodes":["Standard","FPS 1"]})", "Standard\nFPS 1\n"},
        {"picturemode", "list", R"({"picturemodes":[]})", ""},
        {"picturemode", "get", R"({"current_picturemode":"Standard"})", "Picture mode value is : Standard\n"},
        {"motionblur", "list", R"({"is_motionblur_supported":true,"BlurMotionReduction":"Off"})",
         "No supported command found.\n"},
        {"motionblur", "get", R"({"is_motionblur_supported":true,"BlurMotionReduction":"Off"})",
         "Motion Blur value is : Off\n"},
        {"blackstabilizer", "get",
         R"({"MESSAGE":"ERROR","is_blackstabilizer_supported":true,"currentBlackStabilizer":20})",
         "Blackstabilizer value is : 20\n"},
        {"fwupdatesupported", "get", R"({"IS_FW_SUPPORTED":false})", "This monitor does not support firmware update.\n"},
        {"fwupdatesupported", "get", R"({"IS_FW_SUPPORTED":true})", "This monitor supports firmware update.\n"},
        {"fwversion", "set", R"({"FW_VERSION":"1.0"})", "No supported command found.\n"},
        {"fwversion", "get", R"({"FW_VERSION":"1.0"})", "FW Version value is : 1.0\n"},
    };
    for (const auto& c : cases) {
        // The rows have no names and several share command and option, so the reply is part of the
        // trace too.
        SCOPED_TRACE(std::string(c.command) + " " + c.option + " " + c.reply);
        ToolRun run(c.command, c.option);
        run.feed((std::string(c.reply) + "\n").c_str());
        EXPECT_EQ(run.out.toStdString(), c.out);
        EXPECT_EQ(run.finishes, 1);
    }
}

// A firmware update answers with many lines for one command, so the started and progress lines
// must leave the run unfinished; only a closing status ends it.
TEST(CliReplies, FirmwareStream)
{
    ToolRun run("fwupdate", "");
    run.feed(R"({"STATUS":"PASS","JSON_KEY_FW_STATUS":"JSON_KEY_FW_STATUS_STARTED"})" "\n");
    EXPECT_EQ(run.finishes, 0);
    run.feed(R"({"STATUS":"PASS","JSON_KEY_FW_STATUS":"MESSAGE_FW_PROGRESS","MESSAGE_FW_PROGRESS_VALUE":45})" "\n");
    // The bar has 20 cells of 5 percent each, so 45 gives 9 dashes and 11 blanks. The leading
    // carriage return and the absent line feed let each step overwrite the one before on a
    // console.
    EXPECT_EQ(run.out.toStdString(), "\r[---------           ] 45%");
    // Only the collected text is emptied, so the next comparison covers new output while the same
    // engine carries on with the update.
    run.out.clear();
    run.feed(R"({"STATUS":"PASS","JSON_KEY_FW_STATUS":"MESSAGE_FW_PROGRESS"})" "\n"
             R"({"STATUS":"PASS","JSON_KEY_FW_STATUS":"JSON_KEY_FW_STATUS_COMPLETED"})" "\n");
    // A progress line without a value counts as 0 percent. Before the closing message, blanks
    // between two carriage returns wipe the bar, so no remains of it stand behind the text.
    EXPECT_EQ(run.out.toStdString(), "\r[                    ] 0%\r                            "
                                     "\rMonitor software update successfully completed.\n\n");
    EXPECT_EQ(run.finishes, 1);
    EXPECT_EQ(run.status, 0);

    // Closing codes other than completion. Having the latest software already counts as success
    // with status 0, and an unknown code ends the run with 3 and no text.
    const struct {
        const char* code;
        const char* out;
        int status;
    } finals[] = {
        {"JSON_KEY_FW_STATUS_NO_USB", "The USB cable is not connected.\n", 3},
        {"JSON_KEY_FW_STATUS_MORE_MONITOR", "More than 1 monitors are connected.\n", 3},
        {"JSON_KEY_FW_LATEST_INSTALLED", "Current version is the latest software.\n", 0},
        {"SOMETHING_ELSE", "", 3},
    };
    for (const auto& f : finals) {
        SCOPED_TRACE(f.code);
        ToolRun r("fwupdate", "");
        r.feed((std::string(R"({"STATUS":"PASS","JSON_KEY_FW_STATUS":")") + f.code + "\"}\n").c_str());
        EXPECT_EQ(r.out.toStdString(), f.out);
        EXPECT_EQ(r.status, f.status);
    }
}

// An entry without DISPLAY_NAME, here ID 2, is left out of the list. The number of tabs depends on
// the length of the ID: four follow "1" and three follow "123456789".
TEST(CliReplies, DisplayList)
{
    ToolRun run("list", "");
    run.feed(R"({"STATUS":"PASS","DISPLAY_LIST":[{"DISPLAY_ID":"1","DISPLAY_NAME":"A"},{"DISPLAY_ID":"2"},)"
             R"({"DISPLAY_ID":"123456789","DISPLAY_NAME":"B"},{"DISPLAY_ID":"12345678","DISPLAY_NAME":"C"}]})" "\n");
    EXPECT_EQ(run.out.toStdString(), "[Monitor Display ID]\t\t[Monitor Name in EDID]\n1\t\t\t\tA\n123456789\t\t\tB\n"
                                     "12345678\t\tC\n");
    ToolRun empty("list", "");
    empty.feed(R"({"STATUS":"PASS","DISPLAY_LIST":[]})" "\n");
    // An empty list is no error; the heading is printed alone.
    EXPECT_EQ(empty.out.toStdString(), "[Monitor Display ID]\t\t[Monitor Name in EDID]\n");
}

TEST(CliReplies, HelpTable)
{
    ToolRun none("help", "");
    // The help list is a string that itself holds JSON, so it is parsed a second time. With no
    // flags in it the fwupdatesupported row still appears, but fwupdate and fwversion don't.
    none.feed(R"({"MESSAGE":"PASS","JSON_KEY_HELP_LIST":"{}"})" "\n");
    EXPECT_EQ(none.out.toStdString(), "[Command]            [Description]\nfwupdatesupported    Get FW Update Supported\n");

    ToolRun all("help", "");
    all.feed(R"({"MESSAGE":"PASS","JSON_KEY_HELP_LIST":"{\"JSON_KEY_HELP_BRIGHTNESS_SUPPORT\":true,)"
             R"(\"JSON_KEY_HELP_CONTRAST_SUPPORT\":true,\"JSON_KEY_HELP_SHARPNESS_SUPPORT\":true,)"
             R"(\"JSON_KEY_HELP_PICTURE_MODE_SUPPORT\":true,\"JSON_KEY_HELP_BLACKSTABILIZER_SUPPORT\":true,)"
             R"(\"JSON_KEY_HELP_FREESYNC_SUPPORT\":true,\"JSON_KEY_HELP_RESPONSETIME_SUPPORT\":true,)"
             R"(\"JSON_KEY_HELP_MOTION_BLUR_SUPPORT\":true,\"JSON_KEY_HELP_FW_SUPPORT\":true}"})" "\n");
    // Skipping empty parts drops the piece after the final line feed, which would otherwise count
    // as a thirteenth line.
    const QStringList lines = all.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Twelve lines are the heading, eight rows for picture settings and three for firmware. This
    // has to be an ASSERT, because the at() calls below need those indexes to exist.
    ASSERT_EQ(lines.size(), 12);
    EXPECT_EQ(lines.at(0).toStdString(), "[Command]            [Description]");
    EXPECT_EQ(lines.at(1).toStdString(), "brightness           Get/Set Brightness");
    EXPECT_EQ(lines.at(9).toStdString(), "fwupdate             FW Update");
    EXPECT_EQ(lines.at(10).toStdString(), "fwupdatesupported    Get FW Update Supported");
    EXPECT_EQ(lines.at(11).toStdString(), "fwversion            Get FW Version");

    // A missing list is reported as a failure, unlike the empty object above, which still gives a
    // table.
    ToolRun missing("help", "");
    missing.feed(R"({"MESSAGE":"PASS"})" "\n");
    EXPECT_EQ(missing.out.toStdString(), "Failed to parse help command list.\n");

    ToolRun error("help", "");
    error.feed(R"({"MESSAGE":"ERROR"})" "\n");
    EXPECT_EQ(error.out.toStdString(), "Please use correct command format.\n./DMRCLI -c help -t [Display ID]\n");
}

// Codes are found in lower case as well, and an empty code gets the general text. The texts come
// back without a line feed, which is added when they are printed. They are compared letter by
// letter, so even a change of grammar has to be made here too.
TEST(CliReplies, ErrorTexts)
{
    EXPECT_EQ(ClientVocabulary::errorTextFor(QStringLiteral("json_key_cmd_not_supported")).toStdString(),
              "No supported command found.");
    EXPECT_EQ(ClientVocabulary::errorTextFor(QStringLiteral("MESSAGE_APP_INITIALIZING")).toStdString(),
              "Dismora re-init operation is in progress.");
    EXPECT_EQ(ClientVocabulary::errorTextFor(QStringLiteral("JSON_KEY_CAN_NOT_SET_VALUE")).toStdString(),
              "The monitor value cannot be changed. Current monitor setting will not allowed to change this command.");
    EXPECT_EQ(ClientVocabulary::errorTextFor(QString()).toStdString(), "No supported command found.");
}

}  // namespace
