// The bytes of a regular file, read once into memory that the object owns rather than
// into the arena: the input of a rewrite, which nothing needs once the call is over (see
// ReservedBytes).
#pragma once

#include <cstddef>
#include <string>

#include "StereoBuffer.h"
#include "buffer/ReservedBytes.h"

namespace stereo {

class FileBytes {
public:
    // Reads the file as Utils::readFileToBuffer does; empty on failure.
    explicit FileBytes(const std::string& path);
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;

    const StereoBuffer& view() const { return mView; }

private:
    ReservedBytes mBytes;
    StereoBuffer mView;
};

}  // namespace stereo
