// For platform tests: a fresh home and main bundle (with the Info.plist a test gives) in a temporary folder, and
// the platform's shared state forgotten before and after. One test thread; owned by the test fixture.
#pragma once

#include <filesystem>
#include <functional>

#include "base/core/testing/HangBound.h"
#include "base/fs/testing/TemporaryDirectory.h"
#include "base/value/Value.h"

namespace platformtest {

class PlatformTestEnvironment {
public:
    // Writes `info` as the main bundle's Info.plist.
    explicit PlatformTestEnvironment(const base::Value& info = base::Value::dictionary());
    ~PlatformTestEnvironment();
    PlatformTestEnvironment(const PlatformTestEnvironment&) = delete;
    PlatformTestEnvironment& operator=(const PlatformTestEnvironment&) = delete;

    // Rewrites the Info.plist and reopens the main bundle.
    void setInfo(const base::Value& info);
    [[nodiscard]] std::filesystem::path bundlePath() const { return _dir / "Bundle"; }
    [[nodiscard]] std::filesystem::path home() const { return _dir / "Home"; }

private:
    base::testing::TemporaryDirectory _dir;
};

// Waits (turning the main run loop) until done() holds; false when `seconds` pass first (by default a hang).
bool waitFor(const std::function<bool()>& done, double seconds = base::testing::kHangSeconds);

}  // namespace platformtest
