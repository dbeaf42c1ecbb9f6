// The search for the display library's dependencies, on a Windows with and
// without AddDllDirectory (Wine always has it, so only this shows the other).
#include <gtest/gtest.h>

#include "platform/library_search.h"

namespace {

TEST(LibrarySearchTest, FlagsFollowWhatWindowsHas)
{
    // LOAD_LIBRARY_SEARCH_SYSTEM32 where it exists; on Windows XP, Vista and
    // Windows 7 without KB2533623 it would make the load fail outright.
    EXPECT_EQ(DependencySearchFlags(true), 0x00000800UL);
    // LOAD_WITH_ALTERED_SEARCH_PATH there: the library's own folder first.
    EXPECT_EQ(DependencySearchFlags(false), 0x00000008UL);
    // Every later load by a bare name: LOAD_LIBRARY_SEARCH_SYSTEM32 alone.
    EXPECT_EQ(kDefaultDllDirectories, 0x00000800UL);
}

}  // namespace
