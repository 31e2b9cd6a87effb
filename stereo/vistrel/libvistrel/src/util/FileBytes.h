// The bytes of a regular file, read once into memory that the object owns rather than
// into the arena: the input of a rewrite, which nothing needs once the call is over.
#pragma once

#include <memory>
#include <string>

#include "StereoBuffer.h"

namespace stereo {

class FileBytes {
public:
    // Reads the file as Utils::readFileToBuffer does; empty on failure.
    explicit FileBytes(const std::string& path);
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;

    const StereoBuffer& view() const { return mView; }

private:
    struct Release {
        void operator()(uint8_t* data) const noexcept;
    };
    std::unique_ptr<uint8_t, Release> mBytes;
    StereoBuffer mView;
};

}  // namespace stereo
