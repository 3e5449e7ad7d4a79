// Private folders that live as long as the process that made them ("<prefix><pid>-XXXXXX" in the shared
// temporary folder). A process removes its own when it exits, which one that ends otherwise never does
// (killed, crashed, a death test's child, _exit, a time-out): each holds a lock on its folder for its
// life, and a folder whose lock is free and whose process is gone is removed by the next process of the
// same kind that starts or exits. Any thread.
#pragma once

#include <filesystem>
#include <string>

namespace base::detail {

// Makes this process's folder in `parent` and holds its lock until the process ends. Empty on failure.
[[nodiscard]] std::filesystem::path makeProcessHome(const std::filesystem::path& parent, const std::string& prefix);

// Removes the folders in `parent` named with `prefix` that no process holds and whose process is gone.
void removeHomesOfEndedProcesses(const std::filesystem::path& parent, const std::string& prefix);

}  // namespace base::detail
