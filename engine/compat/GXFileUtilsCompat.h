// Older class-wide names of the file lookup, forwarding to the shared GXFileUtils.
// Same threads as GXFileUtils (it locks itself); holds nothing.
#pragma once

#include <string>
#include <string_view>

#include "engine/support/GXFileUtils.h"

namespace GXFileUtilsCompat {

// The resolution is an optional second result; leave the pointer null when only the path matters.
inline std::string fullPathFromRelativePath(std::string_view relativePath,
                                            gxResourceResolution* resolutionType = nullptr)
{
    return GXFileUtils::sharedFileUtils()->fullPathFromRelativePath(relativePath, resolutionType);
}

// Changes the shared instance, so lookups made directly through GXFileUtils see the new suffix as
// well, until another one is set.
inline void setRetinaDisplaySuffix(std::string_view suffix)
{
    GXFileUtils::sharedFileUtils()->setiPhoneRetinaDisplaySuffix(suffix);
}

inline std::string removeSuffixFromFile(std::string_view path)
{
    return GXFileUtils::sharedFileUtils()->removeSuffixFromFile(path);
}

// Pass the plain name, without the suffix: with "-hd" set, "a.png" asks for "a-hd.png". The two
// iPad checks below take plain names in the same way.
inline bool iPhoneRetinaDisplayFileExistsAtPath(std::string_view path)
{
    return GXFileUtils::sharedFileUtils()->iPhoneRetinaDisplayFileExistsAtPath(path);
}

inline bool iPadFileExistsAtPath(std::string_view path)
{
    return GXFileUtils::sharedFileUtils()->iPadFileExistsAtPath(path);
}

inline bool iPadRetinaDisplayFileExistsAtPath(std::string_view path)
{
    return GXFileUtils::sharedFileUtils()->iPadRetinaDisplayFileExistsAtPath(path);
}

}  // namespace GXFileUtilsCompat
