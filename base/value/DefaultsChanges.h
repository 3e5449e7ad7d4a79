// The steps a defaults store takes to save its changes into a file that another
// process may also write: read what the file holds, put our changes over it, and
// after the write forget the changes it carried. Any thread; stateless.
#pragma once

#include <filesystem>
#include <optional>

#include "base/value/Error.h"
#include "base/value/Value.h"

namespace base {

// The dictionary the property-list file holds now, or nothing when it is missing, cannot be read
// or its top level is not a dictionary. A file that stands there but cannot be read (not a corrupt
// one) sets readError, when given: it is no empty store, and writing over it would lose it.
std::optional<Value::Dictionary> readDictionary(const std::filesystem::path& file, Error* readError = nullptr);

// Puts each change over values; a null change removes its key.
void applyChanges(Value::Dictionary& values, const Value::Dictionary& changes);

// Drops from pending the changes that were written unchanged; a key changed again
// since the copy in written was taken stays pending.
void forgetWrittenChanges(Value::Dictionary& pending, const Value::Dictionary& written);

}  // namespace base
