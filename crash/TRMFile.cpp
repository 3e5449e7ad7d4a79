/*
 * Writes records as lines of JSON, one object per line, and reads such lines back as values. A
 * TRMFile holds the descriptor, an optional heap buffer, the count of bytes written and the comma
 * and depth state that the hash and array calls share. Entry functions pass their text through
 * TRMFileWriteWithStringLength, which buffers it or hands it to writeAll. A writer opens the
 * record, pairs each start with its end, and closes; the close flushes the buffer and tells
 * whether everything was written. Reading needs no TRMFile: it takes a path, limits size and
 * section count, and returns an array.
 */
#include "crash/TRMFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "base/value/JSONSerialization.h"
#include "crash/TRMSDKLog.h"
#include "crash/TRMSafe.h"

bool TRMFileInitWithPathMode(TRMFile* file, const char* path, bool append, bool bufferWrites) {
    if (!file) {
        TRMSDKLog("%s: Error: file is null\n", "TRMFileInitWithPathMode");
        return false;
    }
    *file = TRMFile{};
    int fd = -1;
    if (path) {
        // Appending opens for reading too, so that a cut last line can be told from the descriptor. A link
        // in the record's place is not followed: whoever planted it would choose the file written.
        fd = TRMFileOpenForWriting(path, append ? O_RDWR | O_APPEND : O_WRONLY | O_TRUNC);
        if (fd < 0) TRMSDKLog("%s: Error: Unable to open file %s\n", "TRMFileInit", TRMErrorText(errno));
    }
    if (fd < 0) {
        TRMSDKLog("%s: Error: file descriptor invalid\n", "TRMFileInit");
        return false;
    }
    file->fd = fd;
    file->bufferWrites = bufferWrites;
    if (bufferWrites) {
        file->writeBuffer = static_cast<char*>(malloc(TRMFileBufferSize));
        if (!file->writeBuffer) {
            file->bufferWrites = false;  // out of memory: write through rather than lose data
        } else {
            file->writeBuffer[0] = 0;
        }
    }
    // The count starts at the existing size, so it stands for the file's length: 20 bytes appended
    // to a file of 100 give 120.
    if (append) {
        struct stat st{};
        if (fstat(fd, &st) == 0 && st.st_size > 0) file->bytesWritten = static_cast<uint64_t>(st.st_size);
    }
    return true;
}

// A section appended to a cut line would run into it and both would be lost to the reader. Call it
// right after opening for append: the check needs read access, and bytes still in the buffer are
// not in bytesWritten.
void TRMFileEndUnfinishedLine(TRMFile* file) {
    if (!TRMFileIsOpen(file) || file->bytesWritten == 0) return;
    char last = '\n';
    if (pread(file->fd, &last, 1, static_cast<off_t>(file->bytesWritten - 1)) == 1 && last != '\n') {
        TRMFileWriteWithStringLength(file, "\n", 1);
    }
}

bool TRMFileIsOpen(const TRMFile* file) {
    // Descriptor 0 counts as open; only a negative one means closed.
    return TRMIsValidAddress(file) && file->fd >= 0;
}

// Signal-safe. Writes everything, resuming after short writes and interruptions; a failure is kept
// on the record so that a writer can tell a complete file from a cut one.
static void writeAll(TRMFile* file, const char* bytes, size_t length) {
    // The failure flag is sticky: once set, later calls write nothing, so the file ends at the cut
    // and has no gap in its middle.
    while (length > 0 && !file->writeFailed) {
        const ssize_t written = write(file->fd, bytes, length);
        if (written < 0 && errno == EINTR) continue;
        // A return of 0 for a non-empty request counts as failure too, or the loop might never
        // end.
        if (written <= 0) {
            file->writeFailed = true;
            return;
        }
        // If 60 of 100 bytes go out, the count rises by 60 and the next round asks for the other
        // 40.
        file->bytesWritten += static_cast<uint64_t>(written);
        bytes += written;
        length -= static_cast<size_t>(written);
    }
}

void TRMFileFlushWriteBuffer(TRMFile* file) {
    if (!TRMFileIsOpen(file) || !file->bufferWrites || !file->writeBuffer) return;
    writeAll(file, file->writeBuffer, file->writeBufferLength);
    // The buffer is emptied even after a failed write; only writeFailed tells that its bytes were
    // lost.
    file->writeBufferLength = 0;
    file->writeBuffer[0] = 0;
}

