#pragma once

#include <QVariant>
#include <QVariantMap>

#include <cstdint>
#include <optional>

// Which agent a command addresses, by its "MonitorID", and the integer
// reading of the protocol's values: decimal text (leading blanks, an optional
// sign, then digits; a fraction or anything after the digits is ignored; no
// digits read as 0; out-of-range text saturates) or a number (truncated).
class MonitorIdFilter {
public:
    static const char* const kApplyAll;  // "ApplyAllMonitor"

    static std::int64_t integerValue(const QVariant& value);
    // The value a write may use: decimal text (an optional minus, digits, and
    // an optional fraction, which is ignored) or a finite number (truncated);
    // nothing for anything else ("", "abc", "0x20", "1e3", " 5", NaN, a
    // boolean) and for what does not fit 64 bits.
    static std::optional<std::int64_t> decimalValue(const QVariant& value);

    // "ApplyAllMonitor", or the integer value equals the display ID (a missing
    // MonitorID counts as 0).
    static bool intOrAll(const QVariantMap& userInfo, std::uint32_t displayId);
    // MonitorID present and its integer value equals the display ID.
    static bool present(const QVariantMap& userInfo, std::uint32_t displayId);
    // MonitorID is a text equal to the display ID written in decimal.
    static bool text(const QVariantMap& userInfo, std::uint32_t displayId);
    // The 32-bit integer value of MonitorID equals the display ID.
    static bool int32(const QVariantMap& userInfo, std::uint32_t displayId);
};
