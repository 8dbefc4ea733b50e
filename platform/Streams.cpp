// TStream, TMemoryStream and TFileStream.
#include "platform/Streams.h"

#include "platform/Exceptions.h"
#include "platform/SysUtils.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velin {

// Loops because one Read may deliver less than asked: for 10 bytes, a Read of 4 and then one of 6
// both count. When EReadError is raised midway, the bytes already read stay in Buffer and the
// position has moved past them. A Count of 0 never calls Read.
void TStream::ReadBuffer(void* Buffer, int64_t Count) {
    if (Count < 0) throw EReadError();
    auto* p = static_cast<uint8_t*>(Buffer);
    while (Count > 0) {
        int64_t n = Read(p, Count);
        if (n <= 0) throw EReadError();
        p += n;
        Count -= n;
    }
}

std::vector<uint8_t> TStream::ReadRest() {
    // A position past the end would give a negative count; it is clamped to 0, and the result is
    // then an empty vector.
    const int64_t claimed = std::max<int64_t>(Size() - Position(), 0);
    // Allocated ahead at most this much; beyond it the buffer doubles as bytes come in.
    constexpr int64_t kTrustedAhead = int64_t(1) << 20;
    std::vector<uint8_t> bytes(size_t(std::min(claimed, kTrustedAhead)));
    int64_t filled = 0;
    while (filled < claimed) {
        // Grows only once the buffer is full. With 3 MiB claimed, the sizes run 1 MiB, 2 MiB and
        // then 3 MiB, since the doubled 4 MiB is cut to the claim. The buffer therefore never
        // exceeds the claim, and Read is never asked for bytes past it.
        if (filled == int64_t(bytes.size()))
            bytes.resize(size_t(std::min(claimed, std::max(filled * 2, kTrustedAhead))));
        const int64_t n = Read(bytes.data() + filled, int64_t(bytes.size()) - filled);
        if (n <= 0) throw EReadError();
        filled += n;
    }
    bytes.resize(size_t(filled));
    return bytes;
}

void TStream::WriteBuffer(const void* Buffer, int64_t Count) {
    if (Count < 0) throw EWriteError();
    auto* p = static_cast<const uint8_t*>(Buffer);
    while (Count > 0) {
        int64_t n = Write(p, Count);
        if (n <= 0) throw EWriteError();
        p += n;
        Count -= n;
    }
}

// Finds the size by seeking to the end and back, so the stream must be able to seek. The old
// position has to be fetched before the move to the end, or it could not be restored.
int64_t TStream::Size() {
    int64_t pos = Seek(0, soCurrent);
    int64_t end = Seek(0, soEnd);
    Seek(pos, soBeginning);
    return end;
}

void TStream::SetSize(int64_t) {
    throw EStreamError(u"Stream size cannot be changed");
}

int64_t TStream::CopyFrom(TStream& Source, int64_t Count) {
    // Only a Count of 0 rewinds Source; any other Count copies from Source's current position.
    // Size restores the position it found, so the copy then starts at 0.
    if (Count == 0) {
        Source.SetPosition(0);
        Count = Source.Size();
    }
    int64_t total = Count;
    // Copies in pieces of at most 1 MiB: 2.5 MiB moves as 1, 1 and 0.5. If Source runs short,
    // ReadBuffer raises, but the pieces before that one are already written here.
    std::vector<uint8_t> buffer(size_t(std::min<int64_t>(Count, 1 << 20)));
    while (Count > 0) {
        int64_t n = std::min<int64_t>(Count, int64_t(buffer.size()));
        Source.ReadBuffer(buffer.data(), n);
        WriteBuffer(buffer.data(), n);
        Count -= n;
    }
    return total;
}

int64_t TMemoryStream::Read(void* Buffer, int64_t Count) {
    // Seek allows positions past the end, so this test also keeps the subtraction below from going
    // negative.
    if (Count <= 0 || fPosition >= int64_t(fData.size())) return 0;
    int64_t n = std::min<int64_t>(Count, int64_t(fData.size()) - fPosition);
    std::memcpy(Buffer, fData.data() + fPosition, size_t(n));
    fPosition += n;
    return n;
}

int64_t TMemoryStream::Write(const void* Buffer, int64_t Count) {
    if (Count <= 0) return 0;
    int64_t end = fPosition + Count;
    if (end > int64_t(fData.size())) {
        // Reserves half as much again to keep many small writes cheap. With a capacity of 100, an
        // end of 101 reserves 150, while an end of 400 reserves 400.
        if (end > int64_t(fData.capacity()))
            fData.reserve(size_t(std::max<int64_t>(end, int64_t(fData.capacity()) * 3 / 2)));
        // Must come before the copy, which needs the room. With 4 bytes held and the position at
        // 10, writing 2 bytes makes the size 12 and leaves bytes 4 to 9 zero.
        fData.resize(size_t(end));
    }
    std::memcpy(fData.data() + fPosition, Buffer, size_t(Count));
    fPosition = end;
    return Count;
}

