// State that the library's calls use lives as long as the process: exit() destroys
// static objects while other threads may still be in calls, and while the library's
// own thread may still run. Such state is made once and never destroyed.
#pragma once

#include <utility>

namespace stereo {

// A new T made of `args`, never destroyed (memory reachable to the end, not a leak).
template <class T, class... Args>
T& neverDestroyed(Args&&... args) {
    return *new T(std::forward<Args>(args)...);
}

}  // namespace stereo
