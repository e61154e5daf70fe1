/*
 * Turns version texts into a yes or no on newer firmware. A package name goes through
 * parsePackageName into a ServerVersions, the installed texts arrive in the same struct type, and
 * compare looks up a comparison name in a fixed table and runs its part checks until one finds a
 * newer part. Each check pairs a struct member with one of four rules, which differ in how they
 * read digits and dots. The number readers stop quietly at the first character they can't use, so
 * malformed text ends as a low number and not as an error. Nothing here keeps state between calls.
 */
#include "Dismora/firmware_service/FirmwareVersionRules.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <functional>
#include <map>

namespace FirmwareVersionRules {
namespace {

// The leading decimal integer of a text: white space and a sign allowed,
// 0 without digits, saturating at the 32-bit limits.
long long leadingInt(const QString& text)
{
    int i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    bool negative = false;
    if (i < text.size() && (text.at(i) == u'+' || text.at(i) == u'-'))
        negative = text.at(i++) == u'-';
    long long value = 0;
    for (; i < text.size() && text.at(i) >= u'0' && text.at(i) <= u'9'; ++i) {
        value = value * 10 + (text.at(i).unicode() - u'0');
        // Clamping inside the loop keeps a long run of digits from overflowing. The cap is one
        // above INT_MAX so that "-2147483648" still comes out as INT_MIN, while "2147483648" is
        // cut to INT_MAX below.
        if (value > static_cast<long long>(INT_MAX) + 1)
            value = static_cast<long long>(INT_MAX) + 1;
    }
    value = negative ? -value : value;
    if (value > INT_MAX)
        value = INT_MAX;
    return value < INT_MIN ? INT_MIN : value;
}

// The leading hexadecimal digits as an unsigned number, 0 without any.
unsigned long long leadingHex(const QString& text)
{
    unsigned long long value = 0;
    for (const QChar c : text) {
        const int digit = QStringLiteral("0123456789abcdef").indexOf(c.toLower());
        if (digit < 0 || c.unicode() > 127)
            break;
        value = (value << 4) | static_cast<unsigned>(digit);
        // Keeps the low 32 bits, so of a longer text the last eight digits count: "123456789"
        // gives 0x23456789.
        value &= 0xFFFFFFFFull;
    }
    return value;
}

QString noDots(QString text)
{
    return text.remove(u'.');
}

struct MajorMinor {
    unsigned long long major = 0;
    unsigned long long minor = 0;
};

// Both halves are hexadecimal: "4.1A" gives 4 and 26. A text without exactly one dot, such as "4"
// or "4.1.2", gives 0.0.
MajorMinor majorMinor(const QString& version)
{
    const QStringList parts = version.split(u'.');
    if (parts.size() != 2)
        return {};
    return {leadingHex(parts.at(0)), leadingHex(parts.at(1))};
}

enum class Rule { Decimal, Hex, Resource, Legacy };

// The member pointer is applied to the installed and the server side alike. That works because
// CurrentVersions is an alias of ServerVersions, and it would break if the two became separate
// types.
struct PartCheck {
    QString ServerVersions::*field;
    Rule rule;
};

bool partNewer(const PartCheck& check, const CurrentVersions& current, const ServerVersions& server)
{
    const QString& mine = current.*(check.field);
    const QString& theirs = server.*(check.field);
    // A part that was not read can't ask for an update. An empty server text is not stopped here:
    // under the decimal rule it reads as 0, which is not newer than an installed 0 or above.
    if (mine.isEmpty())
        return false;
    switch (check.rule) {
    case Rule::Decimal: return decimalNewer(mine, theirs);
    case Rule::Hex: return hexNewer(mine, theirs);
    case Rule::Resource: return resourceNewer(mine, theirs);
    case Rule::Legacy: return legacyNewer(mine, theirs);
    }
    return false;
}

using S = ServerVersions;
const PartCheck kScaler{&S::scaler, Rule::Decimal};
const PartCheck kTiPd{&S::tiPd, Rule::Decimal};
const PartCheck kNxp{&S::nxp, Rule::Decimal};
const PartCheck kResource{&S::resource, Rule::Resource};
const PartCheck kRtkPd{&S::realtekPd, Rule::Decimal};
const PartCheck kLed{&S::led, Rule::Decimal};
const PartCheck kDsc{&S::dsc, Rule::Hex};
const PartCheck kMic{&S::mic, Rule::Decimal};
const PartCheck kVb{&S::visionBoard, Rule::Decimal};
const PartCheck kUs{&S::usbScaler, Rule::Decimal};

// The order within a row affects how soon compare stops, not its answer. A row must match the
// flags given to parsePackageName: rows with kRtkPd need realtekPd set and the row with kTiPd
// needs it clear, since the PV text goes to one of the two members. Rows with kResource need
// resourceTag, or the server's resource text stays empty.
const std::map<QString, std::vector<PartCheck>>& comparisons()
{
    static const std::map<QString, std::vector<PartCheck>> table{
        {QStringLiteral("compareVersions"), {{&S::scaler, Rule::Legacy}}},
        {QStringLiteral("compareNxpSlaveFirmwareVersion"), {kScaler, kTiPd, kNxp}},
        {QStringLiteral("compareNxpSlaveFirmwareVersionWithoutPD"), {kScaler, kNxp}},
        {QStringLiteral("compareNxpSlaveFirmwareVersionResWithoutPD"), {kResource, kScaler, kNxp}},
        {QStringLiteral("compareNxpSlaveFirmwareVersionResWithRTKPD"), {kResource, kScaler, kRtkPd, kNxp}},
        {QStringLiteral("compareNxpSlaveFirmwareVersionWithRTKPD"), {kScaler, kRtkPd, kNxp}},
        {QStringLiteral("compareNxpSlaveWithNOVATEKLEDFirmwareVersion"), {kScaler, kLed, kNxp}},
        {QStringLiteral("compareNxpSlaveWithDSCMSTARFirmwareVersion"), {kScaler, kDsc, kNxp}},
        {QStringLiteral("compareNxpSlaveWithPDDSCFirmwareVersion"), {kScaler, kRtkPd, kDsc, kNxp}},
        {QStringLiteral("compareNxpSlaveWithPDMICFirmwareVersion"), {kScaler, kRtkPd, kMic, kNxp}},
        {QStringLiteral("compareNxpSlaveWithPDVisionBoardFirmwareVersion"), {kScaler, kRtkPd, kVb, kNxp}},
        {QStringLiteral("compareNxpSlaveWithPDUsbScalerFirmwareVersion"), {kUs, kRtkPd, kNxp}},
        {QStringLiteral("compareNxpSlaveWithUsbScalerFirmwareVersion"), {kUs, kNxp}},
    };
    return table;
}

}  // namespace

bool isPlainPackageName(const QString& name)
{
    // One leading letter or digit, up to 195 more characters and the four of ".zip" make the limit
    // of 200.
    static const QRegularExpression form(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._-]{0,195}\\.zip$"));
    // The pattern allows single dots for versions, and so would let "a..b.zip" through; the second
    // test refuses it.
    return form.match(name).hasMatch() && !name.contains(QStringLiteral(".."));
}

std::optional<ServerVersions> parsePackageName(const QString& name, bool resourceTag, bool realtekPd)
{
    if (!isPlainPackageName(name))
        return std::nullopt;
    const QStringList fields = name.split(u'_');
    if (fields.size() < 5)
        return std::nullopt;
    ServerVersions v;
    // With realtekPd set, "M_SV3.50_PV1.02_NV4.06_x.zip" gives scaler 3.50, realtekPd 1.02 and nxp
    // 4.06. A tag counts anywhere in a field, in upper case; the first match in the chain takes
    // the field, and a later field with the same tag overwrites an earlier one. The last field
    // keeps its ".zip": "NV4.06.zip" gives "4.06.zip", whose extra field decimalNewer reads as 0.
    for (const QString& field : fields) {
        const auto take = [&field](const char* tag) { return QString(field).remove(QLatin1String(tag)); };
        if (field.contains(QLatin1String("SV")))
            v.scaler = take("SV");
        else if (field.contains(QLatin1String("HV")))
            v.hub = take("HV");
        else if (field.contains(QLatin1String("RV")) && resourceTag)
            v.resource = take("RV");
        else if (field.contains(QLatin1String("PV")))
            (realtekPd ? v.realtekPd : v.tiPd) = take("PV");
        else if (field.contains(QLatin1String("NV")))
            v.nxp = take("NV");
        else if (field.contains(QLatin1String("TV")))
            v.tbt = take("TV");
        else if (field.contains(QLatin1String("LV")))
            v.led = take("LV");
        else if (field.contains(QLatin1String("DV")))
            v.dsc = take("DV");
        else if (field.contains(QLatin1String("MV")))
            v.mic = take("MV");
        else if (field.contains(QLatin1String("VB")))
            v.visionBoard = take("VB");
        else if (field.contains(QLatin1String("US")))
            v.usbScaler = take("US");
    }
    return v;
}

// The first field that differs decides: from "3.50" to "4.06" it is 4 against 3, so newer. Minors
// are whole numbers, not fractions, so "3.50" is newer than "3.5", while "1" and "1.0" are equal.
bool decimalNewer(const QString& current, const QString& server)
{
    // Field by field: the server's names carry two-digit minors ("3.50",
    // "4.06"), where this agrees with reading the digits as one number, and
    // a major that grows a digit (9.99 to 10.1) still orders right.
    const QStringList mine = current.split(u'.');
    const QStringList theirs = server.split(u'.');
    for (int i = 0; i < std::max(mine.size(), theirs.size()); ++i) {
        const long long a = i < mine.size() ? leadingInt(mine.at(i)) : 0;
        const long long b = i < theirs.size() ? leadingInt(theirs.at(i)) : 0;
        if (a != b)
            return b > a;
    }
    return false;
}

// Dots are dropped before reading, so "1.0A" becomes 0x10A, or 266, and the number of digits after
// a dot matters. The comparison is signed: a value from 0x80000000 up counts as negative.
bool hexNewer(const QString& current, const QString& server)
{
    const auto mine = static_cast<std::int32_t>(static_cast<std::uint32_t>(leadingHex(noDots(current))));
    const auto theirs = static_cast<std::int32_t>(static_cast<std::uint32_t>(leadingHex(noDots(server))));
    return theirs > mine;
}

bool resourceNewer(const QString& current, const QString& server)
{
    // Dots are ignored for this test, so "80.00" is a placeholder just as "8000" is.
    const QString bare = noDots(current);
    if (bare == QLatin1String("8000") || bare == QLatin1String("8001"))
        return true;
    return decimalNewer(current, server);
}

// Minors compare as hexadecimal numbers, so "4.1A" is newer than "4.9": 26 against 9.
bool legacyNewer(const QString& current, const QString& server)
{
    const MajorMinor mine = majorMinor(current);
    const MajorMinor theirs = majorMinor(server);
    return mine.major < theirs.major || (mine.major == theirs.major && mine.minor < theirs.minor);
}

// True in both directions, so an older package differs too. Two texts that are not "major.minor"
// both read as 0.0 and count as equal.
bool legacyDiffers(const QString& installed, const QString& package)
{
    const MajorMinor a = majorMinor(installed);
    const MajorMinor b = majorMinor(package);
    return a.major != b.major || a.minor != b.minor;
}

bool isKnownComparison(const QString& comparison)
{
    return comparisons().count(comparison) != 0;
}

// One newer part is enough, even when another part of the package is older. False for an unknown
// name looks the same as no update; isKnownComparison tells the two apart.
bool compare(const QString& comparison, const CurrentVersions& current, const ServerVersions& server)
{
    const auto it = comparisons().find(comparison);
    if (it == comparisons().end())
        return false;
    for (const PartCheck& check : it->second) {
        if (partNewer(check, current, server))
            return true;
    }
    return false;
}

long serialNotationValue(const QString& notation)
{
    if (notation.size() != 5)
        return 0;
    static const QString symbols = QStringLiteral("0123456789ABCDEFGHJKLMNPQRSTUVWXYZ");
    // indexOf gives -1 for a character outside the set, lower-case letters included; max turns
    // that into 0 so that the result can't go negative.
    const long first = std::max<long>(0, symbols.indexOf(notation.at(0)));
    const long second = std::max<long>(0, symbols.indexOf(notation.at(1)));
    long tail = 0;
    // Stops at the first character that is not a digit, so a tail of "1X2" counts as 1.
    for (int i = 2; i < 5 && notation.at(i) >= u'0' && notation.at(i) <= u'9'; ++i)
        tail = tail * 10 + (notation.at(i).unicode() - u'0');
    return (first * 34 + second) * 1000 + tail;
}

// The last five characters of an entry carry the notation: "ABCDEFG1A012" adds 44012. Entries of
// another length are dropped without notice, and duplicates stay.
QList<qint64> serialListValues(QString text)
{
    // Done before the split, because a line end left inside an entry would change its length and
    // the entry would be dropped.
    text.remove(QStringLiteral("\r\n"));
    QList<qint64> values;
    for (const QString& entry : text.split(u'\\')) {
        if (entry.size() == 12)
            values.append(serialNotationValue(entry.right(5)));
    }
    return values;
}

}  // namespace FirmwareVersionRules
