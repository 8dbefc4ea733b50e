// Helpers for the key-list tests: writing values to bytes and reading bytes back through a reader.
#pragma once

#include "platform/Filer.h"
#include "platform/Streams.h"

#include <cstdint>
#include <vector>

namespace velin::testing {

using Bytes = std::vector<uint8_t>;

template <class Fn>
Bytes WrittenBytes(Fn&& Write) {
    TMemoryStream stream;
    {
        TWriter writer(stream, 64);
        Write(writer);
    }
    return stream.Bytes();
}

// Runs Read on a reader over Data; the reader's errors pass through.
template <class Fn>
void ReadBytes(const Bytes& Data, Fn&& Read) {
    TMemoryStream stream;
    stream.WriteBuffer(Data.data(), int64_t(Data.size()));
    stream.SetPosition(0);
    TReader reader(stream, 64);
    Read(reader);
}

} // namespace velin::testing
