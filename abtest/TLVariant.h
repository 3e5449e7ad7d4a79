// One arm of a remote experiment: actions that call a method with given arguments on the objects a
// path selects (and on matching views that appear later), and tweak values. From the decide reply,
// the designer and archives; executed, stopped, finished and restarted by their owners. Main thread.
#pragma once

#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "abtest/TLObjectSelector.h"
#include "abtest/TLRuntime.h"
#include "abtest/TLTweak.h"
#include "analytics/TallyABTesting.h"
#include "base/core/Ref.h"
#include "base/value/Value.h"
#include "host/Picture.h"

class TLVariantAction;

// The first applications of one variant's actions, in the order they were executed: an action still fetching
// its pictures holds back those executed after it, which would otherwise change the views first and then be
// covered by it (and remember its picture as the one to put back). Main thread.
class TLVariantActionQueue : public base::Object {
public:
    // Applies the action now when it is ready and nothing waits before it, else once both hold.
    void enqueue(TLVariantAction* action, bool ready);
    void markReady(const TLVariantAction* action);
    // A stopped action waits no more, nor does anything behind it for it.
    void remove(const TLVariantAction* action);

private:
    void applyReadyActions();

    struct Waiting {
        base::Weak<TLVariantAction> action;
        bool ready;
    };
    std::deque<Waiting> _waiting;
};

class TLVariantAction : public base::Object {
public:
    // Null unless "path", "selector" and "args" (pairs of a value and a type name) are given.
    [[nodiscard]] static base::Ref<TLVariantAction> actionWithJSONObject(const base::Value& object);

    TLVariantAction(std::string name, base::Ref<TLObjectSelector> path, std::string selector, base::Value::Array args,
                    bool cacheOriginal, std::optional<base::Value::Array> original, bool swizzle, const TLClass* swizzleClass,
                    std::string swizzleSelector);
    ~TLVariantAction() override;

    [[nodiscard]] const std::string& name() const { return _name; }
    [[nodiscard]] TLObjectSelector* path() const { return _path.get(); }
    [[nodiscard]] const std::string& selector() const { return _selector; }
    [[nodiscard]] const base::Value::Array& args() const { return _args; }
    [[nodiscard]] const std::optional<base::Value::Array>& original() const { return _original; }
    [[nodiscard]] bool cacheOriginal() const { return _cacheOriginal; }
    [[nodiscard]] const TLClass* swizzleClass() const { return _swizzleClass; }
    [[nodiscard]] const std::string& swizzleSelector() const { return _swizzleSelector; }

    // Applies to every match now (after fetching the images it names off the main thread, and after the actions
    // queued before it applied) and, with swizzle on, to matching views on the main-queue turn after they move
    // into place. Without a queue the action waits for nothing but its pictures.
    void execute(TLVariantActionQueue* queue = nullptr);
    // Puts the changed objects back: the original arguments, else the images they showed before.
    void stop();

    // Gives what this action's targets showed before it to a later action that changed the same picture of
    // them since: stopping this one out of order then leaves the later picture, and stopping the later one
    // puts back what was there before both.
    void handCachedImagesTo(TLVariantAction& later);
    // The same for the original arguments, with a later action setting the same thing on the same path.
    void handOriginalTo(TLVariantAction& later);

    // Calls selector with the argument pairs on each object; objects without the method, or whose
    // method takes more arguments than pairs, other types or values their transformer cannot read, are skipped.
    static TLObjectList executeSelector(std::string_view selector, const base::Value::Array& args, const TLObjectList& objects);
    // On leaf alone when the path selects it from root exactly, else on everything the path selects.
    static TLObjectList executeSelector(std::string_view selector, const base::Value::Array& args, TLObjectSelector* path,
                                        base::Object* root, base::Object* leaf);
    // A pair's value as the pair's type, through the transformers.
    [[nodiscard]] static base::Value convertArgument(const base::Value& pair);

    // The JSON form again, with the name (images are not cached after a restore from it).
    [[nodiscard]] base::Value archiveValue() const;
    [[nodiscard]] std::string description() const override;

private:
    friend class TLVariantActionQueue;
    void apply(base::Object* view);
    void cacheOriginalImage(base::Object* view);
    void restoreCachedImage();

    std::string _name;
    base::Ref<TLObjectSelector> _path;
    std::string _selector;
    base::Value::Array _args;
    std::optional<base::Value::Array> _original;
    bool _cacheOriginal;
    bool _swizzle;
    const TLClass* _swizzleClass;
    std::string _swizzleSelector;
    std::string _hookName;  // a number of its own, then its name: the name of its block on the swizzled method
    bool _running = false;
    bool _applied = false;  // its first application ran: from then on it follows new views
    base::Ref<TLVariantActionQueue> _queue;
    std::vector<base::Weak<base::Object>> _appliedTo;
    // What each changed object showed before this action, kept per action so that stopping one action
    // restores what was there before it.
    std::map<const base::Object*, std::pair<base::Weak<base::Object>, base::Value>> _cachedImages;
    // The downloaded pictures its arguments and original arguments name by address, held while it runs.
    std::vector<base::Ref<host::Picture>> _pictures;
};

class TLVariant : public TallyVariant {
public:
    // Null unless "id" and "experiment_id" are at least 1 and "actions" and "tweaks" are arrays.
    [[nodiscard]] static base::Ref<TLVariant> variantWithJSONObject(const base::Value& object);
    TLVariant(uint64_t ID = 0, uint64_t experimentID = 0, const base::Value& actions = base::Value::array(),
              const base::Value& tweaks = base::Value::array());

    [[nodiscard]] const std::vector<base::Ref<TLVariantAction>>& variantActions() const { return _variantActions; }
    [[nodiscard]] const std::vector<base::Ref<TLVariantTweak>>& variantTweaks() const { return _variantTweaks; }

    // An action of a name already held replaces it at the end of the order (the old one is stopped first).
    void addActionsFromJSONObject(const base::Value& actions, bool execute);
    void addActionFromJSONObject(const base::Value& action, bool execute);
    void removeActionWithName(std::string_view name);
    void addTweaksFromJSONObject(const base::Value& tweaks, bool execute);
    void addTweakFromJSONObject(const base::Value& tweak, bool execute);

    // Tweaks then actions, unless running or finished.
    void execute() override;
    // Actions, the last applied first, then tweaks.
    void stop() override;
    [[nodiscard]] base::Value archiveValue() const override;

private:
    std::vector<base::Ref<TLVariantAction>> _variantActions;
    const base::Ref<TLVariantActionQueue> _actionQueue = base::make<TLVariantActionQueue>();
    std::vector<base::Ref<TLVariantTweak>> _variantTweaks;
};
