/*
 * Gives a test a temporary folder to fill and lets it change environment variables. The first
 * change of a variable records its earlier state, and the destructor restores these records before
 * it deletes the folder.
 */
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

// A private folder and a set of environment variables for one test; both are
// put back as they were when the test ends.
class TempTree {
public:
    TempTree()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "dmr-core-XXXXXX").string();
        // mkdtemp writes the generated name over the X characters, so it needs a buffer it may
        // change.
        root_ = ::mkdtemp(pattern.data());
    }
    ~TempTree()
    {
        for (const auto& [name, old] : saved_) {
            if (old.first)
                ::setenv(name.c_str(), old.second.c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
        // With an error code, a failed removal does not throw out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    const std::string& root() const { return root_; }
    std::string path(const std::string& relative) const { return root_ + "/" + relative; }

    // nullptr unsets the variable.
    void setEnv(const std::string& name, const char* value)
    {
        // Only the first change is recorded; a later one would save the test's own value as the
        // original.
        if (!saved_.count(name)) {
            const char* old = std::getenv(name.c_str());
            saved_[name] = {old != nullptr, old ? old : ""};
        }
        if (value)
            ::setenv(name.c_str(), value, 1);
        else
            ::unsetenv(name.c_str());
    }

    void writeFile(const std::string& relative, const std::string& text) const
    {
        const std::filesystem::path file = path(relative);
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file) << text;
    }

private:
    std::string root_;
    // The flag tells a variable that was set but empty from one that was not set.
    std::map<std::string, std::pair<bool, std::string>> saved_;
};
