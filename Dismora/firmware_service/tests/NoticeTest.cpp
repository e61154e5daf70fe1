// The release notice parser on the notice texts the update server serves.
#include "Dismora/firmware_service/FWNoticeXMLParser.h"

#include <gtest/gtest.h>

namespace {

// Parses one text with a parser of its own, so nothing carries over between calls. The error flag
// is read after parsing and only for callers that pass a pointer; the map comes back even when
// parsing failed.
QVariantMap parse(const char* text, bool* error = nullptr)
{
    FWNoticeXMLParser parser;
    parser.parseXMLData(QByteArray(text));
    if (error)
        *error = parser.readIsParserError();
    return parser.readAllLanguageNotice();
}

TEST(ReleaseNotice, ItemsVersionsAndLanguages)
{
    // Starts as the opposite of what is expected, so a false afterwards can only come from
    // parse().
    bool error = true;
    const QVariantMap all = parse(
        "<notice><English><version>1.02</version><release_date>2026-01-05</release_date>"
        "<update_desc>Fixes</update_desc><item>A</item><item>B</item><item>C</item></English>"
        "<Korean><version>1.02</version><version>b</version><item>X&amp;Y</item></Korean></notice>",
        &error);
    EXPECT_FALSE(error);
    // Each language is a map nested in the outer one. toMap() gives an empty map for an absent
    // language, so the comparisons below would fail without a crash.
    const QVariantMap english = all.value(QStringLiteral("English")).toMap();
    // Each item gets a leading dash, and a line feed stands between items but not after the last.
    EXPECT_EQ(english.value(QStringLiteral("item")).toString(), QStringLiteral("-A\n-B\n-C"));
    EXPECT_EQ(english.value(QStringLiteral("release_date")).toString(), QStringLiteral("2026-01-05"));
    const QVariantMap korean = all.value(QStringLiteral("Korean")).toMap();
    // A text in several runs is one item; two version elements join.
    EXPECT_EQ(korean.value(QStringLiteral("item")).toString(), QStringLiteral("-X&Y"));
    EXPECT_EQ(korean.value(QStringLiteral("version")).toString(), QStringLiteral("1.02b"));

    // The current language has no fallback.
    EXPECT_TRUE(FWNoticeXMLParser::noticeForLanguage(all, 1).isEmpty());
    EXPECT_EQ(FWNoticeXMLParser::noticeForLanguage(all, 6), korean);
    // These three indexes lead to the English notice, whereas index 1 above gives an empty map
    // although English is present.
    for (int index : {0, 13, -1})
        EXPECT_EQ(FWNoticeXMLParser::noticeForLanguage(all, index), english) << index;
    EXPECT_EQ(FWNoticeXMLParser::languageElementName(3), QStringLiteral("France"));
}

TEST(ReleaseNotice, LineBreaksBetweenElements)
{
    // The breaks after the opening English tag and after the item leave no trace. The one followed
    // by two spaces is appended to the version, turning "1" into "1" plus a line feed and two
    // spaces.
    const QVariantMap all = parse("<n>\r\n<English>\r\n<version>1</version>\n  <item>A</item>\r\n</English></n>");
    const QVariantMap english = all.value(QStringLiteral("English")).toMap();
    // A line feed with indentation belongs to the element that ended last.
    EXPECT_EQ(english.value(QStringLiteral("version")).toString(), QStringLiteral("1\n  "));
    EXPECT_EQ(english.value(QStringLiteral("item")).toString(), QStringLiteral("-A"));
}

// A language counts once its closing tag was read. In the first case English is closed before the
// mismatched Korean tag, so one language remains; in the last, English is still open and none
// does.
TEST(ReleaseNotice, BrokenNoticesAreErrorsThatKeepWhatWasComplete)
{
    const struct {
        const char* text;
        int languages;
    } cases[] = {
        {"<n><English><version>1</version></English><Korean><version>2</Korean></n>", 1},
        {"not xml at all", 0},
        {"", 0},
        {"<n><English><item>A</item>", 0},
    };
    for (const auto& c : cases) {
        bool error = false;
        EXPECT_EQ(parse(c.text, &error).size(), c.languages) << c.text;
        EXPECT_TRUE(error) << c.text;
    }
}

// A notice nested deep is refused at the limit, not read to its end.
TEST(ReleaseNotice, NestingPastTheLimitIsAnError)
{
    // Puts a finished English notice ahead of the nested elements, so there is something to keep
    // when the parser stops at the limit.
    const auto nested = [](int levels) {
        QByteArray text = "<n><English><version>1</version></English>";
        for (int i = 0; i < levels; ++i)
            text += "<a>";
        for (int i = 0; i < levels; ++i)
            text += "</a>";
        return text + "</n>";
    };
    // The root element n takes one level itself. With kMaxDepth - 1 inner elements the depth is
    // exactly kMaxDepth, which is still accepted; one more is an error.
    const struct {
        int levels;
        bool error;
    } cases[] = {{FWNoticeXMLParser::kMaxDepth - 1, false}, {FWNoticeXMLParser::kMaxDepth, true}, {100000, true}};
    for (const auto& c : cases) {
        FWNoticeXMLParser parser;
        parser.parseXMLData(nested(c.levels));
        EXPECT_EQ(parser.readIsParserError(), c.error) << c.levels;
        EXPECT_EQ(parser.readAllLanguageNotice().size(), 1) << c.levels;
    }
}

}  // namespace