// Returns true only when all writes and the close itself succeeded. The offset is filled in even
// when the result is false, provided the record was open.
bool TRMFileCloseWithOffset(TRMFile* file, uint64_t* offset) {
    if (!TRMFileIsOpen(file)) return false;
    if (file->bufferWrites && file->writeBuffer) {
        TRMFileFlushWriteBuffer(file);
        free(file->writeBuffer);
        file->writeBuffer = nullptr;
    }
    // Taken after the flush, so that buffered bytes are counted.
    if (offset) *offset = file->bytesWritten;
    // Read now because the struct is reset below.
    const bool complete = !file->writeFailed;
    if (close(file->fd) != 0) {
        TRMSDKLog("%s: Error: Unable to close file %s\n", __func__, TRMErrorText(errno));
        file->fd = -1;  // the descriptor is gone either way; never close it twice
        return false;
    }
    *file = TRMFile{};
    return complete;
}

void TRMFileWriteWithStringLength(TRMFile* file, const char* bytes, size_t length) {
    if (!file->bufferWrites || !file->writeBuffer) {
        writeAll(file, bytes, length);
        return;
    }
    // One byte stays reserved for the terminator, hence >= and the -1. With 10 bytes left and 30
    // to add, 9 fill the buffer, it is flushed, and the other 21 start it anew. Text longer than
    // the buffer takes several rounds.
    while (file->writeBufferLength + length >= TRMFileBufferSize) {
        const size_t room = TRMFileBufferSize - 1 - file->writeBufferLength;
        memcpy(file->writeBuffer + file->writeBufferLength, bytes, room);
        file->writeBufferLength += room;
        TRMFileFlushWriteBuffer(file);
        bytes += room;
        length -= room;
    }
    memcpy(file->writeBuffer + file->writeBufferLength, bytes, length);
    file->writeBufferLength += length;
    file->writeBuffer[file->writeBufferLength] = 0;
}

// The length of the well-formed UTF-8 character that starts at p, or 0 when there is none. Stops at the
// terminator, which is never a continuation byte.
static size_t utf8SequenceLength(const unsigned char* p) {
    const auto continues = [](unsigned char c) { return (c & 0xC0) == 0x80; };
    const unsigned char c = p[0];
    if (c < 0x80) return 1;
    // C0 and C1 are left out because they could only start overlong forms. C3 A9 gives 2; C3 41
    // gives 0.
    if (c >= 0xC2 && c <= 0xDF) return continues(p[1]) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        const bool second = c == 0xE0 ? (p[1] >= 0xA0 && p[1] <= 0xBF)    // no overlong forms
                            : c == 0xED ? (p[1] >= 0x80 && p[1] <= 0x9F)  // no surrogates
                                        : continues(p[1]);
        // The order of the tests matters: p[2] is read only once p[1] has proved not to be the
        // terminator.
        return second && continues(p[2]) ? 3 : 0;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        const bool second = c == 0xF0 ? (p[1] >= 0x90 && p[1] <= 0xBF)
                            : c == 0xF4 ? (p[1] >= 0x80 && p[1] <= 0x8F)  // nothing beyond U+10FFFF
                                        : continues(p[1]);
        return second && continues(p[2]) && continues(p[3]) ? 4 : 0;
    }
    // Reached by stray continuation bytes (80 to BF), C0, C1 and F5 to FF.
    return 0;
}

// The length of the plain sequence that starts at p (one character), or 0 when its first byte is not plain.
static size_t plainSequenceLength(const unsigned char* p) {
    // These are the characters that JSON does not allow unescaped inside a string.
    if (p[0] < 0x20 || p[0] == '"' || p[0] == '\\') return 0;
    return utf8SequenceLength(p);
}

// True when the text can stand between quotes as it is. Empty text passes, null does not.
bool TRMFileIsPlainText(const char* text) {
    if (!text) return false;
    for (auto* p = reinterpret_cast<const unsigned char*>(text); *p;) {
        const size_t length = plainSequenceLength(p);
        if (length == 0) return false;
        p += length;
    }
    return true;
}

// Replaces in place each byte that does not begin a sequence `length` accepts.
static void replaceUnaccepted(char* text, size_t (*length)(const unsigned char*)) {
    if (!text) return;
    for (auto* p = reinterpret_cast<unsigned char*>(text); *p;) {
        const size_t n = length(p);
        if (n == 0) {
            *p++ = '_';
        } else {
            p += n;
        }
    }
}

