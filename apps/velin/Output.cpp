// Writing to descriptors and replacing files whole.
#include "apps/velin/Output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace velin::app {

// A single write may accept only part of the data, so the loop goes on from where it stopped. It
// returns Count or throws, never a shorter count.
int64_t TFdStream::Write(const void* Buffer, int64_t Count) {
    const auto* bytes = static_cast<const uint8_t*>(Buffer);
    int64_t done = 0;
    while (done < Count) {
        const ssize_t n = ::write(fFd, bytes + done, size_t(Count - done));
        if (n < 0) {
            if (errno == EINTR) continue;
            throw TOutputError(fName + ": cannot write: " + std::strerror(errno));
        }
        done += n;
    }
    fWritten += Count;
    return Count;
}

// Only moves that go nowhere are answered, such as asking for the position or size, which are both
// the bytes written so far. Other moves throw, as a pipe cannot go back.
int64_t TFdStream::Seek(int64_t Offset, TSeekOrigin Origin) {
    if (Offset != 0 || Origin == soBeginning) {
        if (Origin == soBeginning && Offset == fWritten) return fWritten;
        throw TOutputError(fName + ": the output cannot be sought");
    }
    return fWritten;
}

namespace {

std::string FolderOf(const std::string& Path) {
    const size_t slash = Path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : Path.substr(0, slash);
}

// The temporary file is made in the target's own folder because rename cannot cross file systems.
int CreateTemporary(const std::string& Path, std::string& Temporary) {
    std::string pattern = FolderOf(Path) + "/.velin-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0) throw TOutputError(Path + ": cannot create: " + std::strerror(errno));
    Temporary = name.data();
    // mkstemp makes the file private; an output gets the usual permissions. The mask is read
    // once, before any thread could create a file while it is changed.
    static const mode_t mask = [] {
        // The mask can be read only by setting it, so it is put back at once.
        const mode_t m = ::umask(0);
        ::umask(m);
        return m;
    }();
    ::fchmod(fd, 0666 & ~mask);
    return fd;
}

} // namespace

// CreateTemporary fills fTemporary while fFd is being initialized, so fTemporary has to be
// declared before fFd, and fFd before fStream.
TReplacingFile::TReplacingFile(const std::string& Path)
    : fPath(Path), fFd(CreateTemporary(Path, fTemporary)), fStream(fFd, Path) {}

// Without a Commit this deletes the temporary file; after one, both conditions are false.
TReplacingFile::~TReplacingFile() {
    if (fFd >= 0) ::close(fFd);
    if (!fTemporary.empty()) ::unlink(fTemporary.c_str());
}

void TReplacingFile::Commit() {
    const int fd = fFd;
    // Cleared before the close, so that the destructor does not close the descriptor again if an
    // error is thrown.
    fFd = -1;
    // A close can report a late write error, so it is checked before the rename replaces the old
    // file.
    if (::close(fd) != 0) throw TOutputError(fPath + ": cannot write: " + std::strerror(errno));
    if (::rename(fTemporary.c_str(), fPath.c_str()) != 0)
        throw TOutputError(fPath + ": cannot create: " + std::strerror(errno));
    fTemporary.clear();
}

} // namespace velin::app
