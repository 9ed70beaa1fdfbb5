// The libraries are built with hidden visibility; these macros mark what they export.
#pragma once

// Part of the public interface.
#define QEL_EXPORT __attribute__((visibility("default")))

// Exported only for the self-tests and the sibling libraries. It may change in any release.
#define QEL_EXPORT_PRIVATE __attribute__((visibility("default")))
