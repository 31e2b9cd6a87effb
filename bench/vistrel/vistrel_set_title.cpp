// Sets the dc:title of a photo through libvistrel and rewrites the photo, as a user's
// one-property edit does: lock, read, unpack, set the property through the XMP
// operator, repack, write back.
//
//   vistrel_set_title PHOTO TITLE
#include <cstdio>
#include <string>

#include "BufferManager.h"
#include "PhotoRewriter.h"
#include "TitleWriter.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s PHOTO TITLE\n", argv[0]);
        return 2;
    }
    const std::string title = argv[2];
    std::string debugDir;
    const bool written = stereo::PhotoRewriter::rewrite(
        "setTitle", argv[1],
        [&title](const stereo::StereoBuffer& standardXmp, const stereo::StereoBuffer&, stereo::CustomizedBufMap*) {
            return new benchfixture::TitleWriter(standardXmp, title);
        },
        false, debugDir, nullptr);
    stereo::BufferManager::releaseAll();  // the rewrite's buffers, so that a leak check sees none
    return written ? 0 : 1;
}