// Quotes, backslashes and control characters become '_' too, which the UTF-8 variant below leaves
// alone.
void TRMFileMakePlainText(char* text) { replaceUnaccepted(text, plainSequenceLength); }
void TRMFileMakeUTF8(char* text) { replaceUnaccepted(text, utf8SequenceLength); }

static void writeRaw(TRMFile* file, const char* text) { TRMFileWriteWithStringLength(file, text, strlen(text)); }

// A quoted text, followed by ":" for a key. Short texts go out in one write.
static void writeQuoted(TRMFile* file, const char* text, bool asKey) {
    // The text is written without escaping, so it has to be plain in the sense of
    // TRMFileIsPlainText.
    const size_t length = strlen(text);
    // The longest short texts, 11 characters for a key and 12 for a value, both make 14 bytes with
    // their punctuation and fit the 16.
    if (length < (asKey ? 12u : 13u)) {
        char joined[16];
        size_t n = 0;
        joined[n++] = '"';
        memcpy(joined + n, text, length);
        n += length;
        joined[n++] = '"';
        if (asKey) joined[n++] = ':';
        TRMFileWriteWithStringLength(file, joined, n);
        return;
    }
    TRMFileWriteWithStringLength(file, "\"", 1);
    TRMFileWriteWithStringLength(file, text, length);
    TRMFileWriteWithStringLength(file, asKey ? "\":" : "\"", asKey ? 2 : 1);
}

// The comma goes before an element, not after one, so the last element of a collection never
// leaves a trailing comma.
static void commaIfNeeded(TRMFile* file) {
    if (file->needComma) TRMFileWriteWithStringLength(file, ",", 1);
}

static void openCollection(TRMFile* file, const char* bracket) {
    commaIfNeeded(file);
    writeRaw(file, bracket);
    file->collectionDepth += 1;
    file->needComma = false;
}

static void closeCollection(TRMFile* file, const char* bracket) {
    writeRaw(file, bracket);
    if (file->collectionDepth >= 1) {
        // Closing a nested collection at depth 2 or more makes the next sibling need a comma.
        // Closing the outermost one at depth 1 clears the flag, so the next section starts its
        // line without one.
        file->needComma = file->collectionDepth >= 2;
        file->collectionDepth -= 1;
    }
}

void TRMFileWriteHashStart(TRMFile* file) { openCollection(file, "{"); }
void TRMFileWriteHashEnd(TRMFile* file) { closeCollection(file, "}"); }
void TRMFileWriteArrayStart(TRMFile* file) { openCollection(file, "["); }
void TRMFileWriteArrayEnd(TRMFile* file) { closeCollection(file, "]"); }

// Leaves the outer object open with its key written: the caller writes one value next, then calls
// TRMFileWriteSectionEnd.
void TRMFileWriteSectionStart(TRMFile* file, const char* name) {
    TRMFileWriteHashStart(file);
    TRMFileWriteHashKey(file, name);
}

// Closes only the outer object, so the section's value must be closed already. The line break is
// what TRMFileReadSections splits on.
void TRMFileWriteSectionEnd(TRMFile* file) {
    TRMFileWriteHashEnd(file);
    writeRaw(file, "\n");
}

void TRMFileWriteHashKey(TRMFile* file, const char* key) {
    commaIfNeeded(file);
    writeQuoted(file, key, true);
    // The value comes straight after the colon, so it must not put a comma first.
    file->needComma = false;
}

static void writeUnsigned(TRMFile* file, uint64_t value) {
    // The largest 64-bit value has 20 decimal digits.
    char digits[21];
    TRMFileWriteWithStringLength(file, digits, TRMFormatUnsigned(value, 10, digits));
}

static void writeSigned(TRMFile* file, int64_t value) {
    if (value < 0) {
        TRMFileWriteWithStringLength(file, "-", 1);
        // Negating as unsigned also works for the lowest value, -9223372036854775808, whose
        // positive form does not fit int64_t.
        writeUnsigned(file, 0 - static_cast<uint64_t>(value));
    } else {
        writeUnsigned(file, static_cast<uint64_t>(value));
    }
}

// A null pointer becomes a bare null, while an empty string becomes "", so a reader can tell them
// apart.
static void writeStringValue(TRMFile* file, const char* string) {
    if (string) writeQuoted(file, string, false);
    else writeRaw(file, "null");
}

