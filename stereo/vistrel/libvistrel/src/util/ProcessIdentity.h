// Which process the calling code runs in, told apart from every process whose memory this
// one was copied from. A child made by fork(), by _Fork(), or by a fork or clone system
// call made directly (without CLONE_VM) starts with a copy of its parent's memory, the
// parent's record of threads it started included; it is told apart whatever its process
// id, also where that id is the parent's (the first process of a PID namespace of its
// own has id 1, as a container's init that made it has).
#pragma once

#include <cstdint>

namespace stereo {

class ProcessIdentity {
public:
    // A number, never 0, that is the same for the life of the calling process and that
    // no process whose memory it inherited had.
    static uint64_t current() noexcept;
};

}  // namespace stereo
