/*
 * Turns a firmware file into a filled FwContext. Init reads the whole file into memory and hands
 * the bytes to Fill, which resets the record, copies the image, looks for the vendor-config block
 * and decodes its strings. The block pointers in the record point into that copy, so they end with
 * it in Reset. Reset frees whatever m_pImage holds, so a record must be zeroed or previously
 * filled before it gets there.
 */
#include "Hubwire/src/FwImage.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Hubwire/src/ErrCode.h"
#include "Hubwire/src/GenFun.h"
#include "util/RegularFile.h"

namespace hubwire {
namespace {

bool isSignature(const std::uint8_t* p)
{
    return (p[0] == 0x55 && p[1] == 0xAA) || (p[0] == 0xAA && p[1] == 0x55) || (p[0] == 0x3C && p[1] == 0xC3);
}

// Walks length-prefixed entries whose length counts its own byte and the one after it, so a length
// of 12 yields 10 characters. An entry under 2 bytes or running past the 35-byte area ends the
// walk, and the remaining strings stay empty. The longest entry gives 33 characters, which fits
// the 64-byte buffers.
void decodeDetails(FwContext* c)
{
    char* strings[3] = {c->m_szDetail1, c->m_szDetail2, c->m_szDetail3};
    std::size_t offset = 0;
    for (char* out : strings) {
        const std::size_t length = c->m_pDetailArea[offset];
        if (length < 2 || offset + length > FwImage::kDetailSize)
            return;
        std::memcpy(out, c->m_pDetailArea + offset + 2, length - 2);
        out[length - 2] = '\0';
        offset += length;
    }
}

void writeContainerId(FwContext* c)
{
    char* out = c->m_szContainerId;
    *out++ = '{';
    for (std::size_t i = 0; i < FwImage::kContainerIdSize; ++i) {
        *out++ = GenFun::HexDigit(c->m_pContainerId[i] >> 4);
        *out++ = GenFun::HexDigit(c->m_pContainerId[i] & 0x0F);
        // Dashes after bytes 4, 6, 8 and 10 give the 8-4-4-4-12 grouping; with the braces that
        // makes 38 characters plus the terminator.
        if (i == 3 || i == 5 || i == 7 || i == 9)
            *out++ = '-';
    }
    *out++ = '}';
    *out = '\0';
}

}  // namespace

long FwImage::FindVendorConfig(const std::uint8_t* image, std::size_t size)
{
    if (!image)
        return -1;
    // A size of 1000 tries offsets 744, 488 and 232, then stops because 1024 exceeds the size.
    for (std::size_t back = kBlockSize; back <= size; back += kBlockSize) {
        const std::size_t start = size - back;
        if (isSignature(image + start))
            return static_cast<long>(start);
    }
    return -1;
}

int FwImage::Reset(FwContext* c)
{
    if (!c)
        return 1;
    std::free(c->m_pImage);
    c->m_bValid = 0;
    c->m_pImage = nullptr;
    c->m_pVendorConfig = nullptr;
    c->m_pDetailArea = nullptr;
    c->m_pContainerId = nullptr;
    c->m_nImageSize = 0;
    c->m_dwDetailAreaSize = 0;
    c->m_dwContainerIdSize = 0;
    for (auto& field : c->m_pConfigField)
        field = nullptr;
    c->m_szDetail1[0] = c->m_szDetail2[0] = c->m_szDetail3[0] = '\0';
    return 1;
}

int FwImage::Fill(FwContext* c, const std::uint8_t* image, std::size_t size, bool vendorConfigRequired)
{
    Reset(c);
    if (size > static_cast<std::size_t>(INT_MAX) || (size > 0 && !image)) {
        ErrCode::set(6);
        return 0;
    }
    // malloc(0) may return null, which would look like an allocation failure, so at least one byte
    // is requested.
    c->m_pImage = static_cast<std::uint8_t*>(std::malloc(size ? size : 1));
    if (!c->m_pImage)
        return 0;
    if (size > 0)
        std::memcpy(c->m_pImage, image, size);
    c->m_nImageSize = static_cast<std::int32_t>(size);
    // A failure from here on leaves the copy in the record with m_bValid 0; Reset still has to
    // free it.
    if (size < kBlockSize) {
        ErrCode::set(7);
        return 0;
    }
    const long block = FindVendorConfig(c->m_pImage, size);
    if (block < 0) {
        if (vendorConfigRequired)
            return 0;
        c->m_bValid = 1;
        return 1;
    }
    std::uint8_t* b = c->m_pImage + block;
    c->m_pVendorConfig = b;
    c->m_pDetailArea = b + kDetailOffset;
    c->m_pContainerId = b + kContainerIdOffset;
    c->m_dwDetailAreaSize = kDetailSize;
    c->m_dwContainerIdSize = kContainerIdSize;
    c->m_pConfigField[0] = b + 2;
    c->m_pConfigField[1] = b + 4;
    c->m_pConfigField[2] = b + 6;
    // A block at offset 0, as in a 256-byte image, has nothing before it.
    c->m_pConfigField[3] = block >= 7 ? b - 7 : nullptr;
    decodeDetails(c);
    writeContainerId(c);
    c->m_bValid = 1;
    return 1;
}

int FwImage::Init(FwContext* c, bool vendorConfigRequired, const char* path)
{
    if (!c)
        return 0;
    // The file is opened once and its size checked and its bytes read through
    // that one descriptor, so the file sized is the file loaded.
    std::string error;
    const int fd = path ? dmr::openRegularFile(path, static_cast<std::uint64_t>(INT_MAX), 0, &error) : -1;
    if (fd < 0) {
        ErrCode::set(6);
        return 0;
    }
    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[65536];
    bool complete = true;
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            complete = got == 0;
            break;
        }
        bytes.insert(bytes.end(), chunk, chunk + got);
        // The file may grow after its size was checked, so the limit is enforced again on the
        // bytes read.
        if (bytes.size() > static_cast<std::size_t>(INT_MAX)) {
            complete = false;
            break;
        }
    }
    ::close(fd);
    if (!complete || bytes.empty()) {
        ErrCode::set(6);
        return 0;
    }
    return Fill(c, bytes.data(), bytes.size(), vendorConfigRequired);
}

}  // namespace hubwire
