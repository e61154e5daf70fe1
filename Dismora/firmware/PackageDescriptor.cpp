/*
 * Turns the text of a package descriptor into version, image, area and resource values, and opens
 * the files an image value names. The parser splits the text into lines, classifies each on a
 * folded copy (lower-case, accents removed) and cuts the value out of the original line, so
 * classifying is more lenient than cutting. Versions and images are collected separately and
 * paired by position at the end. Opening works apart from parsing, on one image value and a folder
 * that is already open.
 */
#include "Dismora/firmware/PackageDescriptor.h"

#include <vector>

namespace dmr::fw {
namespace {

// Folds one character of Latin-1 Supplement or Latin Extended-A (given as its
// code point) to its unaccented lower-case base letter; 0 when it has none.
char foldAccented(unsigned cp)
{
    // '/' stands for the two signs in this range that are not letters, 0xD7 and 0xF7; the lookup
    // turns it into 0.
    static const char kLatin1[] = "aaaaaaaceeeeiiiidnooooo/ouuuuyts"   // 0xC0-0xDF
                                  "aaaaaaaceeeeiiiidnooooo/ouuuuyty";  // 0xE0-0xFF
    if (cp >= 0xC0 && cp <= 0xFF) {
        const char c = kLatin1[cp - 0xC0];
        return c == '/' ? 0 : c;
    }
    static const char kExtendedA[] = "aaaaaaccccccccddddeeeeeeeeeegggggggghhhhiiiiiiiiiiiijjkkklllllllllnnnnnnnnnoooooooo"
                                     "rrrrrrssssssssttttttuuuuuuuuuuuuwwyyyzzzzzzs";
    // sizeof counts the terminating NUL, and the minus one keeps it out of the range.
    if (cp >= 0x100 && cp < 0x100 + sizeof kExtendedA - 1)
        return kExtendedA[cp - 0x100];
    return 0;
}

// The line as lower-case ASCII with accents dropped; other characters
// become a character no tag contains.
std::string fold(const std::string& line)
{
    std::string out;
    for (std::size_t i = 0; i < line.size();) {
        const auto c = static_cast<unsigned char>(line[i]);
        if (c < 0x80) {
            out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c));
            ++i;
            continue;
        }
        if ((c & 0xE0) == 0xC0 && i + 1 < line.size()) {
            // Joins five bits of the lead byte and six of the next one: C3 A9 gives 3 << 6 | 0x29
            // = 0xE9, which folds to 'e'.
            const unsigned cp = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(line[i + 1]) & 0x3Fu);
            const char base = foldAccented(cp);
            out.push_back(base ? base : '\x7f');
            i += 2;
            continue;
        }
        // Combining marks (U+0300-U+036F) follow their base letter: drop them.
        if (c == 0xCC || (c == 0xCD && i + 1 < line.size() && static_cast<unsigned char>(line[i + 1]) < 0xB0)) {
            i += 2;
            continue;
        }
        // Each byte of a longer UTF-8 sequence lands here on its own, so a three-byte character
        // yields three 0x7F characters.
        out.push_back('\x7f');
        ++i;
    }
    return out;
}

// The search goes on from the cut, so a tag formed by joining the text around it stays:
// "vever=r=1" becomes "ver=1". The tag must not be empty, or the loop would not end.
std::string removeAll(std::string line, const std::string& tag)
{
    for (std::size_t at = line.find(tag); at != std::string::npos; at = line.find(tag, at))
        line.erase(at, tag.size());
    return line;
}

char asciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The tag removed in any letter case, then the white space at both ends.
std::string removeAnyCaseTrimmed(std::string line, const std::string& tag)
{
    // The tag must be lower-case and not empty, as only the line's letters are lowered. at stays
    // put after a cut, so a second tag directly behind the first goes too.
    for (std::size_t at = 0; at + tag.size() <= line.size();) {
        bool match = true;
        for (std::size_t i = 0; i < tag.size() && match; ++i)
            match = asciiLower(line[at + i]) == tag[i];
        if (match)
            line.erase(at, tag.size());
        else
            ++at;
    }
    static const char kSpace[] = " \t\n\v\f\r";
    const std::size_t first = line.find_first_not_of(kSpace);
    if (first == std::string::npos)
        return std::string();
    return line.substr(first, line.find_last_not_of(kSpace) - first + 1);
}

}  // namespace

