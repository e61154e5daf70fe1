/*
 * Converts between byte strings and lowercase hex text. Decoding collects into a local vector and
 * hands it over on success alone, so a refused text leaves the caller's output untouched.
 */
#include "sim/HexBytes.h"

namespace dmrsim {

namespace {

// Yields 0 to 15, or -1, which decode() turns into a refusal.
int digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string HexBytes::encode(const std::uint8_t* data, std::size_t length)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(length * 2);
    for (std::size_t i = 0; i < length; ++i) {
        out.push_back(kDigits[data[i] >> 4]);
        out.push_back(kDigits[data[i] & 0x0F]);
    }
    return out;
}

std::string HexBytes::encode(const std::vector<std::uint8_t>& bytes)
{
    return encode(bytes.data(), bytes.size());
}

bool HexBytes::decode(const std::string& text, std::vector<std::uint8_t>* out)
{
    std::vector<std::uint8_t> bytes;
    // -1 means no half-read byte is pending; otherwise this holds the first digit of a pair.
    int high = -1;
    for (char c : text) {
        if (c == ' ' || c == '\n' || c == '\t') {
            // A blank may not split a byte: "41 0a" passes, "4 10a" does not.
            if (high >= 0)
                return false;
            continue;
        }
        const int d = digit(c);
        if (d < 0)
            return false;
        if (high < 0) {
            high = d;
        } else {
            bytes.push_back(static_cast<std::uint8_t>(high << 4 | d));
            high = -1;
        }
    }
    if (high >= 0)
        return false;
    *out = std::move(bytes);
    return true;
}

}  // namespace dmrsim
