// Keeps the toolkit's namespace registry small, whatever the photos read before.
//
// The toolkit keeps one namespace registry for the whole process, and it never shrinks:
// every namespace a parsed packet declares stays registered, and a namespace whose
// wanted prefix is taken gets a generated prefix, found by trying the generated prefixes
// one by one against all those taken before. Left alone, every photo that declares
// namespaces new to the process would make each later parse slower (photos of 1,000 new
// namespaces under one prefix: the 16th takes seconds) and the registry larger.
//
// So the library counts the namespaces that packets add to the registry (declared
// namespaces it does not hold yet, by their names as written), and starts the toolkit
// afresh, with only the toolkit's own namespaces registered, once packets have added
// more than RESTART_AFTER namespaces (or RESTART_AFTER_BYTES of names) and nothing of
// the toolkit is in use. What uses the toolkit holds a Use: every metadata object of the
// toolkit, and every XmpMeta, whose namespaces registered before a parse or a set must
// stay registered until then. While a fresh start is due, a thread that holds no Use
// waits for it before it takes one, so that it comes soon even while other threads go
// on reading. A fresh start takes under a millisecond.
//
// Between two fresh starts packets may add at most MAX_ADDED namespaces (MAX_ADDED_BYTES
// of names), room for the packets of several reads: more can arrive only while the
// toolkit stays in use, as threads reading at the same time keep it. A packet that would
// add more is refused: it reads as absent, and like any packet that was not read, a
// rewrite never writes it anew from the nothing read of it (see XmpToolkit::parse).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace stereo {

class XmpRegistry {
public:
    static constexpr size_t RESTART_AFTER = 64;
    static constexpr size_t RESTART_AFTER_BYTES = 64 * 1024;
    static constexpr size_t MAX_ADDED = 8192;
    static constexpr size_t MAX_ADDED_BYTES = 8 * 1024 * 1024;

    // The toolkit is not started afresh while a Use is alive. A Use belongs to the thread
    // that made it, and ends there.
    class Use {
    public:
        Use();
        ~Use();
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;
    };

    // Starts the toolkit on first call; false when it cannot be used.
    static bool ready();
    // Whether a packet that declares the namespaces `declared` (as written, each once) may
    // be parsed; counts what it adds when it may. Called under a Use.
    static bool admit(const std::vector<std::string>& declared);
    // Why a packet was refused, for the log.
    static const char* refusalText() { return "more new namespaces than the process may register"; }
};

}  // namespace stereo
