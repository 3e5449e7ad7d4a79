// A byte sink for the multipart encoder: in memory, or a file (opened on open(), closed on close()).
// One thread at a time. Owned through Ref by whoever encodes into it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>

#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "base/value/Value.h"

class LOMOutputStream : public base::Object {
public:
    [[nodiscard]] static base::Ref<LOMOutputStream> outputStreamToMemory();
    // Truncates the file when opened; append is not offered because no caller needs it.
    [[nodiscard]] static base::Ref<LOMOutputStream> outputStreamToFileAtPath(std::filesystem::path path);

    virtual void open() = 0;
    virtual void close() = 0;
    // Bytes written, or -1 on failure (also when not open).
    virtual ssize_t write(const uint8_t* bytes, size_t length) = 0;
    // What a memory stream holds; empty for a file stream.
    [[nodiscard]] virtual base::Data dataWrittenToMemory() const { return {}; }
};
