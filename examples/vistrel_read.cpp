// Reads the depth information of a stereo photo, moves its last touch point and writes
// it back.
//
//   example_vistrel_read PHOTO
//
// PHOTO is a photo with stereo metadata, for example one that example_vistrel_capture
// made; a JPEG without it gets its depth information written anew. The photo is
// rewritten. Exits 1 when the photo cannot be read or does not read back with the new
// touch point (a file that is not a JPEG, for one).
#include <Vistrel.h>

#include <cstdio>
#include <memory>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s PHOTO\n", argv[0]);
        return 2;
    }
    stereo::Vistrel vistrel;
    const std::string photo = argv[1];
    std::unique_ptr<stereo::StereoDepthInfo> depth(vistrel.readStereoDepthInfo(photo));
    if (!depth) {  // null when the file cannot be read or is empty, or the XMP toolkit cannot start
        std::fprintf(stderr, "cannot read %s\n", photo.c_str());
        stereo::BufferManager::releaseAll();
        return 1;
    }
    // A JPEG without depth information, and a file that is not a JPEG, read as a record
    // of zeros and empty buffers.
    if (depth->depthBuffer.isEmpty() && depth->depthBufferWidth == 0 && depth->metaBufferWidth == 0)
        std::printf("%s: no depth information\n", photo.c_str());
    depth->touchCoordXLast = 120;                 // depth->depthBuffer, depth->depthMap, ...
    vistrel.writeStereoDepthInfo(photo, *depth);  // rewrites the photo; returns nothing
    depth.reset();
    stereo::BufferManager::releaseAll();  // same thread, once the records are done with

    // Read it again. Only the log says for sure that a rewrite did not happen (and why):
    // the photo reads back with the new value also when it held that value already.
    std::unique_ptr<stereo::StereoDepthInfo> back(vistrel.readStereoDepthInfo(photo));
    const bool rewritten = back && back->touchCoordXLast == 120;
    if (rewritten)
        std::printf("%s: depth buffer %dx%d (%u bytes), meta %dx%d, last touch x %d\n", photo.c_str(),
                    back->depthBufferWidth, back->depthBufferHeight, back->depthBuffer.size, back->metaBufferWidth,
                    back->metaBufferHeight, back->touchCoordXLast);
    else
        std::fprintf(stderr, "%s was not rewritten\n", photo.c_str());
    back.reset();
    stereo::BufferManager::releaseAll();
    return rewritten ? 0 : 1;
}
