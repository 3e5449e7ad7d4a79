/*
 * Keeps the handles of a view's loads in a dictionary attached to the view itself, one entry per
 * slot key. Storing a handle first empties its slot by cancelling, except after a start, when an
 * occupied slot wins over the newcomer. Cancelling takes the entry out and then cancels each
 * handle it held.
 */
#include "net/webimage/WIViewWebCacheOperation.h"

#include "net/webimage/WIWebImageOperation.h"

namespace {
const char kOperationKey = 0;

// A null handle, or one that isn't a WIWebImageOperation, fails the cast and is passed over.
void cancelObject(const base::Ref<base::Object>& object) {
    if (auto* operation = dynamic_cast<WIWebImageOperation*>(object.get())) operation->cancel();
}
}  // namespace

// The pointer leads into the map and is good until this key is removed; other keys coming and
// going don't move the entry.
WIOperationDictionary::Entry* WIOperationDictionary::find(const std::string& key) {
    const auto it = _entries.find(key);
    return it == _entries.end() ? nullptr : &it->second;
}

WIOperationDictionary* operationDictionary(host::View* view) {
    auto* dictionary = static_cast<WIOperationDictionary*>(view->associatedObject(&kOperationKey));
    if (dictionary) return dictionary;
    auto made = base::make<WIOperationDictionary>();
    dictionary = made.get();
    view->setAssociatedObject(&kOperationKey, std::move(made));
    return dictionary;
}

void wi_setImageLoadOperation(host::View* view, base::Ref<base::Object> operation, const std::string& key) {
    wi_cancelImageLoadOperationWithKey(view, key);
    // A null operation leaves the slot empty, so the call then amounts to a cancel.
    if (operation) operationDictionary(view)->set(key, {std::move(operation), {}, false});
}

void wi_keepStartedImageLoadOperation(host::View* view, base::Ref<base::Object> operation, const std::string& key) {
    if (!operation) return;
    if (operationDictionary(view)->find(key)) cancelObject(operation);
    else operationDictionary(view)->set(key, {std::move(operation), {}, false});
}

void wi_setImageLoadOperations(host::View* view, std::vector<base::Ref<base::Object>> operations,
                               const std::string& key) {
    wi_cancelImageLoadOperationWithKey(view, key);
    operationDictionary(view)->set(key, {nullptr, std::move(operations), true});
}

void wi_cancelImageLoadOperationWithKey(host::View* view, const std::string& key) {
    WIOperationDictionary* dictionary = operationDictionary(view);
    WIOperationDictionary::Entry* entry = dictionary->find(key);
    if (!entry) return;
    // Taken out first: a cancel may start another load on this very view.
    WIOperationDictionary::Entry taken = std::move(*entry);
    dictionary->remove(key);
    if (taken.isArray) {
        for (const auto& operation : taken.operations) cancelObject(operation);
    } else {
        cancelObject(taken.operation);
    }
}

void wi_removeImageLoadOperationWithKey(host::View* view, const std::string& key) {
    operationDictionary(view)->remove(key);
}
