#include "Dismora/firmware/PackageDescriptor.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

namespace dmr::fw {
namespace {

namespace fs = std::filesystem;

// Folds one character of Latin-1 Supplement or Latin Extended-A (given as its
// code point) to its unaccented lower-case base letter; 0 when it has none.
char foldAccented(unsigned cp)
{
    static const char kLatin1[] = "aaaaaaaceeeeiiiidnooooo/ouuuuyts"   // 0xC0-0xDF
                                  "aaaaaaaceeeeiiiidnooooo/ouuuuyty";  // 0xE0-0xFF
    if (cp >= 0xC0 && cp <= 0xFF) {
        const char c = kLatin1[cp - 0xC0];
        return c == '/' ? 0 : c;
    }
    static const char kExtendedA[] = "aaaaaaccccccccddddeeeeeeeeeegggggggghhhhiiiiiiiiiiiijjkkklllllllllnnnnnnnnnoooooooo"
                                     "rrrrrrssssssssttttttuuuuuuuuuuuuwwyyyzzzzzzs";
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
        out.push_back('\x7f');
        ++i;
    }
    return out;
}

std::string removeAll(std::string line, const std::string& tag)
{
    for (std::size_t at = line.find(tag); at != std::string::npos; at = line.find(tag, at))
        line.erase(at, tag.size());
    return line;
}

bool inside(const fs::path& folder, const fs::path& candidate)
{
    auto f = folder.begin();
    auto c = candidate.begin();
    for (; f != folder.end(); ++f, ++c) {
        if (f->empty())
            continue;
        if (c == candidate.end() || *f != *c)
            return false;
    }
    // Something inside the folder must remain, not the folder itself.
    for (; c != candidate.end(); ++c) {
        if (!c->empty() && *c != ".")
            return true;
    }
    return false;
}

// The real path of folder/relative as the kernel reaches it: every link on
// the way is followed, links met inside a link's target too, and ".." goes
// up from where a link led, not from the link. Past a name that does not
// exist the rest is taken as written, a ".." there undoing that name. None
// for a loop of links or a link that cannot be read.
std::optional<fs::path> realPath(const fs::path& folder, const fs::path& relative)
{
    // More links than the kernel follows in one lookup are a loop.
    constexpr int kMaxLinks = 40;
    int links = 0;
    std::vector<fs::path> pending(relative.begin(), relative.end());
    std::reverse(pending.begin(), pending.end());
    fs::path current = folder;
    int absent = 0;  // names at the end of current that do not exist
    while (!pending.empty()) {
        const fs::path name = std::move(pending.back());
        pending.pop_back();
        if (name.empty() || name == ".")
            continue;
        if (name == "..") {
            current = current.parent_path();
            absent = std::max(absent - 1, 0);
            continue;
        }
        if (name == "/") {  // an absolute link's target starts over
            current = name;
            absent = 0;
            continue;
        }
        const fs::path next = current / name;
        std::error_code ec;
        const fs::file_status status = absent > 0 ? fs::file_status(fs::file_type::not_found)
                                                  : fs::symlink_status(next, ec);
        if (!fs::is_symlink(status)) {
            absent += fs::exists(status) ? 0 : 1;
            current = next;
            continue;
        }
        if (++links > kMaxLinks)
            return std::nullopt;
        const fs::path target = fs::read_symlink(next, ec);
        if (ec || target.empty())
            return std::nullopt;
        // The target's names come next, then what followed the link.
        const std::vector<fs::path> names(target.begin(), target.end());
        pending.insert(pending.end(), names.rbegin(), names.rend());
    }
    return current;
}

// The path of one image value, with every link resolved, so that the file
// checked is the file opened; none when it lies outside the package.
std::optional<std::string> resolveOne(const fs::path& folder, const std::string& value)
{
    std::string relative = value;
    while (!relative.empty() && relative.front() == '/')
        relative.erase(0, 1);
    if (relative.empty() || relative.find('\0') != std::string::npos)
        return std::nullopt;
    const std::optional<fs::path> real = realPath(folder, relative);
    if (!real || !inside(folder, *real))
        return std::nullopt;
    return real->string();
}

}  // namespace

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

bool PackageDescriptor::lineHasTag(const std::string& line, const std::string& tag)
{
    return fold(line).find(tag) != std::string::npos;
}

PackageDescriptor PackageDescriptor::parse(const std::string& text)
{
    PackageDescriptor d;
    std::vector<std::string> images;
    for (const std::string& line : splitLines(text)) {
        const std::string folded = fold(line);
        if (folded.find("ver=") != std::string::npos)
            d.m_versions.push_back(removeAll(line, "ver="));
        if (folded.find("img=") != std::string::npos)
            images.push_back(removeAll(line, "img="));
        if (folded.find("area=") != std::string::npos && !d.m_area)
            d.m_area = removeAll(line, "area=");
        if (folded.find("res=") != std::string::npos && !d.m_resource)
            d.m_resource = removeAll(line, "res=");
    }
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

std::optional<std::string> PackageDescriptor::resolveImagePath(const std::string& packageFolder,
                                                               const std::string& value)
{
    std::error_code ec;
    const fs::path folder = fs::canonical(packageFolder, ec);
    if (ec)
        return std::nullopt;
    std::string joined;
    std::size_t start = 0;
    for (;;) {
        const std::size_t colon = value.find(':', start);
        const std::string piece = value.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        const auto resolved = resolveOne(folder, piece);
        if (!resolved)
            return std::nullopt;
        joined += resolved->c_str();
        if (colon == std::string::npos)
            break;
        joined += ':';
        start = colon + 1;
    }
    return joined;
}

}  // namespace dmr::fw
