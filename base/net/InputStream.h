// A readable byte stream used as a request body: over bytes in memory, over a
// file, or a subclass of the caller's. One reader thread at a time; shared
// through Ref.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

#include "base/core/Object.h"
#include "base/core/Ref.h"

namespace base {

// The same alias as base/value/Value.h declares: raw bytes.
using Data = std::vector<std::uint8_t>;

class InputStream : public Object {
public:
    enum class Status { NotOpen, Open, AtEnd, Closed, Error };

    [[nodiscard]] static Ref<InputStream> withData(Data data);
    [[nodiscard]] static Ref<InputStream> withFile(std::string path);

    virtual void open() = 0;
    // Up to `length` bytes into `buffer`: the count read, 0 at the end, -1 on
    // an error (streamError() then says which).
    virtual ssize_t read(uint8_t* buffer, size_t length) = 0;
    virtual void close() = 0;
    [[nodiscard]] virtual bool hasBytesAvailable() const = 0;
    [[nodiscard]] virtual Status status() const = 0;
    [[nodiscard]] virtual std::string streamError() const { return {}; }
    // The total length when known ahead, else -1.
    [[nodiscard]] virtual int64_t length() const { return -1; }
    // A fresh, unopened stream over the same bytes, or null when the stream
    // cannot be replayed.
    [[nodiscard]] virtual Ref<InputStream> copy() const { return nullptr; }

    // The stream while no reader has opened it; once one has (it would give
    // the rest, or nothing), a fresh copy, or the stream itself when it cannot
    // be copied. Null stays null. Every sender of a body reads it through this.
    [[nodiscard]] static Ref<InputStream> unread(const Ref<InputStream>& stream);
};

}  // namespace base
