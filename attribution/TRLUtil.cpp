/*
 * Turns values into text for requests, keeps archives as XML property lists on disk, and reduces
 * server replies to a dictionary and a status. writeObject() and readObject() add logging and a
 * class check to writeArchive() and readArchive(). A string that XML cannot carry is stored as
 * bytes, and archivedString() accepts either form on the way back. The time in a query comes from
 * TRLClock, so an installed clock makes it predictable.
 */
#include "attribution/TRLUtil.h"

#include <mutex>

#include "attribution/TRLClock.h"
#include "attribution/TRLLogger.h"
#include "attribution/TRLTrailFactory.h"
#include "base/fs/Directories.h"
#include "base/fs/FileManager.h"
#include "base/net/URLResponse.h"
#include "base/net/URLSession.h"
#include "base/net/URLSessionTask.h"
#include "base/text/Base64.h"
#include "base/text/StringUtils.h"
#include "base/text/Uuid.h"
#include "base/value/JSONSerialization.h"
#include "base/value/PropertyListSerialization.h"

namespace {
std::mutex gBaseUrlMutex;
// Callers hold gBaseUrlMutex while they use the reference. The URL is made on first use and never
// destroyed, so threads still running at exit can read it.
base::URL& baseUrlStorage() {
    static base::URL* url = new base::URL(*base::URL::fromString("https://app.trail.io"));
    return *url;
}
}  // namespace

std::string TRLUtil::formatDate(base::Date date) {
    return date.format(base::Date::ISO8601WithOffsetPattern, base::TimeZone::local());
}

std::string TRLUtil::formatSeconds1970(double seconds) { return formatDate(base::Date(seconds)); }

// Returns a copy made under the lock, so a later setBaseUrl() does not change a URL already handed
// out.
base::URL TRLUtil::baseUrl() {
    std::lock_guard<std::mutex> guard(gBaseUrlMutex);
    return baseUrlStorage();
}

void TRLUtil::setBaseUrl(const base::URL& url) {
    std::lock_guard<std::mutex> guard(gBaseUrlMutex);
    baseUrlStorage() = url;
}

std::string TRLUtil::urlEncode(std::string_view text) {
    return base::percentEncode(text, base::URLCharacterSet::unreserved());
}

std::string TRLUtil::queryString(const TRLParameters& parameters) {
    std::string query;
    // The map yields keys in sorted order, and each pair leaves a trailing "&" that "sent_at"
    // relies on: {"k": "1"} gives "k=1&sent_at=...", and an empty map gives "sent_at=..." alone.
    for (const auto& [key, value] : parameters) {
        query += urlEncode(key) + "=" + urlEncode(value) + "&";
    }
    query += "sent_at=" + urlEncode(formatSeconds1970(TRLClock::current()->now()));
    return query;
}

base::Value TRLUtil::convertDictionaryValues(const base::Value& dictionary) {
    base::Value converted = base::Value::dictionary();
    for (const auto& [key, value] : dictionary.asDictionary()) {
        if (value.isDictionary()) {
            converted.set(key, convertDictionaryValues(value));
        } else if (value.isDate()) {
            converted.set(key, formatDate(value.asDate()));
        } else if (value.isString()) {
            converted.set(key, value.asString());
        } else {
            // Arrays end up here too and become one text, so a dictionary or date inside an array
            // does not go through the branches above.
            converted.set(key, value.description());
        }
    }
    return converted;
}

std::optional<std::string> TRLUtil::encodeBase64(const base::Data& data) {
    if (data.empty()) return std::nullopt;
    return base::base64Encode(std::span<const uint8_t>(data));
}

std::string TRLUtil::trim(std::string_view text) { return base::trimWhitespaceAndNewlines(text); }

std::string TRLUtil::createUuid() { return base::asciiLowercase(base::uuidString()); }

std::filesystem::path TRLUtil::getFullFilename(std::string_view name) { return base::documentsDirectory() / name; }

