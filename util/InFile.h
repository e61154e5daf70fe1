// An input file stream whose descriptor is close-on-exec. std::ifstream opens
// without O_CLOEXEC, so a file read on one thread while another starts an
// agent or an application would stay open in that program for its whole run.
// Everything that reads a file as a stream (sim/, platform/, the libraries,
// the firmware engine) reads it through this one.
#pragma once

#include <ext/stdio_filebuf.h>
#include <fcntl.h>
#include <istream>
#include <string>

namespace dmr {

class InFile : public std::istream {
public:
    // Fails (failbit set, is_open() false) when the file cannot be opened.
    explicit InFile(const std::string& path)
        : std::istream(nullptr)
        , m_buffer(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY), std::ios::in | std::ios::binary)
    {
        init(&m_buffer);
        if (!m_buffer.is_open())
            setstate(std::ios::failbit);
    }

    bool is_open() const { return m_buffer.is_open(); }

private:
    __gnu_cxx::stdio_filebuf<char> m_buffer;
};

}  // namespace dmr
