// The bytes of a regular file, read once into memory that the object owns rather than
// into the arena: the input of a rewrite, which nothing needs once the call is over. The
// memory comes from the calling thread's ArenaReserve and goes back to it.
#pragma once

#include <cstddef>
#include <string>

#include "StereoBuffer.h"

namespace stereo {

class FileBytes {
public:
    // Reads the file as Utils::readFileToBuffer does; empty on failure.
    explicit FileBytes(const std::string& path);
    ~FileBytes();
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;

    const StereoBuffer& view() const { return mView; }

private:
    uint8_t* mBytes = nullptr;
    size_t mCapacity = 0;
    StereoBuffer mView;
};

}  // namespace stereo
