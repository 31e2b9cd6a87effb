// What the C library's heaps keep free after the XMP toolkit worked on large data, given
// back to the system.
//
// The toolkit allocates its parser's buffers, its tree and its property values from the
// C library's heap of the calling thread: tens of megabytes for a packet of a few. glibc
// keeps what a thread heap frees at its top until that top is larger than its trim
// threshold, and raises that threshold to twice the size of the largest mapped block freed
// in the process (blocks of 128 KiB to 32 MiB are mapped apart until one is freed, and so
// are the toolkit's first large blocks): from then on every thread heap that served a
// large parse keeps up to 64 MB at its top for good, and malloc_trim() gives back only the
// free blocks inside the heaps and the top of the main heap. A gallery's pool of dozens of
// threads so kept gigabytes while idle, more after each burst.
//
// giveBackFree() gives that memory back without changing any setting of the allocator,
// which stays the app's: it takes the free memory of the calling thread's heap in blocks
// smaller than any threshold of mapping (so that they come from the heap: its free blocks,
// then its top), discards the pages that lie wholly within them (a page of a block one
// owns may be discarded; it reads as zeros when next touched; the pages that hold the
// allocator's headers between the blocks, one in 32, stay), and frees them again; then it
// gives back the free blocks of every heap (malloc_trim). It does so only where the
// process's blocks come from glibc's own allocator (not from one that the app, a
// preloaded library or a sanitizer put in its place). The toolkit's workers call it once
// idle (see meta/XmpWorker.h); a call of the library whose large work ran on its own
// thread, where no worker could, calls it as it ends.
#pragma once

namespace stereo {

class ThreadHeap {
public:
    static void giveBackFree() noexcept;
};

}  // namespace stereo