namespace {
// The archive with each string that an XML property list cannot carry replaced by its bytes.
base::Value withUncarriedStringsAsBytes(const base::Value& value) {
    if (value.isString()) {
        // Each string is tested as a list of its own, so only the offending ones change type.
        if (base::PropertyListSerialization::propertyListIsValid(value, nullptr, base::PropertyListFormat::XML)) {
            return value;
        }
        const std::string& text = value.asString();
        // The bytes are copied unchanged, NUL included: "a", NUL, "b" becomes three bytes, which
        // archivedString() turns back into the same three-character string.
        return base::Value(base::Data(text.begin(), text.end()));
    }
    if (value.isArray()) {
        base::Value array = base::Value::array();
        for (const auto& item : value.asArray()) array.append(withUncarriedStringsAsBytes(item));
        return array;
    }
    if (value.isDictionary()) {
        base::Value dictionary = base::Value::dictionary();
        // Only values are converted; keys pass through as they are.
        for (const auto& [key, item] : value.asDictionary()) dictionary.set(key, withUncarriedStringsAsBytes(item));
        return dictionary;
    }
    return value;
}
}  // namespace

bool TRLUtil::writeArchive(const base::Value& archive, std::string_view filename) {
    base::Error error;
    base::Data bytes = base::PropertyListSerialization::dataWithPropertyList(archive, base::PropertyListFormat::XML,
                                                                           &error);
    if (error) {
        // Rare: the strings are looked at one by one only when the list as it stands cannot be written.
        error = base::Error();
        // The error was cleared first because the check below must judge this second attempt
        // alone. The conversion works on a copy, so the caller's archive keeps its strings.
        bytes = base::PropertyListSerialization::dataWithPropertyList(withUncarriedStringsAsBytes(archive),
                                                                      base::PropertyListFormat::XML, &error);
    }
    const auto path = getFullFilename(filename);
    // The order matters: nothing on disk is touched unless serialisation succeeded, and the folder
    // must exist before the file is written into it.
    return !error && !bytes.empty() && base::FileManager::createDirectory(path.parent_path(), true) &&
           base::FileManager::writeAtomically(path, std::span<const uint8_t>(bytes));
}

// found must not be null, while error may be. Three outcomes leave error set or clear: a missing
// file clears it, a failed read of an existing file keeps it, and a parse failure sets it with
// *found true.
base::Value TRLUtil::readArchive(std::string_view filename, bool* found, base::Error* error) {
    const std::filesystem::path path = getFullFilename(filename);
    auto bytes = base::FileManager::readFile(path, error);
    if (!bytes) {
        *found = base::FileManager::fileExists(path);
        // A missing file is an ordinary case, such as a first launch, so the failed read's error
        // is wiped and only *found reports it.
        if (!*found && error) *error = {};
        return {};
    }
    *found = true;
    return base::PropertyListSerialization::propertyListWithData(std::span<const uint8_t>(*bytes), nullptr, error);
}

bool TRLUtil::isReadError(const base::Error& error) { return error && error.domain() == base::POSIXErrorDomain; }

// Use this rather than asString() for strings read from an archive, since writeArchive() may have
// stored any of them as data.
std::optional<std::string> TRLUtil::archivedString(const base::Value& value) {
    if (value.isString()) return value.asString();
    if (value.isData()) return std::string(value.asData().begin(), value.asData().end());
    return std::nullopt;
}

bool TRLUtil::writeObject(const base::Value& archive, std::string_view filename, std::string_view objectName,
                          const std::string& description) {
    TRLLogger* logger = TRLTrailFactory::logger();
    const std::string name(objectName);
    if (!writeArchive(archive, filename)) {
        logger->error("Failed to write %s file", name.c_str());
        return false;
    }
    // Backups of the Documents folder are not the SDK's business on this platform: nothing to exclude.
    logger->debug("Wrote %s: %s", name.c_str(), description.c_str());
    return true;
}

