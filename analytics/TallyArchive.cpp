/*
 * Turns a tree of values into the bytes of a property list file and back. Writing encodes the
 * tree, puts it in an envelope with a name and version, serializes it and replaces the file;
 * reading checks the envelope before decoding. Encoding and decoding mirror each other: a tag
 * written by one needs its branch in the other, so the two change together. No state is kept
 * between calls.
 */
#include "analytics/TallyArchive.h"

#include <algorithm>
#include <cstdlib>

#include "analytics/detail/TallyJSON.h"
#include "base/fs/FileManager.h"
#include "base/text/Log.h"
#include "base/value/PropertyListSerialization.h"

namespace {

// Name and version are written into each file and compared on reading, so changing either makes
// existing files unreadable.
constexpr std::string_view ArchiverName = "TallyArchive";
constexpr int64_t ArchiveVersion = 1;

// An empty key gives the tag alone, as null needs.
base::Value tagged(std::string_view tag, std::string key, base::Value value) {
    base::Value result = base::Value::dictionary({{"$class", std::string(tag)}});
    if (!key.empty()) result.set(std::move(key), std::move(value));
    return result;
}

}  // namespace

base::Value TallyArchive::encode(const base::Value& value) {
    switch (value.type()) {
        case base::Value::Type::Null:
            return tagged("null", "", {});
        case base::Value::Type::Date:
            return tagged("date", "time", value.asDate().timeIntervalSince1970());
        case base::Value::Type::Real:
            // The tag records the width: the number is stored as a double and decode casts it back
            // to float.
            return value.isSinglePrecision() ? tagged("float", "value", value.doubleValue()) : value;
        case base::Value::Type::Integer:
            return value.isUnsignedBig() ? tagged("unsigned", "value", std::to_string(value.unsignedIntegerValue())) : value;
        case base::Value::Type::Object:
            // One way only: the description takes the String case, with its repairs, and decodes
            // as text.
            return encode(base::Value(value.description()));
        case base::Value::Type::String: {  // a property list refuses malformed text, which would lose the whole file
            const std::string text = tally::detail::wellFormedUtf8(value.asString());
            // Nor can it hold a NUL character: such text goes as its bytes.
            if (text.find('\0') != std::string::npos) {
                return tagged("string", "bytes", base::Value::data(text.data(), text.size()));
            }
            return text;
        }
        case base::Value::Type::Array: {
            base::Value::Array items;
            items.reserve(value.size());
            for (const auto& item : value.asArray()) items.push_back(encode(item));
            return base::Value(std::move(items));
        }
        case base::Value::Type::Dictionary: {
            // A key holding a NUL character cannot be a property list key: such a dictionary goes as pairs.
            const auto& all = value.asDictionary();
            const auto holdsNul = [](const auto& entry) { return entry.first.find('\0') != std::string::npos; };
            // One such key sends the whole dictionary as pairs. This comes before the "$class"
            // test, since keys inside an array cannot be mistaken for a tag.
            if (std::any_of(all.begin(), all.end(), holdsNul)) {
                base::Value::Array pairs;
                for (const auto& [key, item] : all) {
                    // The key is encoded too, so one holding NUL becomes a tagged "string" inside
                    // its pair.
                    pairs.push_back(base::Value::array({encode(base::Value(key)), encode(item)}));
                }
                return tagged("pairs", "items", base::Value(std::move(pairs)));
            }
            base::Value::Dictionary entries;
            for (const auto& [key, item] : value.asDictionary()) {
                // Keys that differ only in malformed bytes can become equal here; the later one
                // then replaces the earlier.
                entries.insert_or_assign(tally::detail::wellFormedUtf8(key), encode(item));
            }
            base::Value result(std::move(entries));
            // {"$class": "null"} becomes {"$class": "dictionary", "entries": {"$class": "null"}};
            // unwrapped, it would decode as null.
            return value.contains("$class") ? tagged("dictionary", "entries", result) : result;
        }
        default:
            return value;
    }
}

