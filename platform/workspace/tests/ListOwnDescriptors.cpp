// An application for the launch test: writes the descriptors it was started
// with, one number a line, then its blocked and ignored signals as the kernel
// shows them, to the file its argument names (whole, by rename, so that the
// test never reads half of it).
#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir)
        return 1;
    std::string listing;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.' || std::atoi(entry->d_name) == ::dirfd(dir))
            continue;
        listing += std::string(entry->d_name) + '\n';
    }
    ::closedir(dir);
    std::FILE* status = std::fopen("/proc/self/status", "re");
    if (!status)
        return 1;
    char line[256];
    while (std::fgets(line, sizeof line, status)) {
        const std::string text(line);
        if (text.rfind("SigBlk:", 0) == 0 || text.rfind("SigIgn:", 0) == 0)
            listing += text;
    }
    std::fclose(status);
    const std::string part = std::string(argv[1]) + ".part";
    std::FILE* out = std::fopen(part.c_str(), "we");
    if (!out)
        return 1;
    const bool written = std::fputs(listing.c_str(), out) >= 0;
    return std::fclose(out) == 0 && written && std::rename(part.c_str(), argv[1]) == 0 ? 0 : 1;
}
