/*
 * Splits, joins and normalises paths as text alone. Splitting and joining share one helper that
 * trims trailing slashes, so "a/b/" and "a/b" give the same answers, and the extension calls build
 * on the last component. Normalising works apart from them, on a stack of components. The views
 * passed in need only live for the call, since results are new strings.
 */
#include "engine/support/GXPath.h"

#include <vector>

namespace {

// Stops at one character, so "///" becomes "/" and the root is not lost. The result still points
// into the caller's text.
std::string_view withoutTrailingSeparators(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    return path;
}

}  // namespace

std::string gxLastPathComponent(std::string_view path) {
    path = withoutTrailingSeparators(path);
    if (path == "/") return "/";
    const size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string gxPathExtension(std::string_view path) {
    const std::string last = gxLastPathComponent(path);
    const size_t dot = last.rfind('.');
    if (dot == std::string::npos || dot == 0) return "";
    return last.substr(dot + 1);
}

std::string gxDeletingPathExtension(std::string_view path) {
    path = withoutTrailingSeparators(path);
    const std::string extension = gxPathExtension(path);
    if (extension.empty()) {
        // A name ending in a bare "." loses the dot too.
        if (path.size() > 1 && path.back() == '.' && path[path.size() - 2] != '/') path.remove_suffix(1);
        return std::string(path);
    }
    // The extra 1 is the dot: "a/b.png" keeps 7 - 3 - 1 = 3 characters, "a/b".
    return std::string(path.substr(0, path.size() - extension.size() - 1));
}

std::string gxDeletingLastPathComponent(std::string_view path) {
    path = withoutTrailingSeparators(path);
    const size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return "";
    if (slash == 0) return "/";
    // Trimmed again because separators may be doubled: "a//b" cuts to "a/", then "a".
    return std::string(withoutTrailingSeparators(path.substr(0, slash)));
}

// With an empty path the component keeps its leading slash, so an absolute one stays absolute.
std::string gxAppendingPathComponent(std::string_view path, std::string_view component) {
    while (!component.empty() && component.front() == '/' && !path.empty()) component.remove_prefix(1);
    if (path.empty()) return std::string(component);
    if (component.empty()) return std::string(withoutTrailingSeparators(path));
    std::string out(withoutTrailingSeparators(path));
    // The trimmed path ends in a slash only when it is the root.
    if (out.back() != '/') out += '/';
    out += component;
    return out;
}

std::string gxAppendingPathExtension(std::string_view path, std::string_view extension) {
    std::string out(withoutTrailingSeparators(path));
    if (!extension.empty()) {
        out += '.';
        out += extension;
    }
    return out;
}

std::string gxStandardizingPath(std::string_view path) {
    if (path.empty()) return "";
    const bool absolute = gxIsAbsolutePath(path);
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view part = path.substr(start, end - start);
        if (part.empty() || part == ".") {
            // nothing
        } else if (part == "..") {
            // A kept ".." cannot be cancelled by the next one, so both stay in a relative path.
            if (!parts.empty() && parts.back() != "..") {
                parts.pop_back();
            } else if (!absolute) {
                parts.push_back(part);
            }
        } else {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string out = absolute ? "/" : "";
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) out += '/';
        out += parts[i];
    }
    // Everything folded away in a relative path; an absolute one still has its "/".
    if (out.empty()) return ".";
    return out;
}