static void writeHexValue(TRMFile* file, const char* string) {
    if (!string) {
        writeRaw(file, "null");
        return;
    }
    TRMFileWriteWithStringLength(file, "\"", 1);
    // Holds the hex of 16 bytes, so long texts go out in few writes without heap memory. A text of
    // 20 bytes gives one chunk of 32 digits and a rest of 8.
    char chunk[32];
    size_t used = 0;
    for (const char* p = string; *p; ++p) {
        TRMHexFromByte(static_cast<uint8_t>(*p), chunk + used);
        used += 2;
        if (used == sizeof chunk) {
            TRMFileWriteWithStringLength(file, chunk, used);
            used = 0;
        }
    }
    if (used) TRMFileWriteWithStringLength(file, chunk, used);
    TRMFileWriteWithStringLength(file, "\"", 1);
}

void TRMFileWriteHashEntryUint64(TRMFile* file, const char* key, uint64_t value) {
    TRMFileWriteHashKey(file, key);
    writeUnsigned(file, value);
    // Set after the value, so that the next entry at this level begins with a comma.
    file->needComma = true;
}

void TRMFileWriteHashEntryInt64(TRMFile* file, const char* key, int64_t value) {
    TRMFileWriteHashKey(file, key);
    writeSigned(file, value);
    file->needComma = true;
}

void TRMFileWriteHashEntryString(TRMFile* file, const char* key, const char* string) {
    TRMFileWriteHashKey(file, key);
    writeStringValue(file, string);
    file->needComma = true;
}

void TRMFileWriteHashEntryNSString(TRMFile* file, const char* key, std::string_view string) {
    // An empty text leaves out the key as well, unlike TRMFileWriteHashEntryString, which writes
    // "".
    if (string.empty()) return;
    // A view need not be terminated, so a copy supplies the terminator; a zero byte inside the
    // text cuts it there.
    const std::string copy(string);
    TRMFileWriteHashEntryString(file, key, copy.c_str());
}

// Takes any bytes and makes them valid inside a JSON string. It builds the text on the heap, so it
// does not belong in a signal handler.
void TRMFileWriteHashEntryEscapedString(TRMFile* file, const char* key, std::string_view text) {
    if (!TRMFileIsOpen(file)) return;
    TRMFileWriteHashKey(file, key);
    const std::string terminated(text);  // a character's check reads at most up to the terminator
    const auto* p = reinterpret_cast<const unsigned char*>(terminated.data());
    const auto* end = p + terminated.size();
    std::string out = "\"";
    while (p < end) {
        const unsigned char c = *p;
        // Quotes, backslashes and control characters are tested first because utf8SequenceLength
        // would accept them as ordinary single bytes.
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
            ++p;
        } else if (c < 0x20) {
            char escape[7];
            snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
            ++p;
        } else if (const size_t length = utf8SequenceLength(p)) {
            out.append(reinterpret_cast<const char*>(p), length);
            p += length;
        } else {
            out += '_';  // JSON text is UTF-8: such a byte would make the whole line unreadable
            ++p;
        }
    }
    out += '"';
    TRMFileWriteWithStringLength(file, out.data(), out.size());
    file->needComma = true;
}

void TRMFileWriteHashEntryHexEncodedString(TRMFile* file, const char* key, const char* string) {
    if (!TRMFileIsOpen(file)) return;
    TRMFileWriteHashKey(file, key);
    writeHexValue(file, string);
    file->needComma = true;
}

void TRMFileWriteHashEntryBoolean(TRMFile* file, const char* key, bool value) {
    TRMFileWriteHashKey(file, key);
    writeRaw(file, value ? "true" : "false");
    file->needComma = true;
}

void TRMFileWriteArrayEntryUint64(TRMFile* file, uint64_t value) {
    // Array entries have no key, so they place the comma themselves; for hash entries
    // TRMFileWriteHashKey does it.
    commaIfNeeded(file);
    writeUnsigned(file, value);
    file->needComma = true;
}

void TRMFileWriteArrayEntryString(TRMFile* file, const char* string) {
    commaIfNeeded(file);
    writeStringValue(file, string);
    file->needComma = true;
}

void TRMFileWriteArrayEntryHexEncodedString(TRMFile* file, const char* string) {
    if (!TRMFileIsOpen(file)) return;
    commaIfNeeded(file);
    writeHexValue(file, string);
    file->needComma = true;
}

