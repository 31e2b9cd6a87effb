// Converts between the map of named data buffers and APP15 payloads: each buffer is
// split into parts of at most 65446 bytes, each behind a 12-byte header holding the
// buffer's total length (big-endian), its 7-character tag and the part's serial number.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "pack/IPacker.h"

namespace stereo {

class CustomizedDataPacker : public IPacker {
public:
    explicit CustomizedDataPacker(PackInfo* packInfo) : IPacker(packInfo) {}

    void pack() override;
    void unpack() override;

    // The payloads of one buffer in part order; the caller owns the list. A type that is
    // not 7 characters long is cut or padded with NUL bytes to 7.
    BufferList* pack(const StereoBuffer& data, const std::string& type);

private:
    // The buffers of the payloads, each tag's parts joined in file order into a new
    // arena buffer as long as its first part says (parts missing read as zeros).
    std::unique_ptr<CustomizedBufMap> join(const BufferList& payloads);
    // The largest total a tag may claim: the size of the file that holds it.
    uint32_t largestTotal() const;
    // True when the parts of one tag are exactly what packing their joined data gives.
    bool asPacked(const BufferList& parts) const;
    // The payloads of the tags `changed` does not hold, by tag, as packing them after
    // an unpack would give them: the photo's own where they are that already.
    std::map<std::string, BufferList> keptPayloads(const BufferList& payloads, const CustomizedBufMap& changed);
};

}  // namespace stereo
