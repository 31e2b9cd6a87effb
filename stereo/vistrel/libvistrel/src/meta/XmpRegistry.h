// The library's copies of the XMP toolkit (see XmpToolkitCopy), and what keeps each
// one's namespace registry small, whatever the photos read before.
//
// A copy of the toolkit keeps one namespace registry, and it never shrinks: every
// namespace a parsed packet declares stays registered, and a namespace whose wanted
// prefix is taken gets a generated prefix, found by trying the generated prefixes one by
// one against all those taken before, under the registry's lock. Left alone, every photo
// that declares namespaces new to the copy would make each later parse slower (photos of
// 1,000 new namespaces under one prefix: the 16th takes seconds) and the registry
// larger. A copy that nothing uses can be started afresh (stopped, started, the library's
// own namespaces registered again, see ns::LIBRARY_NAMESPACES); no one else can reach
// it, so this changes nothing outside the library.
//
// The library keeps main copies and a spare one:
// - A main copy runs the calls of the library (see XmpToolkit::Session) and parses every
//   packet that adds at most MAIN_PACKET_LIMIT namespaces it does not hold yet (as
//   written; a name with a reference in it counts as new), as long as packets have added
//   at most MAIN_LIMIT (MAIN_LIMIT_BYTES of names) since it started. Photos whose
//   namespaces it knows add none. It starts afresh once packets have added more than
//   MAIN_RESTART_AFTER (MAIN_RESTART_AFTER_BYTES of names) and nothing uses it; until
//   then it goes on as it is, and a packet past its limits goes to the spare copy.
//   The toolkit runs one call at a time in a copy, under a lock of its own held through
//   a whole parse, so threads that call the library at once would queue there. The first
//   main copy is started at the first call; another one, up to MAIN_COPIES, when a
//   thread begins a call while every main copy that runs is in use by other threads. A
//   thread keeps one main copy for as long as it holds anything of it (a call, objects
//   of it), and takes the one it used last again whenever that one is free, so that a
//   thread that reads alone always uses the same copy. Copies beside the first are
//   loaded only from memory files (see XmpToolkitCopy): namespaces of their own are few
//   in a process, and each takes a part of its static TLS block.
// - The spare copy, loaded when first needed, parses the other packets. It starts
//   afresh once packets have added more than SPARE_RESTART_AFTER (or
//   SPARE_RESTART_AFTER_BYTES of names) and nothing uses it; while that is due, a thread
//   that holds nothing of it waits for it before it parses there, so that it comes soon.
//   Between two fresh starts packets may add at most SPARE_LIMIT namespaces
//   (SPARE_LIMIT_BYTES), room for the packets of several threads at once; a packet that
//   would add more is refused: it reads as absent, and like any packet that was not read,
//   a rewrite never writes it anew (see XmpToolkit::parse).
// So an ordinary read never waits for a packet of many new namespaces, neither for a
// fresh start nor for the registry's lock while such a packet is parsed: both belong to
// the spare copy.
//
// A copy that fails to start (it cannot be loaded, or the toolkit's own start fails) is
// started again by a later use that needs it, at a bounded pace: not before RETRY_PAUSE
// has passed, twice as long after each further failure in a row, up to
// RETRY_PAUSE_MAX. Meanwhile every use of it fails at once, at no cost; a thread that
// would start a main copy beside the first then uses the first.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace stereo {

struct XmpToolkitCopy;

class XmpRegistry {
public:
    static constexpr int MAIN_COPIES = 4;
    static constexpr size_t MAIN_PACKET_LIMIT = 64;
    static constexpr size_t MAIN_LIMIT = 1024;
    static constexpr size_t MAIN_LIMIT_BYTES = 256 * 1024;
    static constexpr size_t MAIN_RESTART_AFTER = 512;
    static constexpr size_t MAIN_RESTART_AFTER_BYTES = 128 * 1024;
    static constexpr size_t SPARE_RESTART_AFTER = 64;
    static constexpr size_t SPARE_RESTART_AFTER_BYTES = 64 * 1024;
    static constexpr size_t SPARE_LIMIT = 8192;
    static constexpr size_t SPARE_LIMIT_BYTES = 8 * 1024 * 1024;
    static constexpr std::chrono::seconds RETRY_PAUSE{1};
    static constexpr std::chrono::seconds RETRY_PAUSE_MAX{60};

    struct Copy;

    // A use of one copy: the copy does not start afresh while it lives. A Use belongs to
    // the thread that made it, and ends there. A default Use uses nothing.
    class Use {
    public:
        Use() = default;
        ~Use();
        Use(Use&& other) noexcept : mCopy(other.mCopy) { other.mCopy = nullptr; }
        Use& operator=(Use&& other) noexcept;
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;

        bool valid() const { return mCopy != nullptr; }
        // The functions of the copy; only for a valid Use.
        const XmpToolkitCopy& api() const;
        // Another use of the same copy (invalid for an invalid Use).
        Use again() const;
        bool sameCopy(const Use& other) const { return mCopy == other.mCopy; }

    private:
        friend class XmpRegistry;
        explicit Use(Copy* copy) : mCopy(copy) {}
        Copy* mCopy = nullptr;
    };

    // A use of the calling thread's main copy: the one it holds, else a free one (see
    // above), started when it is not; invalid when the first main copy cannot start
    // (logged).
    static Use main();
    // Where a packet that declares the namespaces `declared` (as written, each once) is
    // to be parsed: a use of the copy that takes it, what it adds counted there. Invalid
    // when no copy may take it: `why` then says why, and `down` whether it is because
    // the copy that would take it cannot start (otherwise the packet adds more
    // namespaces than the copies may take).
    static Use admit(const std::vector<std::string>& declared, std::string* why, bool* down);
    // Whether a namespace is registered in a copy the library has started.
    static bool isRegistered(const std::string& uri);
    // Why a packet was refused for its namespaces, for the log.
    static const char* refusalText() { return "more new namespaces than the process may register"; }
    static const char* downText() { return "the XMP toolkit did not start"; }
    // Starts every started copy afresh as soon as nothing of it is in use.
    static void restartWhenIdle();

    // Lets the next use of a copy that failed to start try at once.
    static void retryNow();

    // False in the shipped library; the test variant refuses starts of the toolkit in
    // the copies `name` ("main": every main copy, or "spare") on demand (see
    // TestingHooks.h).
    static bool startRefused(const char* name);
};

}  // namespace stereo
