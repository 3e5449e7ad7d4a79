// Property lists, XML and binary: read; what can be written is written in both formats and reads
// back the same.
#include "base/value/PropertyListSerialization.h"
#include "fuzz/FuzzSupport.h"

namespace {

bool holdsDate(const base::Value& v) {
    if (v.isDate()) return true;
    if (v.isArray()) {
        for (const auto& item : v.asArray())
            if (holdsDate(item)) return true;
    }
    if (v.isDictionary()) {
        for (const auto& [key, item] : v.asDictionary())
            if (holdsDate(item)) return true;
    }
    return false;
}

// Equal, with NaN equal to NaN (a written NaN reads back as one).
bool same(const base::Value& a, const base::Value& b) {
    if (a.isReal() && b.isReal() && a.doubleValue() != a.doubleValue()) return b.doubleValue() != b.doubleValue();
    if (a.isArray() && b.isArray()) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (!same(a[i], b[i])) return false;
        return true;
    }
    if (a.isDictionary() && b.isDictionary()) {
        if (a.size() != b.size()) return false;
        for (const auto& [key, item] : a.asDictionary())
            if (!b.contains(key) || !same(item, b[key])) return false;
        return true;
    }
    return a == b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using base::PropertyListFormat;
    using base::PropertyListSerialization;
    base::Error error;
    const base::Value value = PropertyListSerialization::propertyListWithData(fuzz::text(data, size), nullptr, &error);
    (void)PropertyListSerialization::topLevelKeysInWrittenOrder(fuzz::text(data, size));
    if (error) return 0;
    for (PropertyListFormat format : {PropertyListFormat::Binary, PropertyListFormat::XML}) {
        base::Error writeError;
        const base::Data written = PropertyListSerialization::dataWithPropertyList(value, format, &writeError);
        if (writeError) continue;  // values the format cannot hold are refused with a reason
        base::Error readError;
        const base::Value back = PropertyListSerialization::propertyListWithData(written, nullptr, &readError);
        if (readError) fuzz::fail("what was written cannot be read");
        // Dates keep microseconds in binary and whole seconds in XML: they are not compared.
        if (!holdsDate(value) && !same(back, value)) fuzz::fail("what was written reads back differently");
    }
    return 0;
}
