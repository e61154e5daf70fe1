/*
 * Builds a throwaway folder tree that stands in for an installed system and deletes it on
 * destruction. The constructor makes a unique root, and the write methods create the folders they
 * need below it and return the full path of the file.
 */
#include "installer/tests/InstallTreeFixture.h"

#include "installer/core/InstallTree.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;

InstallTreeFixture::InstallTreeFixture()
{
    // mkdtemp replaces the six X characters in place, so it needs a writable buffer; afterwards
    // the string holds the real path.
    std::string pattern = (fs::temp_directory_path() / "dmr-install-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    m_root = pattern;
}

InstallTreeFixture::~InstallTreeFixture()
{
    // With an error code remove_all reports a failure instead of throwing, and an exception
    // leaving a destructor would end the test program.
    std::error_code ignored;
    fs::remove_all(m_root, ignored);
}

std::string InstallTreeFixture::writeEntry(const std::string& prefix, const std::string& name,
                                           const char* version) const
{
    // Root and prefix are joined as strings because the prefix starts with a slash: the path
    // operator / would drop the root and write to the real /usr.
    const fs::path folder = fs::path(m_root + prefix) / "share/applications";
    fs::create_directories(folder);
    const fs::path path = folder / (name + ".desktop");
    std::ofstream out(path);
    out << "[Desktop Entry]\nType=Application\nName=" << name << "\nExec=" << name << "\n";
    if (version)
        out << dmrinstall::InstallTree::kVersionKey << "=" << version << "\n";
    return path.string();
}

std::string InstallTreeFixture::writeProgram(const std::string& prefix, const std::string& name) const
{
    const fs::path folder = fs::path(m_root + prefix) / "bin";
    fs::create_directories(folder);
    const fs::path path = folder / name;
    // The temporary stream closes at the end of this statement, so the file exists before its mode
    // is set.
    std::ofstream(path).put('\n');
    fs::permissions(path, fs::perms::owner_all);
    return path.string();
}