int64_t TMemoryStream::Seek(int64_t Offset, TSeekOrigin Origin) {
    int64_t base = Origin == soBeginning ? 0 : Origin == soCurrent ? fPosition : int64_t(fData.size());
    int64_t pos = base + Offset;
    // Checked before fPosition is assigned, so a failed Seek leaves the position alone. With 10
    // bytes held, Seek(-3, soEnd) gives 7 and Seek(-11, soEnd) raises.
    if (pos < 0) throw EStreamError(u"Invalid stream position");
    fPosition = pos;
    return fPosition;
}

void TMemoryStream::SetSize(int64_t NewSize) {
    if (NewSize < 0) throw EStreamError(u"Invalid stream size");
    fData.resize(size_t(NewSize));
    // Shrinking pulls the position back to the new end; growing adds zero bytes and leaves it
    // where it was.
    if (fPosition > NewSize) fPosition = NewSize;
}

void TMemoryStream::Clear() noexcept {
    fData.clear();
    fData.shrink_to_fit();
    fPosition = 0;
}

void TMemoryStream::LoadFromStream(TStream& Stream) {
    Stream.SetPosition(0);
    int64_t n = Stream.Size();
    // Reads into a separate vector first, so that a short read raises while the old contents and
    // position are still in place.
    std::vector<uint8_t> data(static_cast<size_t>(n));
    Stream.ReadBuffer(data.data(), n);
    fData = std::move(data);
    fPosition = 0;
}

// Writes the whole block whatever fPosition is, and leaves fPosition unchanged. The bytes go to
// the target's current position.
void TMemoryStream::SaveToStream(TStream& Stream) {
    Stream.WriteBuffer(fData.data(), int64_t(fData.size()));
}

void TMemoryStream::LoadFromFile(const UnicodeString& FileName) {
    TFileStream f(FileName, fmOpenRead);
    LoadFromStream(f);
}

void TMemoryStream::SaveToFile(const UnicodeString& FileName) {
    TFileStream f(FileName, fmCreate);
    SaveToStream(f);
}

TFileStream::TFileStream(const UnicodeString& FileName, uint16_t Mode) : fFileName(FileName) {
    std::string path = Utf16ToUtf8(FileName);
    // fmCreate must be compared whole and first: its low two bits are 0, so the mask below would
    // take it for fmOpenRead.
    if (Mode == fmCreate) {
        fHandle = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fHandle < 0) throw EFCreateError(FileName, Utf8ToUtf16(std::strerror(errno)));
        return;
    }
    // Only the low two bits choose the access; other bits are ignored, and a value of 3 falls
    // through to read-only.
    int flags = (Mode & 3) == fmOpenWrite ? O_WRONLY : (Mode & 3) == fmOpenReadWrite ? O_RDWR : O_RDONLY;
    fHandle = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fHandle < 0) throw EFOpenError(FileName, Utf8ToUtf16(std::strerror(errno)));
    struct stat st;
    // POSIX open accepts a directory for reading, so it is turned away here. The descriptor is
    // closed by hand because the destructor does not run when a constructor throws.
    if (::fstat(fHandle, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fHandle);
        fHandle = -1;
        throw EFOpenError(FileName, u"Is a directory");
    }
}

TFileStream::~TFileStream() {
    if (fHandle >= 0) ::close(fHandle);
}

int64_t TFileStream::Read(void* Buffer, int64_t Count) {
    if (Count <= 0) return 0;
    for (;;) {
        ssize_t n = ::read(fHandle, Buffer, size_t(Count));
        // A signal that interrupts the call before any data moved is no failure, so the read is
        // retried. Other errors return 0, the same as end of file, which ReadBuffer turns into
        // EReadError.
        if (n < 0 && errno == EINTR) continue;
        return n < 0 ? 0 : int64_t(n);
    }
}

int64_t TFileStream::Write(const void* Buffer, int64_t Count) {
    if (Count <= 0) return 0;
    for (;;) {
        ssize_t n = ::write(fHandle, Buffer, size_t(Count));
        if (n < 0 && errno == EINTR) continue;
        // The result may be less than Count; WriteBuffer carries on with the rest and treats 0 as
        // an error.
        return n < 0 ? 0 : int64_t(n);
    }
}

int64_t TFileStream::Seek(int64_t Offset, TSeekOrigin Origin) {
    int whence = Origin == soBeginning ? SEEK_SET : Origin == soCurrent ? SEEK_CUR : SEEK_END;
    off_t r = ::lseek(fHandle, off_t(Offset), whence);
    if (r < 0) throw EStreamError(u"Invalid stream position");
    return int64_t(r);
}

void TFileStream::SetSize(int64_t NewSize) {
    if (NewSize < 0 || ::ftruncate(fHandle, off_t(NewSize)) != 0)
        throw EStreamError(u"Stream size cannot be changed");
    // ftruncate does not move the file offset. Without this, a write after shrinking would start
    // past the new end and leave a gap of zeros.
    if (Position() > NewSize) SetPosition(NewSize);
}

} // namespace velin
