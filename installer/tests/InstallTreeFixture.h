#pragma once

#include <filesystem>
#include <string>

// A temporary root holding desktop entries and programs the way an installed
// system does, under <root>/usr and <root>/usr/local.
class InstallTreeFixture {
public:
    InstallTreeFixture();
    ~InstallTreeFixture();
    InstallTreeFixture(const InstallTreeFixture&) = delete;
    InstallTreeFixture& operator=(const InstallTreeFixture&) = delete;

    const std::string& root() const { return m_root; }

    // <root><prefix>/share/applications/<name>.desktop, with a version key
    // unless version is null.
    std::string writeEntry(const std::string& prefix, const std::string& name, const char* version) const;
    // <root><prefix>/bin/<name>, an empty executable file.
    std::string writeProgram(const std::string& prefix, const std::string& name) const;

private:
    std::string m_root;
};
