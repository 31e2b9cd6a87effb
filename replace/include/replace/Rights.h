// What a file has besides its bytes, given to the temporary that is to replace it.
#pragma once

#include "replace/Destination.h"

namespace replace __attribute__((visibility("hidden"))) {

struct TemporaryFailure;

// Gives the new file `fd` the group, the extended attributes (its ACL among them, as
// "system.posix_acl_access") and the mode of the destination's file, in that order: the
// mode last, so that an ACL copied cannot take the set-group bit away. A change the
// file system refuses is no failure where the temporary has what is wanted already (a
// file system that gives every file the same mode or group). False with `failure` when
// something cannot be kept: `inPlace` when the file system or the rights refuse it, else
// (no room for an attribute, an I/O error) the save cannot go on at all.
bool giveRights(int fd, const Destination& destination, TemporaryFailure* failure);

}  // namespace replace
