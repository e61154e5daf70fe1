// Digests of files and of data as lowercase hexadecimal text: SHA-1 and
// SHA-512 through OpenSSL's EVP interface, CRC-32 through zlib. A file that
// cannot be opened or read, is no regular file or is reached through a link
// at its last name has no digest. A package image is hashed from its bytes
// (hashOfData), the ones that are flashed or copied.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dmr::fw {

class QVFileHash {
public:
    enum class Algorithm { Sha1, Sha512, Crc32 };

    static std::optional<std::string> sha512HashOfFileAtPath(const std::string& path);
    static std::optional<std::string> sha1HashOfFileAtPath(const std::string& path);
    static std::optional<std::string> crc32HashOfFileAtPath(const std::string& path);
    static std::string sha1HashOfData(const std::vector<std::uint8_t>& data);
    static std::string sha512HashOfData(const std::vector<std::uint8_t>& data);
    static std::string crc32HashOfData(const std::vector<std::uint8_t>& data);

    static std::optional<std::string> hashOfFileAtPath(const std::string& path, Algorithm algorithm);
    static std::string hashOfData(const std::vector<std::uint8_t>& data, Algorithm algorithm);
};

}  // namespace dmr::fw
