/*
 * Scripted parsers that ScopedTestParsers puts into every factory slot while it lives, all reading
 * one shared script through gScript. On read() a parser records the packets it was built with and
 * counts the read. On write() it copies the script's payloads into its customized map, and
 * serialize() returns the scripted packets along with that map. The recorded packets and the read
 * count live in globals, so the static accessors can still report them after the parser is gone;
 * gSeenLock guards the strings and gReads is atomic.
 */
#include "TestParsers.h"

#include <cstring>
#include <mutex>

#include "BufferManager.h"
#include "GoogleStereoInfo.h"
#include "StereoBufferInfo.h"
#include "parser/IParser.h"

namespace stereo {
namespace testing {

namespace {

// Set only while a ScopedTestParsers lives. write() and serialize() check it for null, so a parser
// used after the destructor stores no payloads and returns empty packets.
ParserScript* gScript = nullptr;
std::mutex gSeenLock;
std::string gLastStandard;
std::string gLastExtended;
std::atomic<int> gReads{0};

// Copies text into a buffer from BufferManager so the SerializedInfo holds library buffers rather
// than the script's string; an empty string gives a default StereoBuffer and allocates nothing.
StereoBuffer arenaCopy(const std::string& text) {
    StereoBuffer out;
    if (text.empty()) return out;
    BufferManager::createBuffer(static_cast<uint32_t>(text.size()), out);
    memcpy(out.data, text.data(), text.size());
    return out;
}

// Turns a buffer back into text, and an empty buffer gives an empty string; the bytes are copied,
// so the result outlives the buffer.
std::string textOf(const StereoBuffer& b) {
    return b.isEmpty() ? std::string() : std::string(reinterpret_cast<const char*>(b.data), b.size);
}

class ScriptedParser : public IParser {
public:
    ScriptedParser(int type, void* record, const StereoBuffer& standard, const StereoBuffer& extended,
                   CustomizedBufMap* map)
        : mType(type), mRecord(record), mStandard(standard), mExtended(extended) {
        // Like the library's customized metadata: use the photo's map when it holds
        // payloads, else a map of its own that serialize() hands over.
        if (map != nullptr && !map->empty()) mMap = map;
        else mOwned.reset(mMap = new CustomizedBufMap);
    }

    // The packets are recorded before the record is touched, so lastStandard() and lastExtended()
    // reflect this read even when the record is null or of another type.
    void read() override {
        {
            std::lock_guard<std::mutex> guard(gSeenLock);
            gLastStandard = textOf(mStandard);
            gLastExtended = textOf(mExtended);
        }
        ++gReads;
        // Only the STEREO_BUFFER_INFO parser fills its record, taking JPSDATA and JPSMASK from the
        // map into jpsBuffer and maskBuffer; a missing tag leaves that field as it was.
        if (mType == ParserFactory::STEREO_BUFFER_INFO && mRecord != nullptr) {
            auto* info = static_cast<StereoBufferInfo*>(mRecord);
            auto it = mMap->find("JPSDATA");
            if (it != mMap->end()) info->jpsBuffer = it->second;
            it = mMap->find("JPSMASK");
            if (it != mMap->end()) info->maskBuffer = it->second;
        }
    }

    void write() override {
        if (gScript == nullptr) return;
        // Each payload gets a new buffer of its own size and overwrites any entry under the same
        // tag; an empty payload still stores a zero-length buffer, since only the memcpy is
        // skipped.
        for (const auto& entry : gScript->payloads) {
            StereoBuffer value;
            BufferManager::createBuffer(static_cast<uint32_t>(entry.second.size()), value);
            if (!entry.second.empty()) memcpy(value.data, entry.second.data(), entry.second.size());
            (*mMap)[entry.first] = value;
        }
    }

    SerializedInfo* serialize() override {
        auto* info = new SerializedInfo;
        if (gScript != nullptr) {
            // With keepStandard, the default, the photo's own standard packet goes back as given;
            // otherwise the script's text goes back, copied into a new buffer.
            info->standardXmpBuf = gScript->keepStandard ? mStandard : arenaCopy(gScript->standardXmp);
            info->extendedXmpBuf = arenaCopy(gScript->extendedXmp);
        }
        // The map is returned even when no script is set.
        info->customizedBufMap = mMap;
        mOwned.release();  // handed over with the SerializedInfo
        return info;
    }

private:
    int mType;
    void* mRecord;
    StereoBuffer mStandard;
    StereoBuffer mExtended;
    CustomizedBufMap* mMap = nullptr;
    std::unique_ptr<CustomizedBufMap> mOwned;
};

// One instantiation per parser type bakes the type into the function, since the creator's
// signature has no type argument.
template <int Type>
IParser* create(void* record, const StereoBuffer& standard, const StereoBuffer& extended, CustomizedBufMap* map) {
    return new ScriptedParser(Type, record, standard, extended, map);
}

}  // namespace

// The script is published and the read count zeroed before any creator is installed, so a parser
// made as soon as a slot changes already sees this script.
ScopedTestParsers::ScopedTestParsers() {
    gScript = &mScript;
    gReads = 0;
    // The array has six entries, for indices 0 to 5, and the loop below indexes it up to
    // PARSER_TYPE_COUNT.
    const ParserFactory::Creator creators[] = {create<0>, create<1>, create<2>, create<3>, create<4>, create<5>};
    for (int type = 0; type < ParserFactory::PARSER_TYPE_COUNT; ++type)
        mCreators.emplace_back(new ScopedParserCreator(type, creators[type]));
}

// The saved creators are restored first and gScript is cleared after, so no new test parser is
// made once the script is gone; the last packets and the read count are kept.
ScopedTestParsers::~ScopedTestParsers() {
    mCreators.clear();
    gScript = nullptr;
}

std::string ScopedTestParsers::lastStandard() {
    std::lock_guard<std::mutex> guard(gSeenLock);
    return gLastStandard;
}

std::string ScopedTestParsers::lastExtended() {
    std::lock_guard<std::mutex> guard(gSeenLock);
    return gLastExtended;
}

int ScopedTestParsers::reads() { return gReads.load(); }

}  // namespace testing
}  // namespace stereo
