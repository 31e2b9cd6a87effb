// What a file has besides its bytes, given to the temporary that is to replace it.
#pragma once

#include "replace/Destination.h"

namespace replace __attribute__((visibility("hidden"))) {

struct TemporaryFailure;

// Gives the new file `fd` (its status when made: `made`) the group, the extended attributes (its ACL among them, as
// "system.posix_acl_access") and the mode of the destination's file, in that order: the
// mode last, so that an ACL copied cannot take the set-group bit away. A change the
// file system refuses is no failure where the temporary has what is wanted already (a
// file system that gives every file the same mode or group). False with `failure` when
// something cannot be kept: `inPlace` when the file system or the rights refuse it, else
// (no room for an attribute, an I/O error) the save cannot go on at all.
bool giveRights(int fd, const struct stat& made, const Destination& destination, TemporaryFailure* failure);

// Whether the kernel would refuse this process a creating open (O_CREAT) of the
// destination's existing regular file or FIFO, as fs.protected_regular and
// fs.protected_fifos have it: the file lies in a sticky folder that others may write (any
// user, or at level 2 also the folder's group), and neither this process nor the folder's
// owner owns it. An open that creates nothing gets past the kernel's guard; an in-place
// write asks here first, so that a file or FIFO another user planted under an output's
// name never takes this process's bytes. The level is the host's own for the file's kind,
// read from `levelFile` when given (missing or unreadable: 0, the kernel's default).
bool creatingOpenRefused(const Destination& destination, const char* levelFile = nullptr);

}  // namespace replace
