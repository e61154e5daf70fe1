// Firmware packages the tests build themselves with libzip: entries with
// their own test password (traditional or AES encryption), and the hostile
// forms the unpacker must refuse (paths that leave the folder, links,
// entries stored in clear, directories that announce too much).
#pragma once

#include <zip.h>

#include <sys/stat.h>

#include <QString>

#include <string>
#include <vector>

namespace fwtest {

struct Entry {
    std::string name;
    std::string data;
    bool link = false;   // stored as a symbolic link pointing at data
    bool clear = false;  // stored without encryption whatever the package's method
    std::size_t zeros = 0;  // when not 0: the contents are that many zero bytes instead of data
};

// Zero bytes shared by every entry made of zeros.
inline const std::vector<char>& zeroBytes(std::size_t size)
{
    static std::vector<char> zeros;
    if (zeros.size() < size)
        zeros.assign(size, '\0');
    return zeros;
}

// Writes a zip at path with every entry encrypted by method and password
// (ZIP_EM_NONE: stored in clear). False when libzip refuses.
inline bool writePackage(const QString& path, const std::vector<Entry>& entries, const std::string& password,
                         zip_uint16_t method = ZIP_EM_AES_256)
{
    int error = 0;
    zip_t* za = zip_open(path.toLocal8Bit().constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!za)
        return false;
    for (const Entry& e : entries) {
        const bool folder = !e.name.empty() && e.name.back() == '/';
        zip_int64_t index = -1;
        if (folder) {
            index = zip_dir_add(za, e.name.substr(0, e.name.size() - 1).c_str(), ZIP_FL_ENC_UTF_8);
        } else {
            zip_source_t* source = e.zeros ? zip_source_buffer(za, zeroBytes(e.zeros).data(), e.zeros, 0)
                                           : zip_source_buffer(za, e.data.data(), e.data.size(), 0);
            index = zip_file_add(za, e.name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
            if (index < 0)
                zip_source_free(source);
        }
        if (index < 0) {
            zip_discard(za);
            return false;
        }
        const auto i = static_cast<zip_uint64_t>(index);
        if (e.link)
            zip_file_set_external_attributes(za, i, 0, ZIP_OPSYS_UNIX, (S_IFLNK | 0777u) << 16);
        if (e.zeros)
            zip_set_file_compression(za, i, ZIP_CM_DEFLATE, 1);
        if (!folder && !e.clear && method != ZIP_EM_NONE
            && zip_file_set_encryption(za, i, method, password.c_str()) != 0) {
            zip_discard(za);
            return false;
        }
    }
    return zip_close(za) == 0;
}

}  // namespace fwtest