// Breaks at LF, CR, VT, FF and the UTF-8 forms of NEL, U+2028 and U+2029. Empty lines are dropped,
// so CR LF acts as one break.
std::vector<std::string> PackageDescriptor::splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::string current;
    auto flush = [&] {
        if (!current.empty())
            lines.push_back(current);
        current.clear();
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\n' || c == '\r' || c == '\v' || c == '\f') {
            flush();
        } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) {
            flush();  // NEL
            ++i;
        } else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
            flush();  // line and paragraph separators
            i += 2;
        } else {
            current.push_back(static_cast<char>(c));
        }
    }
    flush();
    return lines;
}

// The tag must already be lower-case ASCII, since only the line is folded.
bool PackageDescriptor::lineHasTag(const std::string& line, const std::string& tag)
{
    return fold(line).find(tag) != std::string::npos;
}

PackageDescriptor PackageDescriptor::parse(const std::string& text, Values values)
{
    const auto value = [values](const std::string& line, const std::string& tag) {
        return values == Values::LowerCaseTag ? removeAll(line, tag) : removeAnyCaseTrimmed(line, tag);
    };
    PackageDescriptor d;
    std::vector<std::string> images;
    for (const std::string& line : splitLines(text)) {
        const std::string folded = fold(line);
        // The four tests do not exclude each other: "ver=1 img=a" adds "1 img=a" to the versions
        // and "ver=1 a" to the images. With LowerCaseTag, "VER=1" counts as a version line but
        // keeps "VER=1" as its value.
        if (folded.find("ver=") != std::string::npos)
            d.m_versions.push_back(value(line, "ver="));
        if (folded.find("img=") != std::string::npos)
            images.push_back(value(line, "img="));
        // An empty first value still fills the optional, so later lines of the same kind are
        // ignored.
        if (folded.find("area=") != std::string::npos && !d.m_area)
            d.m_area = value(line, "area=");
        if (folded.find("res=") != std::string::npos && !d.m_resource)
            d.m_resource = value(line, "res=");
    }
    // Surplus versions still appear in versions() and versionText() but form no part; surplus
    // images are dropped.
    for (std::size_t n = 0; n < d.m_versions.size() && n < images.size(); ++n)
        d.m_parts.push_back({d.m_versions[n], images[n]});
    return d;
}

std::string PackageDescriptor::versionText() const
{
    std::string out;
    for (const std::string& v : m_versions) {
        if (!out.empty())
            out += ", ";
        out += v;
    }
    return out;
}

bool PackageDescriptor::openPartImage(const PackageFolder& folder, const std::string& value, PartImage* out,
                                      std::string* why)
{
    *out = PartImage();
    const std::size_t colon = value.find(':');
    if (colon != std::string::npos && value.find(':', colon + 1) != std::string::npos) {
        *why = "names more than an image and its signature";
        return false;
    }
    const std::string image = value.substr(0, colon);
    out->image = folder.openImage(image, why);
    if (!out->image)
        return false;
    if (colon == std::string::npos)
        return true;
    // Set before the signature is looked at, so "a.bin:" succeeds with a null signature and can
    // still be told from a plain "a.bin".
    out->paired = true;
    const std::string signature = value.substr(colon + 1);
    if (signature.empty())
        return true;
    out->signature = folder.openImage(signature, why);
    // The image is given up as well, so the caller never gets one half of a pair whose other half
    // was refused.
    if (!out->signature) {
        *why = "its signature: " + *why;
        *out = PartImage();
        return false;
    }
    return true;
}

}  // namespace dmr::fw
