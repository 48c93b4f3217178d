// What the Windows file calls decide from an entry's attributes alone.
#pragma once

#include <windows.h>

// Whether an entry stands for another name: a reparse point whose tag says so
// (a name surrogate: symbolic link, junction, mount point and their kind).
// Such an entry is never followed, and the disk tests refuse it. Every other
// reparse point (a cloud-synced placeholder, a deduplicated or compressed
// file) is an ordinary file or directory. A tag that could not be read (0,
// which no reparse point carries) counts as a link.
bool names_elsewhere(DWORD attributes, DWORD reparse_tag);
