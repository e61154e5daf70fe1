/*
 * Works out the prefix a helper is installed in from its path and refreshes the desktop database
 * of that prefix. handleArguments() calls startHelper() for each enable argument; startHelper()
 * derives the applications folder, checks for the suite's entry, runs the command and logs a
 * non-zero status. The runner is held by reference and must outlive this object.
 */
#include "installer/core/LaunchRegistration.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <utility>

namespace dmrinstall {

namespace {

const char* const kEntryName = "Dismora.desktop";

// A leading slash becomes a component of its own and empty components are dropped: /usr//bin/x
// gives /, usr, bin, x.
std::vector<std::string> components(const std::string& path)
{
    std::vector<std::string> result;
    if (!path.empty() && path[0] == '/')
        result.emplace_back("/");
    std::size_t start = 0;
    // With a trailing slash, start reaches the size; that pass adds nothing and moves start past
    // the end.
    while (start <= path.size()) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string::npos)
            slash = path.size();
        if (slash > start)
            result.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    return result;
}

std::string fileUrl(const std::string& path)
{
    std::string url = "file://";
    for (const char c : path) {
        // isalnum() is undefined for negative values other than EOF, which a plain char above 127
        // can be.
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
            url += c;
        } else {
            // Holds the percent sign, two hex digits and the terminator.
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
            url += escaped;
        }
    }
    return url;
}

}  // namespace

LaunchRegistration::LaunchRegistration(ICommandRunner& runner, LogSink log) : m_runner(runner), m_log(std::move(log))
{
}

bool LaunchRegistration::isEnableArgument(const std::string& argument)
{
    std::string lower;
    for (const char c : argument)
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower == "enable" || lower == "-enable" || lower == "-e";
}

std::optional<std::string> LaunchRegistration::enclosingInstall(const std::string& helperPath)
{
    const std::vector<std::string> parts = components(helperPath);
    // /bin/x just suffices with /, bin and x, and gives the prefix /; the relative bin/x has two
    // components and gives none.
    if (parts.size() < 3)
        return std::nullopt;
    std::string prefix;
    // Drops the last two components whatever they are called: /opt/d/bin/x gives /opt/d.
    for (std::size_t i = 0; i + 2 < parts.size(); ++i) {
        if (parts[i] == "/")
            prefix = "/";
        else
            prefix += (prefix.empty() || prefix == "/" ? "" : "/") + parts[i];
    }
    return prefix;
}

int LaunchRegistration::handleArguments(const std::vector<std::string>& arguments, const std::string& helperPath)
{
    int registrations = 0;
    for (const std::string& argument : arguments) {
        if (isEnableArgument(argument)) {
            startHelper(helperPath);
            ++registrations;
        }
    }
    return registrations;
}

int LaunchRegistration::startHelper(const std::string& helperPath)
{
    const std::optional<std::string> prefix = enclosingInstall(helperPath);
    if (!prefix)
        return 0;
    // The prefix / is emptied first, so the folder becomes /share/applications and not
    // //share/applications.
    const std::string folder = (*prefix == "/" ? std::string() : *prefix) + "/share/applications";
    const std::string entry = folder + "/" + kEntryName;

    struct stat st {};
    // update-desktop-database refreshes the whole folder; the suite is only
    // registered when its own entry is in it.
    const int status = ::stat(entry.c_str(), &st) == 0 ? m_runner.run({"update-desktop-database", "-q", folder})
                                                       : -ENOENT;
    if (status != 0)
        m_log("QVTR_LAUNCH>>>Failed to LSRegisterURL '" + fileUrl(entry) + "': " + std::to_string(status));
    return status;
}

}  // namespace dmrinstall
