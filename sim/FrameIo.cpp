/*
 * Carries JSON objects over a stream socket, each as a four-byte big-endian length followed by
 * that many bytes of text. Both senders build the whole frame first; one blocks until it is out,
 * the other makes a single non-blocking attempt. The receiver checks the length, then the nesting,
 * then the syntax, and fills the caller's message only when all pass.
 */
#include "sim/FrameIo.h"

#include <cerrno>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "sim/JsonNesting.h"

namespace dmrsim {

namespace {

bool sendAll(int fd, const char* data, std::size_t length)
{
    while (length > 0) {
        // MSG_NOSIGNAL turns a vanished peer into an error return instead of a SIGPIPE that could
        // end the process.
        const ssize_t n = ::send(fd, data, length, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

bool receiveAll(int fd, char* data, std::size_t length)
{
    while (length > 0) {
        const ssize_t n = ::recv(fd, data, length, 0);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero means the peer closed; bytes already received are then given up as an incomplete
        // frame.
        if (n <= 0)
            return false;
        data += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

// The frame of a message; empty when the message is too long for one.
std::string frameOf(const nlohmann::json& message)
{
    // Invalid UTF-8 is replaced, as the default handler would throw.
    const std::string text = message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    if (text.size() > FrameIo::kMaxReply)
        return {};
    // A text of 300 bytes gets the header 00 00 01 2C.
    const auto n = static_cast<std::uint32_t>(text.size());
    std::string frame{static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                      static_cast<char>(n)};
    return frame + text;
}

}  // namespace

bool FrameIo::send(int fd, const nlohmann::json& message)
{
    const std::string frame = frameOf(message);
    return !frame.empty() && sendAll(fd, frame.data(), frame.size());
}

bool FrameIo::trySend(int fd, const nlohmann::json& message)
{
    const std::string frame = frameOf(message);
    if (frame.empty())
        return false;
    ssize_t n;
    do {
        n = ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    // A partial write also counts as failure, and leaves the peer waiting in mid-frame.
    return n == static_cast<ssize_t>(frame.size());
}

bool FrameIo::receive(int fd, std::size_t maxBytes, nlohmann::json* message, std::string* refused)
{
    unsigned char header[4];
    if (!receiveAll(fd, reinterpret_cast<char*>(header), sizeof header))
        return false;
    const std::size_t n = static_cast<std::size_t>(header[0]) << 24 | static_cast<std::size_t>(header[1]) << 16 |
                          static_cast<std::size_t>(header[2]) << 8 | header[3];
    // Checked before the buffer is allocated, so the peer's number cannot demand more than
    // maxBytes. The body stays unread.
    if (n == 0 || n > maxBytes)
        return false;
    std::string text(n, '\0');
    if (!receiveAll(fd, text.data(), n))
        return false;
    std::string why = JsonNesting::refusal(text);
    nlohmann::json parsed;
    if (why.empty()) {
        parsed = nlohmann::json::parse(text, nullptr, false);
        if (parsed.is_discarded())
            why = "not valid JSON";
        else if (!parsed.is_object())
            why = "not a JSON object";
    }
    // Only here is a reason given: the whole frame has been consumed, so the stream stands at the
    // next one.
    if (!why.empty()) {
        if (refused)
            *refused = why;
        return false;
    }
    *message = std::move(parsed);
    return true;
}

}  // namespace dmrsim
