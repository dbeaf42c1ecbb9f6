// The rule for an object that stays where it is made, never copied nor
// moved: one that others point at (a window's procedure, a caller's
// reference) or that holds what must be let go exactly once.
#pragma once

// Deletes Class's copy and move, in its public part.
// NOLINTBEGIN(bugprone-macro-parentheses): it pastes declarations
#define KX7_PINNED(Class)                                                                                              \
    Class(const Class &) = delete;                                                                                     \
    Class &operator=(const Class &) = delete;                                                                          \
    Class(Class &&) = delete;                                                                                          \
    Class &operator=(Class &&) = delete
// NOLINTEND(bugprone-macro-parentheses)