// The caller's flags supply the access mode. Opening a FIFO that has no reader fails at once with
// O_NONBLOCK, where it would otherwise wait. Mode 0600 applies only to a file created here.
int TRMFileOpenForWriting(const char* path, int flags) {
    const int fd = open(path, flags | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    struct stat st{};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        // Set after the close, which may change errno; callers print it.
        errno = EINVAL;
        return -1;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);  // only the open was to wait for nothing
    return fd;
}

// The caller owns the returned descriptor. The size is set only on success.
int TRMFileOpenForReading(const char* path, uint64_t* size) {
    // Non-blocking, so that a FIFO left in the tree cannot hold the open.
    const int fd = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat st{};
    if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        close(fd);
        return -1;
    }
    if (fd >= 0 && size) *size = static_cast<uint64_t>(st.st_size);
    return fd;
}

namespace {

// The expected size only reserves memory: reading goes on to the end of the file, even if it has
// grown since. After a read error the part already read is dropped.
std::optional<base::Data> readAll(int fd, uint64_t expected) {
    base::Data bytes;
    bytes.reserve(expected);
    uint8_t buffer[65536];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) return bytes;
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
}

}  // namespace

// Returns an array of the sections in file order, possibly empty, or a null value when the record
// cannot be used. The transform may change a section or drop it by returning null.
base::Value TRMFileReadSections(const char* path, bool removeOnFailure,
                                const std::function<base::Value(const base::Value&)>& transform) {
    if (!TRMIsValidAddress(path)) {
        TRMSDKLog("%s: Error: input path is invalid\n", __func__);
        return nullptr;
    }
    // Records come from disk: one far larger than any we write is damaged or planted, and reading
    // it whole would cost many times its size.
    uint64_t size = 0;
    const int fd = TRMFileOpenForReading(path, &size);
    const bool noDescriptorLeft = fd < 0 && (errno == EMFILE || errno == ENFILE);
    if (fd >= 0 && size > TRMMaxRecordFileBytes) {
        close(fd);
        if (removeOnFailure) unlink(path);
        TRMSDKLog("%s: Error: record %s is larger than %u bytes\n", __func__, path, TRMMaxRecordFileBytes);
        return nullptr;
    }
    std::optional<base::Data> bytes = fd >= 0 ? readAll(fd, size) : std::nullopt;
    if (fd >= 0) close(fd);
    if (!bytes) {
        // A regular file that could not be opened for want of a descriptor is not damaged: it stays. Any other
        // failure to open it (its mode, an error of the disk) will not pass by itself.
        struct stat st{};
        const bool intact = noDescriptorLeft && lstat(path, &st) == 0 && S_ISREG(st.st_mode);
        if (removeOnFailure && !intact) unlink(path);
        TRMSDKLog("%s: Unable to read file %s\n", __func__, path);
        return nullptr;
    }
    // A view into bytes, not a copy, so the lines cut from it are valid only while bytes lives.
    const std::string_view all(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    base::Value::Array sections;
    size_t start = 0;
    // With <= the text after the last line break is looked at as well. For "{}" plus a line break,
    // the second round sees an empty line at position 3, skips it, and start becomes 4, which ends
    // the loop.
    while (start <= all.size()) {
        size_t end = all.find('\n', start);
        if (end == std::string::npos) end = all.size();
        // Tested before parsing, so a surplus line costs nothing. Asking for a non-empty line lets
        // a record with exactly the maximum pass despite its final line break.
        if (sections.size() >= TRMMaxRecordSections && end > start) {
            if (removeOnFailure) unlink(path);
            TRMSDKLog("%s: Error: record %s has more than %u sections\n", __func__, path, TRMMaxRecordSections);
            return nullptr;
        }
        // Every section is an object: anything else is skipped without parsing it.
        const std::string_view line = all.substr(start, end - start);
        base::Value section = line.starts_with('{') ? base::JSONSerialization::JSONObjectWithData(line) : base::Value();
        // A line that yields null is passed over and the rest of the record is still read.
        if (!section.isNull()) {
            if (transform) section = transform(section);
            // Tested again because the transform may have returned null.
            if (!section.isNull()) sections.push_back(std::move(section));
        }
        start = end + 1;
    }
    return base::Value(std::move(sections));
}
