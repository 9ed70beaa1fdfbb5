// The libraries are built with hidden visibility; these macros mark what they export.
#pragma once

// Part of the public interface.
#define QEL_EXPORT __attribute__((visibility("default")))

// Exported only for the self-tests and the sibling libraries. It may change in any release. Its tag, which every symbol
// that it marks carries in its name, keeps it out of the interface that the package check holds the libraries to.
#define QEL_EXPORT_PRIVATE __attribute__((visibility("default"), abi_tag("private")))
