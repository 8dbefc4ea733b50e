// Byte streams: the abstract TStream with the platform's Read/Write/ReadBuffer/WriteBuffer
// contract, an in-memory stream and a file stream.
#pragma once

#include "platform/SysTypes.h"

#include <cstdint>
#include <cstdio>
#include <vector>

namespace velin {

enum TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream : public TObject {
public:
    // Read and Write move up to Count bytes and return how many moved (0 at the end); they never
    // raise for a short transfer. ReadBuffer and WriteBuffer raise EReadError / EWriteError when
    // fewer than Count bytes move.
    virtual int64_t Read(void* Buffer, int64_t Count) = 0;
    virtual int64_t Write(const void* Buffer, int64_t Count) = 0;
    virtual int64_t Seek(int64_t Offset, TSeekOrigin Origin) = 0;

    void ReadBuffer(void* Buffer, int64_t Count);
    void WriteBuffer(const void* Buffer, int64_t Count);

    int64_t Position() { return Seek(0, soCurrent); }
    void SetPosition(int64_t Pos) { Seek(Pos, soBeginning); }
    virtual int64_t Size();
    virtual void SetSize(int64_t NewSize);

    // Copies Count bytes from Source (all of it from its start when Count is 0); returns the count.
    int64_t CopyFrom(TStream& Source, int64_t Count);
    // The bytes from the position to the end that Size reports, as ReadBuffer would read them
    // (EReadError when fewer arrive). Memory grows with the bytes that arrive, so a stream that
    // claims more than it holds costs no more than what it holds.
    std::vector<uint8_t> ReadRest();
};

// A stream over a growable block of memory. Writing past the end grows it; Seek may go past the
// end (the gap is filled with zeros when written).
class TMemoryStream : public TStream {
public:
    int64_t Read(void* Buffer, int64_t Count) override;
    int64_t Write(const void* Buffer, int64_t Count) override;
    int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
    int64_t Size() override { return int64_t(fData.size()); }
    void SetSize(int64_t NewSize) override;

    void Clear() noexcept;
    uint8_t* Memory() noexcept { return fData.data(); }
    const uint8_t* Memory() const noexcept { return fData.data(); }
    const std::vector<uint8_t>& Bytes() const noexcept { return fData; }
    void LoadFromStream(TStream& Stream);
    void SaveToStream(TStream& Stream);
    void LoadFromFile(const UnicodeString& FileName);
    void SaveToFile(const UnicodeString& FileName);

private:
    std::vector<uint8_t> fData;
    int64_t fPosition = 0;
};

// File open modes, as the platform combines them.
enum : uint16_t {
    fmOpenRead = 0x0000,
    fmOpenWrite = 0x0001,
    fmOpenReadWrite = 0x0002,
    fmCreate = 0xFF00, // create, or truncate an existing file; opened for reading and writing
};

// A stream on a file. Creation raises EFCreateError, opening EFOpenError, each with the file name
// and the system's reason.
class TFileStream : public TStream {
public:
    TFileStream(const UnicodeString& FileName, uint16_t Mode);
    ~TFileStream() override;

    int64_t Read(void* Buffer, int64_t Count) override;
    int64_t Write(const void* Buffer, int64_t Count) override;
    int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
    void SetSize(int64_t NewSize) override;

    const UnicodeString& FileName() const noexcept { return fFileName; }

private:
    UnicodeString fFileName;
    int fHandle = -1;
};

} // namespace velin
