// The platform's debug switch (Loom's `debug`) and the log helper for lines printed only while it is on.
// Any thread. Process-wide.
#pragma once

bool LOMIsDebugEnabled();
void LOMSetDebugEnabled(bool on);
// base::log when debug is on; otherwise nothing.
void LOMDebugLog(const char* fmt, ...);
