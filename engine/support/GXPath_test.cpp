/*
 * Checks the path functions against literal results. The first test runs one table through the
 * four splitting calls, so each row shows how their answers fit together; the second covers
 * joining and normalising.
 */
#include "engine/support/GXPath.h"

#include <gtest/gtest.h>

TEST(GXPath, ComponentsAndExtensions) {
    struct Case {
        const char* path;
        const char* last;
        const char* extension;
        const char* withoutExtension;
        const char* parent;
    };
    const Case cases[] = {
        {"a/b.png", "b.png", "png", "a/b", "a"},
        {"/a/b.pvr.gxz", "b.pvr.gxz", "gxz", "/a/b.pvr", "/a"},
        {"b", "b", "", "b", ""},
        {"/b", "b", "", "/b", "/"},
        {"a/b/", "b", "", "a/b", "a"},
        {"a/.hidden", ".hidden", "", "a/.hidden", "a"},
        {"/", "/", "", "/", "/"},
        {"", "", "", "", ""},
    };
    // The path is streamed into each check because a failure in a loop would not otherwise name
    // its row.
    for (const Case& c : cases) {
        EXPECT_EQ(gxLastPathComponent(c.path), c.last) << c.path;
        EXPECT_EQ(gxPathExtension(c.path), c.extension) << c.path;
        EXPECT_EQ(gxDeletingPathExtension(c.path), c.withoutExtension) << c.path;
        EXPECT_EQ(gxDeletingLastPathComponent(c.path), c.parent) << c.path;
    }
}

TEST(GXPath, JoiningAndStandardising) {
    EXPECT_EQ(gxAppendingPathComponent("", "a.png"), "a.png");
    EXPECT_EQ(gxAppendingPathComponent("dir/", "a.png"), "dir/a.png");
    EXPECT_EQ(gxAppendingPathComponent("/", "a.png"), "/a.png");
    EXPECT_EQ(gxAppendingPathComponent("dir", ""), "dir");
    EXPECT_EQ(gxAppendingPathExtension("a", ""), "a");
    EXPECT_EQ(gxAppendingPathExtension("a", "pvr.gxz"), "a.pvr.gxz");

    EXPECT_EQ(gxStandardizingPath("x/y/../a-hd.png"), "x/a-hd.png");
    EXPECT_EQ(gxStandardizingPath("/r//./s/../t.png"), "/r/t.png");
    // The first ".." stays, the second cancels "a", and the third finds only a kept ".." before
    // it, so it stays too.
    EXPECT_EQ(gxStandardizingPath("../a/../../b"), "../../b");
    EXPECT_EQ(gxStandardizingPath("/../a"), "/a");
    EXPECT_EQ(gxStandardizingPath("a/.."), ".");
}
