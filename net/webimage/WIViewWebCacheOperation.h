// The loads running for a view, by slot key, so that a new load for a slot cancels the previous one.
// Main thread only. The view keeps the handles (in an associated object) until the slot is reused,
// removed or cancelled.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "host/View.h"

// What one slot holds: a single handle or a list of handles.
class WIOperationDictionary : public base::Object {
public:
    struct Entry {
        base::Ref<base::Object> operation;
        std::vector<base::Ref<base::Object>> operations;
        bool isArray = false;
    };
    [[nodiscard]] Entry* find(const std::string& key);
    void set(const std::string& key, Entry entry) { _entries[key] = std::move(entry); }
    void remove(const std::string& key) { _entries.erase(key); }
    [[nodiscard]] size_t count() const { return _entries.size(); }

private:
    std::map<std::string, Entry> _entries;
};

// The view's dictionary, made on first use.
WIOperationDictionary* operationDictionary(host::View* view);
// Cancels what the key held, then keeps operation (a handle adopting WIWebImageOperation) under it.
void wi_setImageLoadOperation(host::View* view, base::Ref<base::Object> operation, const std::string& key);
// After a load's start: keeps operation under the key, unless a completion that ran at once already
// started the slot's next load there. That newer load stays, and operation, superseded, is cancelled.
void wi_keepStartedImageLoadOperation(host::View* view, base::Ref<base::Object> operation, const std::string& key);
void wi_setImageLoadOperations(host::View* view, std::vector<base::Ref<base::Object>> operations,
                               const std::string& key);
// Cancels every handle under the key and forgets them; nothing when the key holds nothing.
void wi_cancelImageLoadOperationWithKey(host::View* view, const std::string& key);
// Forgets the key without cancelling.
void wi_removeImageLoadOperationWithKey(host::View* view, const std::string& key);