base::Value TRLUtil::readObject(std::string_view filename, std::string_view objectName, std::string_view className,
                                std::string_view alias, bool* unreadable) {
    TRLLogger* logger = TRLTrailFactory::logger();
    const std::string name(objectName);
    bool found = false;
    base::Error error;
    base::Value archive = readArchive(filename, &found, &error);
    // Set before the first return, so the caller's flag is defined on every path and turns true
    // only for a read error.
    if (unreadable) *unreadable = false;
    if (!found) {
        logger->verbose("%s file not found", name.c_str());
        return {};
    }
    // The file may hold a whole state, and stays.
    if (isReadError(error)) {
        logger->error("Failed to read %s file, which is kept (%s)", name.c_str(), error.localizedDescription().c_str());
        if (unreadable) *unreadable = true;
        return {};
    }
    // What remains here is a fault in the contents. *unreadable stays false, so the caller may
    // treat the file like a missing one and write over it.
    if (error) {
        logger->error("Failed to read %s file (%s)", name.c_str(), error.localizedDescription().c_str());
        return {};
    }
    const std::string cls = archive["$class"].stringValue();
    // The alias counts only when given: without the empty() test, an archive whose class reads as
    // empty text would match the default alias. With className "A" and alias "B", either "A" or
    // "B" is accepted.
    if (!archive.isDictionary() || (cls != className && (alias.empty() || cls != alias))) {
        logger->error("Failed to read %s file", name.c_str());
        return {};
    }
    return archive;
}

// "Failed", "timeout" and an empty suffix give "Failed (timeout)"; the suffix "Will retry" makes
// it "Failed (timeout) Will retry".
std::string TRLUtil::formatErrorMessage(const std::string& prefix, const std::string& system,
                                        const std::string& suffix) {
    std::string message = prefix + " (" + system + ")";
    if (!suffix.empty()) message += " " + suffix;
    return message;
}

// Valid JSON of another kind, such as an array, is returned as it is, so a caller that needs keys
// must check for a dictionary.
base::Value TRLUtil::buildJsonDict(std::string_view bytes) {
    base::Error error;
    base::Value json = base::JSONSerialization::JSONObjectWithData(bytes, 0, &error);
    if (error) {
        TRLTrailFactory::logger()->error("Failed to parse json response. (%s)", error.localizedDescription().c_str());
        return {};
    }
    return json;
}

// The completion block runs after this function may have returned, so it owns copies of both
// messages and the handler. Each path through it calls the handler once.
void TRLUtil::sendRequest(const base::URLRequest& request, const std::string& prefixErrorMessage,
                          const std::string& suffixErrorMessage, JsonResponseHandler handler) {
    auto task = base::URLSession::sharedSession()->dataTaskWithRequest(
        request, [prefixErrorMessage, suffixErrorMessage, handler = std::move(handler)](
                     std::optional<base::Data> data, base::Ref<base::URLResponse> response, base::Error error) {
            TRLLogger* logger = TRLTrailFactory::logger();
            auto http = base::dynamic_ref_cast<base::HTTPURLResponse>(response);
            // A missing response, or one that is not HTTP, counts as status 0. A failure that
            // comes with an HTTP response still passes its status on.
            const int status = http ? http->statusCode() : 0;
            if (error) {
                logger->error("%s", formatErrorMessage(prefixErrorMessage, error.localizedDescription(),
                                                       suffixErrorMessage).c_str());
                handler({}, status);
                return;
            }
            if (!data) {
                logger->error("%s", formatErrorMessage(prefixErrorMessage, "empty error", suffixErrorMessage).c_str());
                handler({}, status);
                return;
            }
            // A view into data without a copy, valid only inside this block.
            const std::string_view body(reinterpret_cast<const char*>(data->data()), data->size());
            logger->verbose("Response: %s", trim(body).c_str());
            base::Value json = buildJsonDict(body);
            // Only an object carries the reply's keys; any other JSON counts as no answer.
            if (!json.isDictionary()) {
                handler({}, status);
                return;
            }
            const base::Value& message = json["message"];
            const std::string text = message.isNull() ? "No message found" : message.stringValue();
            // The status picks only the log level. A 404 with a JSON object still reaches the
            // handler with its dictionary, so the handler must check the status itself.
            if (status == 200) {
                logger->info("%s", text.c_str());
            } else {
                logger->error("%s", text.c_str());
            }
            handler(json, status);
        });
    // A reply larger than any answer of the server (or endless) fails instead of filling memory.
    task->setMaximumCollectedBytes(size_t(16) << 20);
    // The task starts here, after the limit of 16 << 20 = 16,777,216 bytes is in place, so the
    // limit covers the reply from its first byte.
    task->resume();
}
