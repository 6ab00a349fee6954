#pragma once
// The drive type of the volume that holds a path: which drives the freshness
// columns may walk and on which the lock column may open files.
#include <optional>

#include "KalimoProcs/text.h"

namespace freshness {

// The drive types as the system numbers them.
inline constexpr int kDriveUnknown = 0;
inline constexpr int kDriveNoRoot = 1;
inline constexpr int kDriveRemovable = 2;
inline constexpr int kDriveFixed = 3;
inline constexpr int kDriveRemote = 4;
inline constexpr int kDriveCdRom = 5;
inline constexpr int kDriveRamDisk = 6;

// The root whose type decides: "C:\" for a drive path, "\\server\share\" for
// a UNC path (the whole path plus "\" when it names no share), nothing for
// other forms. The long-path prefix is removed first.
std::optional<text::Text> DriveRootOf(text::TextView path);

// The system's drive type of the root; 3 (fixed) when the path names none.
int DriveTypeOf(text::TextView path);
// The drive type of where the folder really is: the root of the final path
// of a handle to it, so that a folder reached through a junction, a symbolic
// link or a mount point higher up its path is judged by the drive it lies on,
// not by the letter the path starts with. When no final path can be had (the
// folder cannot be opened, an old system, a path too long for the system to
// name), the path's own root decides.
int DriveTypeWhereFolderIs(text::TextView path);
// The same taken from the folder's parent, remembered per parent for a
// short while (until ForgetDriveTypes): a folder that is no link or mount
// point lies where its parent lies, and one that is, is never walked or
// written. A panel of sibling folders then costs one look, not one each.
// For the check before a walk; the walk checks each folder it writes itself.
int DriveTypeWhereParentIs(text::TextView path);
// The system's drive type of `root` as it is written ("C:\\"). Answers are
// remembered per root for a short while (the query costs far more than the
// request that needs it), until ForgetDriveTypes.
int DriveTypeOfRoot(text::TextView root);
// Drops the remembered drive types: at the host's refresh and at unload.
void ForgetDriveTypes();
// How long a remembered drive type is used.
inline constexpr unsigned kDriveTypeLifetimeMs = 10000;

// Drive types other than fixed ones cannot be produced on a test machine:
// tests replace the query (null restores it); the replacement gets the path
// or the root that was asked about.
using DriveTypeFn = int (*)(text::TextView path);
void SetDriveTypeForTesting(DriveTypeFn fn);

}  // namespace freshness
