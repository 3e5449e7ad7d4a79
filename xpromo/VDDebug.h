// The library's debug log: silent until switched on. The switch is process-wide and read without a
// lock; the library calls the log from the main thread.
#pragma once

class VDDebug {
public:
    static void setEnabled(bool enabled);
    [[nodiscard]] static bool isEnabled();
    // One console line "VilkoSproutKit.Native -> <message>" when enabled; nothing otherwise.
    static void log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
};
