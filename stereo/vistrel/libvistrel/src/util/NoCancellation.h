// The scope of a call of the library: the calling thread acts on no cancellation within
// it, so that no call is a cancellation point. A cancellation asked for meanwhile acts at
// the thread's first cancellation point after the call. A thread cancelled within a call
// would leave the library's state half-changed and, where a thread of the library's does
// part of the call's work, that work would go on in the memory of a thread that has gone.
#pragma once

#include <pthread.h>

namespace stereo {

class NoCancellation {
public:
    NoCancellation() noexcept { pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &mBefore); }
    ~NoCancellation() { pthread_setcancelstate(mBefore, nullptr); }
    NoCancellation(const NoCancellation&) = delete;
    NoCancellation& operator=(const NoCancellation&) = delete;

private:
    int mBefore = PTHREAD_CANCEL_ENABLE;
};

}  // namespace stereo
