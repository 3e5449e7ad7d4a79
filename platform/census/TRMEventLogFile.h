// An append-only log file of the event store, with its size kept in step with the writes.
// One queue at a time (the controller's priority queue of its priority). Owned by the controller.
#pragma once

#include <cstdint>
#include <filesystem>

#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "base/value/Error.h"
#include "base/value/Value.h"

class TRMEventLogEvent;

class TRMEventLogFile : public base::Object {
public:
    // Replaces a directory standing at the path, creates the file when missing and opens it for appending;
    // null on failure (debug log).
    [[nodiscard]] static base::Ref<TRMEventLogFile> fileWithURL(const std::filesystem::path& url);
    ~TRMEventLogFile() override;

    // Writes the data at the end. False (the file unchanged in size) when the write fails, e.g. on a full disk.
    bool appendData(const base::Data& data, base::Error* error = nullptr);
    bool resetFile(base::Error* error = nullptr);
    [[nodiscard]] std::optional<base::Data> readFromFile(base::Error* error = nullptr);
    void closeFileHandle();

    [[nodiscard]] const std::filesystem::path& fileURL() const { return _fileURL; }
    [[nodiscard]] uint64_t fileSize() const { return _fileSize; }

    explicit TRMEventLogFile(std::filesystem::path url) : _fileURL(std::move(url)) {}

protected:
    bool openFileHandleForWriting(base::Error* error);

private:
    const std::filesystem::path _fileURL;
    uint64_t _fileSize = 0;
    int _fileHandle = -1;
};

class TRMEventLogEventFile : public TRMEventLogFile {
public:
    [[nodiscard]] static base::Ref<TRMEventLogEventFile> fileWithURL(const std::filesystem::path& url);
    bool appendEvent(const TRMEventLogEvent& event, base::Error* error = nullptr);
    using TRMEventLogFile::TRMEventLogFile;
};
