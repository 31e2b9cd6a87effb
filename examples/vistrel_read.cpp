// Reads the depth information of a stereo photo, moves its last touch point and writes
// it back.
//
//   example_vistrel_read PHOTO
//
// PHOTO is a photo with stereo metadata, for example one that example_vistrel_capture
// made. The photo is rewritten.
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
    if (depth) {                       // null when the photo cannot be read
        depth->touchCoordXLast = 120;  // depth->depthBuffer, depth->depthMap, ...
        vistrel.writeStereoDepthInfo(photo, *depth);  // rewrites the photo
    }
    depth.reset();
    stereo::BufferManager::releaseAll();  // same thread, once the records are done with

    // Read it again to show what the photo now holds.
    std::unique_ptr<stereo::StereoDepthInfo> back(vistrel.readStereoDepthInfo(photo));
    if (!back) {
        std::fprintf(stderr, "cannot read %s\n", photo.c_str());
        return 1;
    }
    std::printf("%s: depth buffer %dx%d (%u bytes), meta %dx%d, last touch x %d\n", photo.c_str(),
                back->depthBufferWidth, back->depthBufferHeight, back->depthBuffer.size, back->metaBufferWidth,
                back->metaBufferHeight, back->touchCoordXLast);
    back.reset();
    stereo::BufferManager::releaseAll();
    return 0;
}
