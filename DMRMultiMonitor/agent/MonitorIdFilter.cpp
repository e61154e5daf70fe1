/*
 * Turns the loosely typed "MonitorID" of a command into an integer and decides whether it names a
 * given display. Two readings share one digit scanner: a strict one that returns nothing for
 * malformed values, and a lenient one that falls back to 0 or saturates. The matching methods work
 * on the lenient reading, except where the ID must be exact text, and differ in how they treat a
 * missing ID, the apply-to-all word and 32-bit wrapping. No state is kept between calls.
 */
#include "DMRMultiMonitor/agent/MonitorIdFilter.h"

#include <QString>

#include <cmath>
#include <limits>

const char* const MonitorIdFilter::kApplyAll = "ApplyAllMonitor";

namespace {

const QString kMonitorId = QStringLiteral("MonitorID");

// ASCII digits only: digitsAt subtracts '0' from the code unit, which would give wrong digits for
// the other scripts that QChar::isDigit accepts.
bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// The run of decimal digits from *i, with *i moved past it; nothing when the
// run is too large for 64 bits.
std::optional<std::int64_t> digitsAt(const QString& text, qsizetype* i)
{
    std::int64_t value = 0;
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    for (; *i < text.size() && isDigit(text.at(*i)); ++*i) {
        const int digit = text.at(*i).unicode() - '0';
        // Tests before multiplying, since signed overflow is undefined. With 922337203685477580
        // read so far, a 7 still fits and gives the maximum, while an 8 lowers the limit to ...579
        // and is refused.
        if (value > (kMax - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::int64_t integerOfText(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    bool negative = false;
    if (i < text.size() && (text.at(i) == QLatin1Char('-') || text.at(i) == QLatin1Char('+')))
        negative = text.at(i++) == QLatin1Char('-');
    const std::optional<std::int64_t> value = digitsAt(text, &i);
    // The sign is already consumed, so it picks the end to saturate at. "-9223372036854775808"
    // also lands here, because its magnitude alone does not fit, and the minimum is exactly its
    // value.
    if (!value)
        return negative ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
    return negative ? -*value : *value;
}

std::optional<std::int64_t> decimalOfText(const QString& text)
{
    qsizetype i = 0;
    const bool negative = !text.isEmpty() && text.at(0) == QLatin1Char('-');
    if (negative)
        ++i;
    const qsizetype firstDigit = i;
    const std::optional<std::int64_t> value = digitsAt(text, &i);
    // At least one digit must come before any point, so "", "-" and ".5" are refused, while "5."
    // passes as 5.
    if (!value || i == firstDigit)
        return std::nullopt;
    if (i < text.size() && text.at(i) == QLatin1Char('.'))
        for (++i; i < text.size() && isDigit(text.at(i));)
            ++i;
    // Anything left over rejects the whole text: "1e3" stops at the 'e' and "1.2.3" at its second
    // point.
    if (i != text.size())
        return std::nullopt;
    return negative ? -*value : *value;
}

}  // namespace

std::optional<std::int64_t> MonitorIdFilter::decimalValue(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::QString:
        return decimalOfText(value.toString());
    case QMetaType::QByteArray:
        return decimalOfText(QString::fromUtf8(value.toByteArray()));
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        // The limit lies just under 2^63 (about 9.223e18), because casting a double outside the
        // 64-bit range is undefined.
        if (!std::isfinite(d) || d >= 9.2e18 || d <= -9.2e18)
            return std::nullopt;
        return static_cast<std::int64_t>(d);
    }
    case QMetaType::ULongLong:
    case QMetaType::ULong: {
        const qulonglong u = value.toULongLong();
        if (u > static_cast<qulonglong>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return value.toLongLong();
    default:
        return std::nullopt;
    }
}

std::int64_t MonitorIdFilter::integerValue(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::QString:
        return integerOfText(value.toString());
    case QMetaType::QByteArray:
        return integerOfText(QString::fromUtf8(value.toByteArray()));
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        if (std::isnan(d))
            return 0;
        if (d >= 9.2e18)
            return std::numeric_limits<std::int64_t>::max();
        if (d <= -9.2e18)
            return std::numeric_limits<std::int64_t>::min();
        return static_cast<std::int64_t>(d);
    }
    case QMetaType::ULongLong: {
        const qulonglong u = value.toULongLong();
        return u > static_cast<qulonglong>(std::numeric_limits<std::int64_t>::max())
                   ? std::numeric_limits<std::int64_t>::max()
                   : static_cast<std::int64_t>(u);
    }
    default:
        return value.canConvert<qlonglong>() ? value.toLongLong() : 0;
    }
}

bool MonitorIdFilter::intOrAll(const QVariantMap& userInfo, std::uint32_t displayId)
{
    const QVariant id = userInfo.value(kMonitorId);
    // Must come before the integer reading, where the word has no digits and would count as
    // display 0.
    if (id.typeId() == QMetaType::QString && id.toString() == QLatin1String(kApplyAll))
        return true;
    return integerValue(id) == static_cast<std::int64_t>(displayId);
}

bool MonitorIdFilter::present(const QVariantMap& userInfo, std::uint32_t displayId)
{
    // The presence test keeps a missing ID, which reads as 0, from matching display 0.
    return userInfo.contains(kMonitorId) &&
           integerValue(userInfo.value(kMonitorId)) == static_cast<std::int64_t>(displayId);
}

bool MonitorIdFilter::text(const QVariantMap& userInfo, std::uint32_t displayId)
{
    const QVariant id = userInfo.value(kMonitorId);
    // Compares spelling, not value: for display 7, "7" matches but "07", " 7" and the number 7 do
    // not.
    return id.typeId() == QMetaType::QString && id.toString() == QString::number(displayId);
}

bool MonitorIdFilter::int32(const QVariantMap& userInfo, std::uint32_t displayId)
{
    // Both sides are cut to 32 bits, so an ID of -1 matches display 4294967295, which the 64-bit
    // comparisons above would refuse.
    return static_cast<std::int32_t>(integerValue(userInfo.value(kMonitorId))) ==
           static_cast<std::int32_t>(displayId);
}
