// The crash kit's own diagnostic log, "sdk.log" in the report directory, written with write(2).
// Any thread, also inside a signal handler; silent until the crash context exists.
#pragma once

// Conversions: %s (NULL as "(null)"), %d, %u, %x, %p, and %zu/%lu/%ld/%lx/%llu/%lld/%llx for wider
// arguments. Anything else after "%" is copied as it stands.
void TRMSDKLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The text of an errno value for the log, safe inside a signal handler (strerror may take a lock to
// translate it): the English description, or "unknown error".
const char* TRMErrorText(int error);
