// Helpers of the attribution SDK: dates, URL encoding, query strings, base64, the SDK's files and its
// HTTP requests. Any thread; stateless apart from the base URL setting.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/net/URL.h"
#include "base/net/URLRequest.h"
#include "base/value/Date.h"
#include "base/value/Error.h"
#include "base/value/Value.h"

using TRLParameters = std::map<std::string, std::string>;

class TRLUtil {
public:
    // "yyyy-MM-dd'T'HH:mm:ss.SSS'Z'Z" in the device's time zone: a literal "Z", then the offset.
    [[nodiscard]] static std::string formatDate(base::Date date);
    [[nodiscard]] static std::string formatSeconds1970(double seconds);

    // The attribution server (https). A setting: tests point it at a local peer.
    [[nodiscard]] static base::URL baseUrl();
    static void setBaseUrl(const base::URL& url);
    [[nodiscard]] static std::string clientSdk() { return "ios4.5.0"; }

    // Everything but ALPHA, DIGIT, "-", ".", "_" and "~" percent-encoded as UTF-8.
    [[nodiscard]] static std::string urlEncode(std::string_view text);
    // "key=value" pairs, encoded, joined with "&", and "sent_at" (the current time) always last.
    [[nodiscard]] static std::string queryString(const TRLParameters& parameters);
    // The same keys; nested dictionaries converted in turn, dates formatted, anything else as text.
    [[nodiscard]] static base::Value convertDictionaryValues(const base::Value& dictionary);
    // Standard base64 with padding; nullopt for no bytes.
    [[nodiscard]] static std::optional<std::string> encodeBase64(const base::Data& data);
    [[nodiscard]] static std::string trim(std::string_view text);
    // A new lower-case UUID.
    [[nodiscard]] static std::string createUuid();

    // The SDK's files live in the Documents folder.
    [[nodiscard]] static std::filesystem::path getFullFilename(std::string_view name);
    // An archive (a property list) written whole and atomically, and read back; no logging. A read
    // gives null with *found false for a missing file, or with an error for an unreadable one. A string
    // the list cannot carry (NUL and the other controls but tab and line breaks, U+FFFE, U+FFFF, bytes that
    // are not UTF-8) is written as its bytes: callers' strings and server replies may hold such characters,
    // and one of them would otherwise keep the whole file from being written.
    static bool writeArchive(const base::Value& archive, std::string_view filename);
    [[nodiscard]] static base::Value readArchive(std::string_view filename, bool* found, base::Error* error);
    // Whether readArchive's error is the file system's, not one of the contents: the file stands there but cannot be
    // read, holds what it held, and must be neither taken for a missing one nor written over.
    [[nodiscard]] static bool isReadError(const base::Error& error);
    // A string read from an archive: the text, or the bytes written for it; nullopt for anything else.
    [[nodiscard]] static std::optional<std::string> archivedString(const base::Value& value);
    // Writes an archive (a property list) whole and atomically: a crash mid-write leaves the old
    // file. Logs "Wrote <objectName>: <description>" or "Failed to write <objectName> file".
    static bool writeObject(const base::Value& archive, std::string_view filename, std::string_view objectName,
                            const std::string& description);
    // The archive when the file holds one whose "$class" is className (or an alias); null otherwise,
    // with the log line saying why. *unreadable, when given, tells a file that stands there but cannot be
    // read (it holds what it held, and must not be taken for a missing one) from a missing or corrupt one.
    [[nodiscard]] static base::Value readObject(std::string_view filename, std::string_view objectName,
                                                std::string_view className, std::string_view alias = {},
                                                bool* unreadable = nullptr);

    // Sends the request; handler gets the reply's JSON dictionary (null on failure) and the HTTP
    // status (0 without an answer), on the URL session's completion thread. Failures are logged as
    // "<prefix> (<reason>)[ <suffix>]".
    using JsonResponseHandler = std::function<void(const base::Value& json, int statusCode)>;
    static void sendRequest(const base::URLRequest& request, const std::string& prefixErrorMessage,
                            const std::string& suffixErrorMessage, JsonResponseHandler handler);
    [[nodiscard]] static std::string formatErrorMessage(const std::string& prefix, const std::string& system,
                                                        const std::string& suffix);
    // Parsed JSON or null (a parse error is logged).
    [[nodiscard]] static base::Value buildJsonDict(std::string_view bytes);
};
