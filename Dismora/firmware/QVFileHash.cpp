/*
 * Turns a file or a byte vector into the hexadecimal text of its digest. The public functions tied
 * to one algorithm forward to hashOfFileAtPath or hashOfData, which feed the input in 4096-byte
 * chunks to a Digest and ask it for the text once at the end. Digest hides whether zlib or an
 * OpenSSL context does the work and remembers a failure until then. Failure reaches the caller as
 * nullopt for a file and as an empty string for data.
 */
#include "Dismora/firmware/QVFileHash.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "Dismora/firmware/PackageImage.h"
#include "util/RegularFile.h"

#include <openssl/evp.h>
#include <zlib.h>

namespace dmr::fw {
namespace {

constexpr std::size_t kChunk = 4096;

// Two digits per byte, high half first, keep leading zeros: 0xA5 becomes "a5" and 0x05 becomes
// "05".
std::string hex(const unsigned char* bytes, std::size_t n)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * n);
    for (std::size_t i = 0; i < n; ++i) {
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 0x0F];
    }
    return out;
}

// One running digest of either kind.
class Digest {
public:
    // A failed set-up is not reported here. It leaves m_ok false, after which update does not
    // touch the context and text returns nullopt.
    explicit Digest(QVFileHash::Algorithm algorithm) : m_algorithm(algorithm)
    {
        if (algorithm == QVFileHash::Algorithm::Crc32) {
            m_crc = crc32(0L, Z_NULL, 0);
            return;
        }
        m_ctx.reset(EVP_MD_CTX_new());
        const EVP_MD* md = algorithm == QVFileHash::Algorithm::Sha1 ? EVP_sha1() : EVP_sha512();
        m_ok = m_ctx && EVP_DigestInit_ex(m_ctx.get(), md, nullptr) == 1;
    }

    void update(const unsigned char* data, std::size_t n)
    {
        if (m_algorithm == QVFileHash::Algorithm::Crc32)
            m_crc = crc32_z(m_crc, data, n);
        else
            m_ok = m_ok && EVP_DigestUpdate(m_ctx.get(), data, n) == 1;
    }

    // Call this once, after the last update: EVP_DigestFinal_ex ends the computation, and the
    // context takes no more data without a new init.
    std::optional<std::string> text()
    {
        if (m_algorithm == QVFileHash::Algorithm::Crc32) {
            // The most significant byte goes first whatever the host's byte order, so a CRC of
            // 0x0000A1B2 gives "0000a1b2".
            const unsigned char bytes[4] = {static_cast<unsigned char>(m_crc >> 24), static_cast<unsigned char>(m_crc >> 16),
                                            static_cast<unsigned char>(m_crc >> 8), static_cast<unsigned char>(m_crc)};
            return hex(bytes, sizeof bytes);
        }
        unsigned char out[EVP_MAX_MD_SIZE];
        unsigned int n = 0;
        if (!m_ok || EVP_DigestFinal_ex(m_ctx.get(), out, &n) != 1)
            return std::nullopt;
        return hex(out, n);
    }

private:
    struct Free {
        void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
    };
    QVFileHash::Algorithm m_algorithm;
    std::unique_ptr<EVP_MD_CTX, Free> m_ctx;
    bool m_ok = true;
    uLong m_crc = 0;
};

}  // namespace

std::optional<std::string> QVFileHash::hashOfFileAtPath(const std::string& path, Algorithm algorithm)
{
    // Opened once, never through a link, and read from that descriptor: a
    // FIFO or a device put at the path is refused rather than waited on.
    std::string error;
    const int fd = dmr::openRegularFile(path, PackageImage::kMaxBytes, O_NOFOLLOW, &error);
    if (fd < 0)
        return std::nullopt;
    Digest digest(algorithm);
    unsigned char buffer[kChunk];
    bool failed = false;
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        // Zero means end of file; a negative count is a real error, since EINTR was retried above.
        // The flag outlives the loop so that the descriptor is closed before the partial digest is
        // dropped.
        failed = got < 0;
        if (got <= 0)
            break;
        digest.update(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    if (failed)
        return std::nullopt;
    return digest.text();
}

// Empty data skips the loop and still has a digest, "00000000" for CRC-32.
std::string QVFileHash::hashOfData(const std::vector<std::uint8_t>& data, Algorithm algorithm)
{
    Digest digest(algorithm);
    for (std::size_t at = 0; at < data.size(); at += kChunk)
        digest.update(data.data() + at, std::min(kChunk, data.size() - at));
    return digest.text().value_or("");
}

std::optional<std::string> QVFileHash::sha512HashOfFileAtPath(const std::string& path)
{
    return hashOfFileAtPath(path, Algorithm::Sha512);
}

std::optional<std::string> QVFileHash::sha1HashOfFileAtPath(const std::string& path)
{
    return hashOfFileAtPath(path, Algorithm::Sha1);
}

std::optional<std::string> QVFileHash::crc32HashOfFileAtPath(const std::string& path)
{
    return hashOfFileAtPath(path, Algorithm::Crc32);
}

std::string QVFileHash::sha1HashOfData(const std::vector<std::uint8_t>& data)
{
    return hashOfData(data, Algorithm::Sha1);
}

std::string QVFileHash::sha512HashOfData(const std::vector<std::uint8_t>& data)
{
    return hashOfData(data, Algorithm::Sha512);
}

std::string QVFileHash::crc32HashOfData(const std::vector<std::uint8_t>& data)
{
    return hashOfData(data, Algorithm::Crc32);
}

}  // namespace dmr::fw
