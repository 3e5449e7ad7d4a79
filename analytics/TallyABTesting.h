// What the analytics instance needs of A/B testing: variants and event bindings built from the decide
// reply or from an archive, and the hooks the A/B library installs. Any thread; the instance calls them
// on its serial queue. Variants and bindings are Objects shared through Ref.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "base/value/Value.h"

class Tally;

// One arm of an experiment. This base keeps the reply's raw object and the running/finished marks; the
// A/B library subclasses it to apply actions and tweaks. Equal when the IDs are equal.
class TallyVariant : public base::Object {
public:
    // Null unless "id" and "experiment_id" are numbers of at least 1 and "actions" and "tweaks" arrays
    // nested no deeper than a property may be (the files that keep variants could not hold it).
    [[nodiscard]] static base::Ref<TallyVariant> variantWithJSONObject(const base::Value& object);
    // From archiveValue(); null when it is not one.
    [[nodiscard]] static base::Ref<TallyVariant> variantWithArchive(const base::Value& archive);

    TallyVariant(uint64_t ID, uint64_t experimentID, base::Value actions, base::Value tweaks);

    [[nodiscard]] uint64_t ID() const { return _ID; }
    [[nodiscard]] uint64_t experimentID() const { return _experimentID; }
    [[nodiscard]] const base::Value& actions() const { return _actions; }
    [[nodiscard]] const base::Value& tweaks() const { return _tweaks; }
    [[nodiscard]] bool running() const { return _running; }
    [[nodiscard]] bool finished() const { return _finished; }
    // Whether it ran since it was made (or since the last designer link went). One that ran and is stopped now
    // was stopped by a designer link, which runs it again when it goes: until then it is held as running, not
    // waiting for its first start, also when a reply finished it meanwhile (a later one may take it back).
    [[nodiscard]] bool started() const { return _started; }
    // Neither run since it was made nor finished: handed out as new (or read from a file as never started), its
    // first start is still to run and be recorded.
    [[nodiscard]] bool waitingForItsFirstStart() const { return !_running && !_started && !_finished; }
    // The link ran the variants again as it went: one it leaves stopped (finished) counts as never started, so
    // a later reply that offers it again hands it out as new and it runs.
    void designerLinkEnded() {
        if (!_running) _started = false;
    }

    // Applies the variant and marks it running; nothing when it is running or finished already.
    virtual void execute();
    virtual void stop();
    virtual void finish();
    virtual void restart();

    // {"ID", "experimentID", "actions", "tweaks", "finished"}.
    [[nodiscard]] virtual base::Value archiveValue() const;
    [[nodiscard]] std::string description() const override;

protected:
    void setRunning(bool running) {
        if (running) _started = true;
        _running = running;
    }

private:
    const uint64_t _ID;
    const uint64_t _experimentID;
    const base::Value _actions;
    const base::Value _tweaks;
    // Atomic: the main thread runs and stops variants while the serial queue reads the marks to reconcile a
    // decide reply, finishes or restarts variants and archives them.
    std::atomic<bool> _running{false};
    std::atomic<bool> _finished{false};
    std::atomic<bool> _started{false};
};

// A codeless event binding. This base keeps the reply's raw object; the A/B library subclasses it to
// watch controls and tables. Bindings compare by identity.
class TallyEventBinding : public base::Object {
public:
    // What the installed hooks make of the object; the defaults refuse an "event_type" other than
    // "ui_control" or "ui_table_view". Null for an object nested deeper than a property may be.
    [[nodiscard]] static base::Ref<TallyEventBinding> bindingWithJSONObject(const base::Value& object);
    // From archiveValue(); null when it is not one.
    [[nodiscard]] static base::Ref<TallyEventBinding> bindingWithArchive(const base::Value& archive);

    explicit TallyEventBinding(base::Value JSONObject) : _JSONObject(std::move(JSONObject)) {}

    [[nodiscard]] const base::Value& JSONObject() const { return _JSONObject; }
    [[nodiscard]] bool running() const { return _running; }
    virtual void execute() { _running = true; }
    virtual void stop() { _running = false; }
    // The object the binding was made from.
    [[nodiscard]] virtual base::Value archiveValue() const { return _JSONObject; }

protected:
    void setRunning(bool running) { _running = running; }

private:
    const base::Value _JSONObject;
    bool _running = false;
};

// Installed once by the A/B library; every hook has a default that keeps the base objects above.
class TallyABTestingHooks {
public:
    virtual ~TallyABTestingHooks() = default;
    // Called after the base rules accepted the object; null refuses it.
    virtual base::Ref<TallyVariant> makeVariant(const base::Value& object, uint64_t ID, uint64_t experimentID);
    // Every binding object, as given; null refuses it.
    virtual base::Ref<TallyEventBinding> makeBinding(const base::Value& object);
    // From what archiveValue() wrote; the defaults read the base classes' forms.
    virtual base::Ref<TallyVariant> makeVariantFromArchive(const base::Value& archive);
    virtual base::Ref<TallyEventBinding> makeBindingFromArchive(const base::Value& archive);
    // Records that a variant started (people "$merge", "$experiment_started", "$experiments"); the start's event goes
    // through Tally::trackRecordedStart, which writes the files that hold the start as recorded.
    virtual void markVariantRun(Tally* tally, TallyVariant* variant) {}
    // Adds the designer's gesture to the key window; main thread.
    virtual void installDesignerGesture(Tally* tally) {}

    // The process-wide hooks; null puts the defaults back.
    static void install(std::shared_ptr<TallyABTestingHooks> hooks);
    [[nodiscard]] static std::shared_ptr<TallyABTestingHooks> current();
};
