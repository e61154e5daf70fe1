// Files that come from outside the program (data files, packages, images)
// are opened once, without following a FIFO's or device's block, and read
// only when that descriptor is a regular file of bounded size: a FIFO,
// /dev/zero or a folder put at the path is refused with its reason at once,
// instead of hanging the reader or filling its memory.
#pragma once

#include <cstdint>
#include <string>

namespace dmr {

// The descriptor (close-on-exec, read-only, owned by the caller) of the
// regular file at path, if it holds at most maxBytes; -1 with the reason in
// *error otherwise. extraFlags are added to the open flags (O_NOFOLLOW).
int openRegularFile(const std::string& path, std::uint64_t maxBytes, int extraFlags, std::string* error);

// The whole of the regular file at path, at most maxBytes of it; false with
// the reason otherwise, also when the file grows past maxBytes while read.
bool readRegularFile(const std::string& path, std::uint64_t maxBytes, std::string* out, std::string* error);

// openRegularFile for a name relative to the folder descriptor dirFd (or
// AT_FDCWD), for callers that walk a folder they opened once.
int openRegularFileAt(int dirFd, const std::string& name, std::uint64_t maxBytes, int extraFlags, std::string* error);

// The rest of what an opened descriptor holds, at most maxBytes of it; false
// with the reason otherwise. The descriptor stays open.
bool readOpenedFile(int fd, std::uint64_t maxBytes, std::string* out, std::string* error);

}  // namespace dmr
