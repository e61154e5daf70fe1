// Length-prefixed JSON frames on a stream socket: a 4-byte big-endian byte
// count, then that many bytes of UTF-8 JSON text.
#pragma once

#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

namespace dmrsim {

class FrameIo {
public:
    // Requests carry at most a USB control transfer (64 KiB as hex text);
    // answers may carry a whole world section.
    static constexpr std::size_t kMaxRequest = 256 * 1024;
    static constexpr std::size_t kMaxReply = 16 * 1024 * 1024;

    // False when the peer is gone or the socket failed.
    static bool send(int fd, const nlohmann::json& message);
    // False on end of stream, a socket error, a frame over maxBytes or text
    // that is not a JSON object. When the whole frame arrived but its text is
    // refused (not JSON, nested too deep, not an object), *refused says why,
    // and the stream is still in step for the next frame.
    static bool receive(int fd, std::size_t maxBytes, nlohmann::json* message, std::string* refused = nullptr);
    // One frame without blocking: false (and the stream may hold a partial
    // frame) when the peer does not take it all at once.
    static bool trySend(int fd, const nlohmann::json& message);
};

}  // namespace dmrsim
