// Path arithmetic on UTF-8 strings with '/' separators, as resource names are written.
// Any thread; pure functions.
#pragma once

#include <string>
#include <string_view>

// "b.png" for "a/b.png" and for "a/b.png/"; "/" for "/"; "" for "".
std::string gxLastPathComponent(std::string_view path);
// The text after the last '.' of the last component ("png"), "" when it has none or only a leading one.
std::string gxPathExtension(std::string_view path);
// The path without ".extension" of its last component, trailing separators dropped.
std::string gxDeletingPathExtension(std::string_view path);
// "a" for "a/b"; "" for "b"; "/" for "/b" and "/".
std::string gxDeletingLastPathComponent(std::string_view path);
// Joins with exactly one separator; an empty side gives the other side.
std::string gxAppendingPathComponent(std::string_view path, std::string_view component);
// The path with "path.extension"; unchanged when extension is empty.
std::string gxAppendingPathExtension(std::string_view path, std::string_view extension);
[[nodiscard]] inline bool gxIsAbsolutePath(std::string_view path) { return !path.empty() && path.front() == '/'; }
// Drops empty and "." components and folds "name/.." away (lexically, never touching the disk); a
// leading ".." of a relative path stays, one above the root of an absolute path goes.
std::string gxStandardizingPath(std::string_view path);
