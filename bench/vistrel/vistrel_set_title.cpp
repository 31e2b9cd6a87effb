// Sets the dc:title of a photo through libvistrel and rewrites the photo, as a user's
// one-property edit does: lock, read, unpack, set the property through the XMP
// operator, repack, write back. A photo without a title gets one. Exits 0 when the photo
// was written with the title, 1 when the title could not be set (the photo is left as it
// was) or the photo not written.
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
    bool set = false;
    const bool written = stereo::PhotoRewriter::rewrite(
        "setTitle", argv[1],
        [&title, &set](const stereo::StereoBuffer& standardXmp, const stereo::StereoBuffer&,
                       stereo::CustomizedBufMap*) { return new benchfixture::TitleWriter(standardXmp, title, &set); },
        false, debugDir, nullptr);
    stereo::BufferManager::releaseAll();  // the rewrite's buffers, so that a leak check sees none
    // A title that could not be set leaves the photo as it was (the rewrite writes nothing).
    if (!set) fprintf(stderr, "%s: the title of %s could not be set\n", argv[0], argv[1]);
    return written && set ? 0 : 1;
}
