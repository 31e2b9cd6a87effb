// One rewrite of a stored photo: lock its path, load it, unpack it, let a parser write
// into its metadata, repack it and write it back.
//
// The rewrite copies as little as it can: the photo is read once into memory of its
// own (not the arena), payloads stay views into it, a packet the parser hands back
// unchanged is neither parsed nor written anew (its payloads are kept), the customized
// payloads of the tags it does not store are kept as they are, and the packed photo is
// built once, in one arena buffer, and written from there.
#pragma once

#include <functional>
#include <string>

#include "pack/PackInfo.h"
#include "parser/IParser.h"

namespace stereo {

class PhotoRewriter {
public:
    // Makes the parser of the rewrite over the photo's packets and customized map (the
    // map holds only what the parser stores; see PackerManager::unpackForRewrite).
    using ParserMaker = std::function<IParser*(const StereoBuffer& standardXmp, const StereoBuffer& extendedXmp,
                                               CustomizedBufMap* customizedMap)>;

    // `method` names the caller in the log; `debugDir` receives the photo's file name;
    // `image`, when given, replaces the photo's image data. The parser is given the
    // extended packet only when it writes it (`writesExtendedXmp`); otherwise the
    // packet is not even assembled, and its payloads are kept. A rewrite that would
    // write anew a packet of the photo that could not be read (refused by the bounded
    // scan, see XmpPacketScan, or by the toolkit), which would drop what it holds, leaves
    // the photo as it was and logs why; so does a photo with several standard segments
    // (which a rewrite writes as one) when one of them could not be read. A packet that
    // holds no element (only whitespace, or a packet wrapper around padding) counts as
    // none. A parser that serializes nothing (its edit could not be made) leaves the photo
    // as it was. The save begins before the photo is read: where it writes in place, it
    // takes its turn with the photo's other in-place writers first (see FileSave), and
    // reads the photo within it. True when the photo was written.
    static bool rewrite(const char* method, const std::string& path, const ParserMaker& makeParser,
                        bool writesExtendedXmp, std::string& debugDir, const StereoBuffer* image);

    // Moves what the parser serialized into the work record. A packet handed back as
    // it came (the parser stored nothing into it) leaves the photo's own payloads in
    // place. A new extended packet is named by its GUID in the standard packet.
    static void takeSerialized(PackInfo& packInfo, IParser& parser);
    static void takeSerialized(PackInfo& packInfo, SerializedInfo& info);
};

}  // namespace stereo
