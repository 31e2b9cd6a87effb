/*
 * Owns one block taken from ArenaReserve, handing it back on destruction or move-assignment. A
 * move passes the block on and leaves the source null with size and capacity 0.
 */
#include "buffer/ReservedBytes.h"

#include <utility>

#include "buffer/ArenaReserve.h"

namespace stereo {

ReservedBytes::ReservedBytes(size_t size) : mSize(size) {
    // A size of 0 takes nothing, so mData stays null.
    if (size > 0) mData = ArenaReserve::take(size, mCapacity);
}

ReservedBytes::~ReservedBytes() { ArenaReserve::giveBack(mData, mCapacity); }

ReservedBytes::ReservedBytes(ReservedBytes&& other) noexcept
    : mData(std::exchange(other.mData, nullptr)),
      mSize(std::exchange(other.mSize, 0)),
      mCapacity(std::exchange(other.mCapacity, 0)) {}

ReservedBytes& ReservedBytes::operator=(ReservedBytes&& other) noexcept {
    if (this != &other) {
        // The held block goes back before the other's is taken over.
        ArenaReserve::giveBack(mData, mCapacity);
        mData = std::exchange(other.mData, nullptr);
        mSize = std::exchange(other.mSize, 0);
        mCapacity = std::exchange(other.mCapacity, 0);
    }
    return *this;
}

}  // namespace stereo
