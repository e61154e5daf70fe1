/*
 * Checks a set of independent helpers: language choice, fitting a text to a button, date texts,
 * JSON, files below the home folder, delayed calls and the translation of displayed texts. Where a
 * result would depend on the machine, the test supplies its own input: a width function, a locale
 * and time zone, a temporary home or a resource folder. Those set through environment variables
 * hold for the whole process and are undone at the end.
 */
#include "Dismora/core/QVGenericHelper.h"
#include "testsupport/QtTestApp.h"
#include "shared/PlistFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(QVGenericHelper, LanguageIndexOfTheUiLanguage)
{
    // The region counts only where the table separates variants, as for Portuguese and Chinese;
    // de-AT is plain German. Index 0 serves both English and any language without an entry.
    const std::pair<const char*, int> cases[] = {
        {"pt-BR", 9}, {"pt-PT", 8}, {"zh-Hant-TW", 12}, {"zh-Hans-CN", 11}, {"en-GB", 0}, {"sv", 0},
        {"de-AT", 1}, {"fr-CA", 3}, {"ja", 5},          {"ru-RU", 10},      {"", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QVGenericHelper::languageIndexFor(c.first), c.second) << c.first;
}

TEST(QVGenericHelper, LanguageCodesCompareEqualIgnoringCaseButPrefixesWithCase)
{
    // A whole code matches in any case, a prefix only in exact case: EN finds en, but EN-US finds
    // nothing. There is no plain pt to fall back on, so pt alone has no match while pt-PT-x finds
    // pt-PT.
    const std::pair<const char*, std::optional<QString>> cases[] = {
        {"EN", QString("en")},       {"EN-US", std::nullopt}, {"en-US", QString("en")},
        {"pt", std::nullopt},        {"sv", std::nullopt},    {"pt-BR", QString("pt-BR")},
        {"pt-PT-x", QString("pt-PT")}, {"pt-PT", QString("pt-PT")}, {"zh-Hant-HK", QString("zh-Hant")},
        {"tr-TR", QString("tr")},    {"de-CH", QString("de")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QVGenericHelper::findLanguageCodeFor(c.first), c.second) << c.first;
}

TEST(QVGenericHelper, ButtonFontShrinksPointByPointDownToFive)
{
    // A made-up width of ten per point keeps the sums exact on any machine. The text needs 20 more
    // than its width: at 13 points 150 is too much for a button of 140, at 12 points 140 just
    // fits. Five is the lower bound, also for a default below it, as 4 becoming 5 shows.
    const auto widthGrowingWithSize = [](double size) { return size * 10.0; };
    const struct {
        double defaultSize;
        double buttonWidth;
        double expected;
    } cases[] = {
        {13.0, 200.0, 13.0},  // 130 + 20 fits
        {13.0, 140.0, 12.0},  // 120 + 20 fits
        {4.0, 1000.0, 5.0},
        {13.0, 10.0, 5.0},    // too wide even at 6
        {5.5, 10.0, 5.0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QVGenericHelper::shrunkFontSize(c.defaultSize, c.buttonWidth, widthGrowingWithSize), c.expected)
            << c.defaultSize << " in " << c.buttonWidth;
}

TEST(QVGenericHelper, MeasuresTextAndSetsTheButtonFont)
{
    ensureQtApp();
    // Font metrics differ between machines, so sizes are only compared with each other.
    const double narrow = QVGenericHelper::findWidthForText("Hi", "Sans", 12);
    const double wide = QVGenericHelper::findWidthForText("Hi there, a longer text", "Sans", 12);
    EXPECT_GT(narrow, 0);
    EXPECT_GT(wide, narrow);
    EXPECT_GT(QVGenericHelper::findHeightForText("one\ntwo", "Sans", 12),
              QVGenericHelper::findHeightForText("one", "Sans", 12));

    QPushButton button;
    // Narrower than the margin alone, so no size can fit and the font ends at the lower bound.
    button.resize(10, 20);
    QVGenericHelper::updateButtonFont(&button, "A text far wider than ten", "Sans", 13);
    EXPECT_EQ(button.font().pointSizeF(), 5.0);
    QVGenericHelper::updateButtonFont(nullptr, "x", "Sans", 13);  // no button: nothing to set
}

TEST(QVGenericHelper, DateTextOfWholeSeconds)
{
    // A 12-hour clock with the day period: midnight is 12 AM, 13:05 is 1:05 PM.
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    // The number is taken as whole seconds despite the function's name: 13 × 3600 + 5 × 60 = 47100
    // is 01:05 PM. Zone and locale are passed in so that the machine's own settings do not matter.
    const struct {
        qint64 seconds;
        QLocale locale;
        QTimeZone zone;
        QString text;
    } cases[] = {
        {0, english, QTimeZone::utc(), "1970.01.01 12:00 AM"},
        {13 * 3600 + 5 * 60, english, QTimeZone::utc(), "1970.01.01 01:05 PM"},
        {12 * 3600 + 59 * 60, english, QTimeZone::utc(), "1970.01.01 12:59 PM"},
        {0, english, QTimeZone(3600), "1970.01.01 01:00 AM"},
        // The day period is the locale's own text, not forced to capitals.
        {13 * 3600, QLocale(QLocale::English, QLocale::UnitedKingdom), QTimeZone::utc(), "1970.01.01 01:00 pm"},
        {13 * 3600, QLocale(QLocale::Japanese), QTimeZone::utc(), QString::fromUtf8("1970.01.01 01:00 \u5348\u5f8c")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QVGenericHelper::generateDateFromMilliSecond(c.seconds, c.locale, c.zone), c.text) << c.seconds;
}

TEST(QVGenericHelper, JsonIsCompactAndRefusedForValuesWithoutAJsonForm)
{
    const QVariantMap reply{{"STATUS", "OK"}, {"VALUE", 42}, {"LIST", QVariantList{1, "a"}}};
    // The keys come out sorted, as a QVariantMap keeps them, which makes the text comparable as a
    // whole.
    EXPECT_EQ(QVGenericHelper::encodeDictionaryToJSON(reply), QString(R"({"LIST":[1,"a"],"STATUS":"OK","VALUE":42})"));
    // Dates, NaN and byte arrays have no JSON form. One such value refuses the whole dictionary,
    // even when it sits in a nested one, instead of being written as null or text.
    EXPECT_FALSE(QVGenericHelper::encodeDictionaryToJSON({{"when", QDateTime::currentDateTime()}}));
    EXPECT_FALSE(QVGenericHelper::encodeDictionaryToJSON({{"x", std::numeric_limits<double>::quiet_NaN()}}));
    EXPECT_FALSE(QVGenericHelper::encodeDictionaryToJSON({{"deep", QVariantMap{{"bytes", QByteArray("x")}}}}));
    EXPECT_TRUE(QVGenericHelper::isKeyExistsInDictionary(reply, "VALUE"));
    EXPECT_FALSE(QVGenericHelper::isKeyExistsInDictionary(reply, "value"));
}

TEST(QVGenericHelper, SaveFileCreatesTheFolderAndReplacesTheFileWhole)
{
    QTemporaryDir home;
    // The tilde in the paths below follows HOME, which is pointed at a temporary folder and put
    // back on the last line. The checks between are EXPECTs; an ASSERT that fails would return
    // early and leave later tests with a deleted home.
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", home.path().toUtf8());
    QVGenericHelper::saveFile(QVariantMap{{"ReInit", true}, {"Count", 2}}, "~/support/deep", "~/support/deep/t.plist");
    const QString path = home.filePath("support/deep/t.plist");
    EXPECT_TRUE(QVGenericHelper::isFileExists("~/support/deep/t.plist"));
    EXPECT_EQ(PlistFile::getDataFromPath(path, "ReInit").toBool(), true);
    EXPECT_EQ(PlistFile::getDataFromPath(path, "Count").toInt(), 2);

    // The second save has no ReInit key. It must be gone afterwards, which shows that the file is
    // replaced and not merged.
    QVGenericHelper::saveFile(QVariantMap{{"Count", 0}}, "~/support/deep", "~/support/deep/t.plist");
    EXPECT_FALSE(PlistFile::getDataFromPath(path, "ReInit").isValid());
    EXPECT_EQ(PlistFile::getDataFromPath(path, "Count").toInt(), 0);

    QVGenericHelper::createFile("~/other", "~/other/empty.plist");
    EXPECT_TRUE(QFile::exists(home.filePath("other/empty.plist")));
    EXPECT_FALSE(QVGenericHelper::isFileExists("~/missing"));
    qputenv("HOME", oldHome);
}

TEST(QVGenericHelper, DelayedBlockRunsOnTheMainLoop)
{
    ensureQtApp();
    bool ran = false;
    // The delay is in seconds. The block runs when the event loop turns, which spinUntil sees to.
    QVGenericHelper::delayCallback([&ran] { ran = true; }, 0.01);
    // An empty callback must be harmless.
    QVGenericHelper::delayCallback(nullptr, 0.0);
    EXPECT_TRUE(spinUntil([&ran] { return ran; }));
}

namespace {

// Strings tables of a test installation: English and German.
class TranslationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        writeTable("en", R"({"OFF_KEY": "Off", "ON_KEY": "On"})");
        // The German table has one key more than the English one, for the case of a text without a
        // counterpart.
        writeTable("de", R"({"OFF_KEY": "Aus", "ON_KEY": "Ein", "ONLY_DE": "Nur"})");
        qputenv("DISMORA_RESOURCE_DIR", m_dir.path().toUtf8());
    }
    // Later tests in this process must not look for resources in a folder that is already deleted.
    void TearDown() override { qunsetenv("DISMORA_RESOURCE_DIR"); }
    void writeTable(const QString& code, const QByteArray& json)
    {
        // The language folder has to exist before the file in it can be opened for writing.
        QDir(m_dir.path()).mkpath(code + ".lproj");
        QFile file(m_dir.filePath(code + ".lproj/Localizable.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(json);
    }
    QTemporaryDir m_dir;
};

}  // namespace

TEST_F(TranslationTest, DisplayedTextsTranslateThroughTheirKey)
{
    // Translation takes two steps: the displayed text is looked up in the table of the UI language
    // to get its key, then the key in the table of the wanted language. So Aus leads to OFF_KEY
    // and on to Off. If the second step finds no text, the comment is returned, or the key when
    // the comment is empty; if the first finds no key, the comment is returned as it is.
    const struct {
        const char* uiLanguage;
        const char* language;
        const char* value;
        const char* comment;
        QString expected;
    } cases[] = {
        {"de-DE", "en", "Aus", "", "Off"},          // de-DE has no folder: the code de serves
        {"de", "en", "Ein", "", "On"},
        {"de", "de", "Aus", "", "Aus"},
        {"de", "en", "Nur", "", "ONLY_DE"},         // the English table lacks the text: the key
        {"de", "en", "Nur", "fallback", "fallback"},
        {"de", "en", "Unbekannt", "", ""},         // no key has the text
        {"de", "en", "Unbekannt", "dflt", "dflt"},
        {"sv", "en", "Off", "", "Off"},             // no Swedish table: the English texts were shown
        {"de", "fr", "Aus", "", QString()},         // no French table
    };
    for (const auto& c : cases) {
        const QString result = QVGenericHelper::readLocalizedStringInLaunguage(c.language, c.value, c.comment,
                                                                               c.uiLanguage);
        EXPECT_EQ(result, c.expected) << c.uiLanguage << " " << c.value << " -> " << c.language;
        // Qt treats a null and an empty string as equal, so the missing table (null) and the
        // unknown text (empty) are told apart here.
        EXPECT_EQ(result.isNull(), c.expected.isNull()) << c.value;
    }
    // The search runs in the UI language's table, so the unknown code xx does not prevent a match;
    // the text must match in case as well.
    EXPECT_EQ(QVGenericHelper::findLocalizationKeyByValue("Aus", "xx", "de"), QString("OFF_KEY"));
    EXPECT_EQ(QVGenericHelper::findLocalizationKeyByValue("aus", "en", "de"), std::nullopt);
}
