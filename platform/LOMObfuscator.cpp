/*
 * Packs a dictionary as a binary property list in base64 text and unpacks it again, raising when
 * the text does not yield a dictionary.
 */
#include "platform/LOMObfuscator.h"

#include "base/text/Base64.h"
#include "base/value/Exception.h"
#include "base/value/PropertyListSerialization.h"

std::string LOMObfuscator::obfuscatedDataFromDictionary(const base::Value& dictionary) {
    base::Data archive = base::PropertyListSerialization::dataWithPropertyList(dictionary, base::PropertyListFormat::Binary);
    return base::base64Encode(archive);
}

base::Value LOMObfuscator::dictionaryWithObfuscatedData(std::string_view data) {
    if (data.empty()) base::Exception::raise("InvalidObfuscatedData", "Attempting to deobfuscate nil or empty data.");
    auto archive = base::base64Decode(data);
    base::Value dictionary;
    // Failed or empty decoding leaves the value null, so it meets the same raise below as a list
    // whose root is an array.
    if (archive && !archive->empty()) dictionary = base::PropertyListSerialization::propertyListWithData(*archive);
    if (!dictionary.isDictionary()) base::Exception::raise("InvalidObfuscatedData", "Improperly obfuscated data.");
    return dictionary;
}
