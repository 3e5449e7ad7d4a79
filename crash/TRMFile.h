// Record files: one JSON section per line, written with plain write(2) so crash handlers can use it.
// One writer at a time per TRMFile; unbuffered files are async-signal-safe.
// The caller owns the record (often on its stack); close what you open.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "base/value/Value.h"

constexpr uint32_t TRMFileBufferSize = 1000;

struct TRMFile {
    int32_t fd = -1;
    int32_t collectionDepth = 0;
    bool needComma = false;
    bool bufferWrites = false;
    char* writeBuffer = nullptr;
    uint32_t writeBufferLength = 0;
    uint64_t bytesWritten = 0;
    bool writeFailed = false;  // some bytes never reached the file (disk full, size limit)
};

bool TRMFileInitWithPathMode(TRMFile* file, const char* path, bool append, bool bufferWrites);
inline bool TRMFileInit(TRMFile* file, const char* path, bool bufferWrites) {
    return TRMFileInitWithPathMode(file, path, true, bufferWrites);
}
// Signal-safe. For a file opened for appending: ends a line that a write cut short (a full disk, a crash), so
// that the sections appended after it stay readable.
void TRMFileEndUnfinishedLine(TRMFile* file);
// False when the file could not be closed or a write to it failed (it is cut short).
bool TRMFileCloseWithOffset(TRMFile* file, uint64_t* offset);
inline bool TRMFileClose(TRMFile* file) { return TRMFileCloseWithOffset(file, nullptr); }
void TRMFileFlushWriteBuffer(TRMFile* file);
bool TRMFileIsOpen(const TRMFile* file);

void TRMFileWriteSectionStart(TRMFile* file, const char* name);
void TRMFileWriteSectionEnd(TRMFile* file);
void TRMFileWriteHashStart(TRMFile* file);
void TRMFileWriteHashEnd(TRMFile* file);
void TRMFileWriteArrayStart(TRMFile* file);
void TRMFileWriteArrayEnd(TRMFile* file);
void TRMFileWriteHashKey(TRMFile* file, const char* key);
void TRMFileWriteHashEntryUint64(TRMFile* file, const char* key, uint64_t value);
void TRMFileWriteHashEntryInt64(TRMFile* file, const char* key, int64_t value);
// Signed capture-side fields: sign-extended and written unsigned (-1 reads 18446744073709551615).
inline void TRMFileWriteHashEntrySigned(TRMFile* file, const char* key, int64_t value) {
    TRMFileWriteHashEntryUint64(file, key, static_cast<uint64_t>(value));
}
// Signal-safe. Whether a text can go out raw as a JSON string: well-formed UTF-8 without quotes,
// backslashes or control bytes. Anything else would make its whole section unreadable.
bool TRMFileIsPlainText(const char* text);
// Signal-safe. Makes a text plain in place: each byte that would spoil it becomes '_'.
void TRMFileMakePlainText(char* text);
// Signal-safe. Makes a text well-formed UTF-8 in place: each byte outside a well-formed character becomes '_'
// (quotes, backslashes and control bytes stay).
void TRMFileMakeUTF8(char* text);
// Raw strings are not escaped: only for text known to be plain. NULL writes null.
void TRMFileWriteHashEntryString(TRMFile* file, const char* key, const char* string);
// Not signal-safe. Writes nothing at all for an empty string.
void TRMFileWriteHashEntryNSString(TRMFile* file, const char* key, std::string_view string);
void TRMFileWriteHashEntryHexEncodedString(TRMFile* file, const char* key, const char* string);
// Not signal-safe. Any text, as a JSON string with the escapes it needs; a byte that is not part of a
// well-formed UTF-8 character (which JSON cannot carry) is written as '_'.
void TRMFileWriteHashEntryEscapedString(TRMFile* file, const char* key, std::string_view text);
void TRMFileWriteHashEntryBoolean(TRMFile* file, const char* key, bool value);
void TRMFileWriteArrayEntryUint64(TRMFile* file, uint64_t value);
void TRMFileWriteArrayEntryString(TRMFile* file, const char* string);
void TRMFileWriteArrayEntryHexEncodedString(TRMFile* file, const char* string);
void TRMFileWriteWithStringLength(TRMFile* file, const char* bytes, size_t length);

// Bounds of a record that is read back: far beyond what is ever written (a thousand threads of
// full stack traces), far below what would exhaust memory.
constexpr uint32_t TRMMaxRecordFileBytes = 32u << 20;
constexpr uint32_t TRMMaxRecordSections = 100000;
// The longest text from the application that a record takes as one value (a key or value of a custom key, an
// identity or application field): far beyond any real one, and short enough that no number of them that a
// record holds can pass the bounds above.
constexpr size_t TRMMaxRecordTextBytes = 64u << 10;

// Signal-safe. A descriptor for writing the regular file at path, made (0600) when absent, with flags (O_WRONLY or
// O_RDWR, and O_APPEND or O_TRUNC) added to O_CREAT; -1 with errno set otherwise. A symbolic link or anything else
// not a regular file in its place is refused (a FIFO at once: opening one to write would wait for a reader).
int TRMFileOpenForWriting(const char* path, int flags);

// Not signal-safe. A descriptor for reading the regular file at path, opened without following a symbolic link (one
// planted in the reports' tree must not have a file elsewhere read or sent); -1 otherwise. size gets its size.
int TRMFileOpenForReading(const char* path, uint64_t* size);

// Not signal-safe. Parses each line; lines that are not JSON objects are skipped. A null transform
// result drops the section. Answers an array, or null when the file cannot be read (a link is not read) or is beyond
// the bounds above (removed first when asked: a link goes, not what it points at; a regular file that cannot be
// opened now, with no descriptor left, stays; one that cannot be opened for any other reason goes).
base::Value TRMFileReadSections(const char* path, bool removeOnFailure,
                                const std::function<base::Value(const base::Value&)>& transform = {});
