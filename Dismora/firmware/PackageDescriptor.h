// The descriptor "images.txt" of an unpacked firmware package: one field a
// line, a line belonging to every kind whose tag ("ver=", "img=", "area=",
// "res=") it contains, whatever its letter case or accents; a line's value is
// the line with every occurrence of the tag, in exactly that lower-case form,
// removed. The n-th version line and the n-th image line describe one part.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace dmr::fw {

class PackageDescriptor {
public:
    struct Part {
        std::string version;
        std::string image;  // the image line's value, relative to the package
    };

    static PackageDescriptor parse(const std::string& text);

    const std::vector<Part>& parts() const { return m_parts; }
    const std::vector<std::string>& versions() const { return m_versions; }
    // The first area and resource values, when there are such lines.
    const std::optional<std::string>& area() const { return m_area; }
    const std::optional<std::string>& resource() const { return m_resource; }
    // Every version value in file order, joined with ", ".
    std::string versionText() const;

    // The path of an image value inside the package folder: the value is
    // appended as a path component (a leading "/" does not make it absolute)
    // and must stay inside the folder once "..", "." and every symbolic link
    // on the way are resolved. The path returned is that resolved one, so
    // that the file checked is the file opened; a file not there yet is named
    // behind the real folders that will hold it. A value made of several
    // paths joined with ":" (image and signature) has each of them resolved.
    // None when any of them leaves the folder or the folder does not exist.
    static std::optional<std::string> resolveImagePath(const std::string& packageFolder, const std::string& value);

    // Whether a line contains a tag, ignoring case and accents.
    static bool lineHasTag(const std::string& line, const std::string& tag);
    static std::vector<std::string> splitLines(const std::string& text);

private:
    std::vector<Part> m_parts;
    std::vector<std::string> m_versions;
    std::optional<std::string> m_area;
    std::optional<std::string> m_resource;
};

}  // namespace dmr::fw
