// What the platform knows of a kit: a class record with the kit's identity and start hook, a registry of the
// kits linked into the program, and the interfaces of kit objects. Any thread; records live for the process.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <variant>

// A kit written before the kit protocol: started through its shared instance.
class LOMLegacyKit {
public:
    virtual ~LOMLegacyKit() = default;
    virtual void start() = 0;
    [[nodiscard]] virtual std::string bundleIdentifier() const = 0;
    [[nodiscard]] virtual std::string version() const = 0;
};

// A kit class. A kit that adopts the protocol gives bundleIdentifier and kitDisplayVersion (and may give
// initializeIfNeeded); a legacy kit gives sharedInstance instead. A record with neither is no kit.
struct LOMKitClass {
    std::string name;
    std::function<std::string()> bundleIdentifier{};
    std::function<std::string()> kitDisplayVersion{};
    std::function<void()> initializeIfNeeded{};
    std::function<LOMLegacyKit*()> sharedInstance{};

    [[nodiscard]] bool conformsToLOMKit() const { return bundleIdentifier && kitDisplayVersion; }
};

// Kits linked into the program register their class (once, at start-up or from a static initialiser) so
// that the platform can add optional kits ("Census", "Passcode") by name.
void LOMRegisterKitClass(const LOMKitClass* kitClass);
void LOMUnregisterKitClass(const LOMKitClass* kitClass);
[[nodiscard]] const LOMKitClass* LOMKitClassNamed(std::string_view name);

// A kit object, which answers its class.
class LOMKitObject {
public:
    virtual ~LOMKitObject() = default;
    [[nodiscard]] virtual const LOMKitClass* kitClass() const = 0;
};

// What Loom::with takes: a kit class or a kit object (which stands for its class).
class LOMKitArgument {
public:
    LOMKitArgument(const LOMKitClass* kitClass) : _kitClass(kitClass) {}
    LOMKitArgument(const LOMKitObject* kit) : _kitClass(kit ? kit->kitClass() : nullptr) {}
    [[nodiscard]] const LOMKitClass* kitClass() const { return _kitClass; }

private:
    const LOMKitClass* _kitClass;
};