base::Value TallyArchive::decode(const base::Value& value) {
    if (value.isArray()) {
        base::Value::Array items;
        items.reserve(value.size());
        for (const auto& item : value.asArray()) items.push_back(decode(item));
        return base::Value(std::move(items));
    }
    if (!value.isDictionary()) return value;
    const base::Value& tag = value["$class"];
    if (tag.isString()) {
        const std::string& name = tag.asString();
        if (name == "null") return {};
        if (name == "date") return base::Date(value.doubleForKey("time"));
        if (name == "float") return static_cast<float>(value.doubleForKey("value"));
        if (name == "unsigned") {
            return base::Value::unsignedInteger(std::strtoull(value["value"].asString().c_str(), nullptr, 10));
        }
        if (name == "string") {
            const base::Data& bytes = value["bytes"].asData();
            return std::string(bytes.begin(), bytes.end());
        }
        if (name == "pairs") {
            base::Value::Dictionary entries;
            for (const auto& pair : value["items"].asArray()) {
                const base::Value key = decode(pair[0]);
                if (key.isString()) entries.insert_or_assign(key.asString(), decode(pair[1]));
            }
            return base::Value(std::move(entries));
        }
        if (name == "dictionary") {
            base::Value::Dictionary entries;
            // Walks the entries itself: calling decode on the inner dictionary would take its own
            // "$class" for a tag.
            for (const auto& [key, item] : value["entries"].asDictionary()) entries.emplace(key, decode(item));
            return base::Value(std::move(entries));
        }
    }
    // Plain dictionaries end here, and so do those with an unknown tag, which keep their "$class"
    // entry.
    base::Value::Dictionary entries;
    for (const auto& [key, item] : value.asDictionary()) entries.emplace(key, decode(item));
    return base::Value(std::move(entries));
}

base::Data TallyArchive::dataWithRootObject(const base::Value& root) {
    // The envelope is built around the encoded root and is not itself encoded, so its keys stay
    // readable without decode.
    const base::Value file = base::Value::dictionary(
        {{"$archiver", std::string(ArchiverName)}, {"$version", ArchiveVersion}, {"$top", encode(root)}});
    return base::PropertyListSerialization::dataWithPropertyList(file, base::PropertyListFormat::Binary);
}

std::optional<base::Value> TallyArchive::rootObjectWithData(const base::Data& bytes) {
    const base::Value file = base::PropertyListSerialization::propertyListWithData(bytes);
    if (file["$archiver"].asString() != ArchiverName || file.integerForKey("$version") != ArchiveVersion) {
        return std::nullopt;
    }
    // A null root is stored as a tagged dictionary, so a missing "$top" differs from an archived
    // null, which returns a filled optional holding null.
    if (!file.contains("$top")) return std::nullopt;
    return decode(file["$top"]);
}

bool TallyArchive::writeRootObject(const base::Value& root, const std::filesystem::path& path) {
    const base::Data bytes = dataWithRootObject(root);
    // Empty bytes mean serialization failed; returning before any disk access leaves the earlier
    // file as it was.
    if (bytes.empty()) {
        base::checkedLog("Tally: %s not written: its contents cannot be archived", path.c_str());
        return false;
    }
    // A failure here is not reported on its own: without the directory the write below fails and
    // logs the reason.
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);
    base::Error error;
    if (!base::FileManager::writeAtomically(path, bytes, &error)) {
        // Callers keep what was not written in memory; the line tells why a file stays behind (a full disk).
        base::checkedLog("Tally: could not write %s: %s", path.c_str(), error.localizedDescription().c_str());
        return false;
    }
    return true;
}

std::optional<base::Value> TallyArchive::readRootObject(const std::filesystem::path& path) {
    auto bytes = base::FileManager::readFile(path);
    if (!bytes) return std::nullopt;
    return rootObjectWithData(*bytes);
}
