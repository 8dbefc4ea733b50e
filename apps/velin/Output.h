// Where velin writes: a stream over a file descriptor, and a file written whole or not at all.
#pragma once

#include "platform/Streams.h"

#include <stdexcept>
#include <string>

namespace velin::app {

// A write that failed; the message names the output and the reason.
class TOutputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Writes to a file descriptor it does not own, counting the bytes. Write-only; Seek reports the
// position and moves nothing.
class TFdStream : public TStream {
public:
    TFdStream(int Fd, std::string Name) : fFd(Fd), fName(std::move(Name)) {}

    int64_t Read(void*, int64_t) override { return 0; }
    // Writes all Count bytes or throws TOutputError.
    int64_t Write(const void* Buffer, int64_t Count) override;
    int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
    int64_t Size() override { return fWritten; }
    int64_t Written() const noexcept { return fWritten; }

private:
    int fFd;
    std::string fName;
    int64_t fWritten = 0;
};

// A new file in the folder of Path that replaces Path when committed; dropped (and the old
// file, if any, left as it was) when the object goes without Commit.
class TReplacingFile {
public:
    // Creates the temporary file; TOutputError when it cannot.
    explicit TReplacingFile(const std::string& Path);
    ~TReplacingFile();
    TReplacingFile(const TReplacingFile&) = delete;
    TReplacingFile& operator=(const TReplacingFile&) = delete;

    TFdStream& Stream() noexcept { return fStream; }
    // Flushes, closes and renames the file over Path; TOutputError when any of it fails.
    void Commit();

private:
    std::string fPath;
    std::string fTemporary;
    int fFd = -1;
    TFdStream fStream;
};

} // namespace velin::app
