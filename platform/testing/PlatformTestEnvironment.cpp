/*
 * Sets up and takes down the process-wide state a platform test runs against. The constructor
 * switches the home, resets the defaults and Loom, then publishes the Info.plist; the destructor
 * resets the same state before it lets go of bundle and home.
 */
#include "platform/testing/PlatformTestEnvironment.h"

#include "base/fs/Bundle.h"
#include "base/fs/Directories.h"
#include "base/fs/FileManager.h"
#include "base/net/testing/TestHome.h"
#include "base/thread/testing/TurnUntil.h"
#include "base/value/PropertyListSerialization.h"
#include "base/value/UserDefaults.h"
#include "platform/Loom.h"
#include "platform/LOMDebug.h"
#include "platform/TRMUserDefaults.h"

namespace platformtest {

PlatformTestEnvironment::PlatformTestEnvironment(const base::Value& info) {
    std::filesystem::create_directories(bundlePath());
    std::filesystem::create_directories(home());
    // Switched before the resets below, so that what is rebuilt after them starts from the new
    // home.
    base::testing::useTestHome(home());
    base::UserDefaults::resetStandardUserDefaults();
    TRMUserDefaults::resetStandardUserDefaultsForTesting();
    Loom::resetForTesting();
    setInfo(info);
}

PlatformTestEnvironment::~PlatformTestEnvironment() {
    Loom::resetForTesting();
    TRMUserDefaults::resetStandardUserDefaultsForTesting();
    base::UserDefaults::resetStandardUserDefaults();
    // The temporary folder is a member, destroyed after this body, so its paths still exist here.
    base::Bundle::setMainBundlePath({});
    base::testing::useTestHome({});
    LOMSetDebugEnabled(false);
}

void PlatformTestEnvironment::setInfo(const base::Value& info) {
    base::Data bytes = base::PropertyListSerialization::dataWithPropertyList(info, base::PropertyListFormat::XML);
    // Written before the bundle path is set, so the bundle is opened on the new contents.
    base::FileManager::writeAtomically(bundlePath() / "Info.plist", bytes);
    base::Bundle::setMainBundlePath(bundlePath());
}

bool waitFor(const std::function<bool()>& done, double seconds) { return base::testing::turnUntil(done, seconds); }

}  // namespace platformtest
