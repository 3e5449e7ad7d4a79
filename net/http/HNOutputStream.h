// Where a response body is written as it arrives: bytes in memory or a file. One writer thread at a
// time (the network thread); shared through Ref.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>

#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "base/value/Error.h"
#include "base/value/Value.h"

class HNOutputStream : public base::Object {
public:
    enum class Status { NotOpen, Open, Closed, Error };

    [[nodiscard]] static base::Ref<HNOutputStream> outputStreamToMemory();
    // Replaces the file unless `append`; the file is made when the stream opens.
    [[nodiscard]] static base::Ref<HNOutputStream> outputStreamToFileAtPath(std::string path, bool append);

    // Opening an open stream does nothing.
    virtual void open() = 0;
    // The count written, or -1 on an error (streamError() then says which).
    virtual ssize_t write(const uint8_t* bytes, size_t length) = 0;
    virtual void close() = 0;
    [[nodiscard]] virtual bool hasSpaceAvailable() const { return status() == Status::Open; }
    [[nodiscard]] virtual Status status() const = 0;
    [[nodiscard]] virtual base::Error streamError() const = 0;
    // What a memory stream holds; empty for a file stream.
    [[nodiscard]] virtual std::optional<base::Data> memoryContents() const { return std::nullopt; }
    // The file offset of a file stream; empty for a memory stream.
    [[nodiscard]] virtual std::optional<uint64_t> fileOffset() const { return std::nullopt; }
    // Drops what was written past `length` bytes (of the file, or of the memory), so that the next
    // write follows them. False when the stream cannot (streamError() then says why for a file).
    virtual bool truncateToLength(uint64_t length) = 0;
};
