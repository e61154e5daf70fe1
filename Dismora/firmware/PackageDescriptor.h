// The descriptor "images.txt" of an unpacked firmware package: one field a
// line, a line belonging to every kind whose tag ("ver=", "img=", "area=",
// "res=") it contains, whatever its letter case or accents; a line's value is
// the line with every occurrence of the tag, in exactly that lower-case form,
// removed. The n-th version line and the n-th image line describe one part.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Dismora/firmware/PackageImage.h"

namespace dmr::fw {

class PackageDescriptor {
public:
    struct Part {
        std::string version;
        std::string image;  // the image line's value, relative to the package
    };

    // How a line's value is cut out: the engine removes the tag in exactly
    // its lower-case form and nothing else; the oldest models' road removes
    // it in any letter case and trims the white space around what is left.
    enum class Values { LowerCaseTag, AnyCaseTagTrimmed };

    // A descriptor is a few lines; past this it is no descriptor.
    static constexpr std::uint64_t kMaxBytes = 1 << 20;

    static PackageDescriptor parse(const std::string& text, Values values = Values::LowerCaseTag);

    const std::vector<Part>& parts() const { return m_parts; }
    const std::vector<std::string>& versions() const { return m_versions; }
    // The first area and resource values, when there are such lines.
    const std::optional<std::string>& area() const { return m_area; }
    const std::optional<std::string>& resource() const { return m_resource; }
    // Every version value in file order, joined with ", ".
    std::string versionText() const;

    // The files an image value names inside the opened package folder: one
    // image, or an image and its signature written "image:signature" (the
    // pair is split before either is looked for, so a ":" in the folder's own
    // path is no separator). Each is opened as PackageFolder::openImage says;
    // an empty signature half is allowed. False with the reason when a file
    // is refused or the value names more than two.
    static bool openPartImage(const PackageFolder& folder, const std::string& value, PartImage* out,
                              std::string* why);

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
