// Converts between named data buffers and lists of tagged payload parts in both directions. pack()
// walks the map in tag order, packing each buffer and, when the map holds only changes, merging in
// the photo's payloads of the tags it leaves alone. keptPayloads() keeps those payloads as they
// are when asPacked() finds them equal to a fresh pack, and otherwise joins and repacks them.
// unpack() and join() gather each tag's parts in file order into one buffer, sized by its first
// part's total and capped by largestTotal().
#define LOG_TAG "Vistrel/CustomizedDataPacker"

#include "pack/CustomizedDataPacker.h"

#include <cstring>
#include <cutils/trace.h>
#include <log/log.h>
#include <memory>

#include "BufferManager.h"
#include "pack/PackUtils.h"

namespace stereo {

namespace {
// The byte count before each part's data; its last byte is the low byte of the serial number,
// which asPacked() compares with the part's index.
constexpr uint32_t kHeader = PackUtils::CUSTOMIZED_TOTAL_FORMAT_LENGTH;
constexpr uint32_t kDataPerPart = PackUtils::MAX_BYTE_PER_APP1 - PackUtils::CUSTOMIZED_TOTAL_FORMAT_LENGTH;  // 65446
// The largest signed 32-bit int, so any total that passes also fits the int that pack() writes it
// as.
constexpr uint32_t kLargestTotal = 0x7FFFFFFF;
}  // namespace

void CustomizedDataPacker::pack() {
    if (pPackInfo == nullptr) {
        ALOGW("<pack> pPackInfo is null!");
        return;
    }
    if (pPackInfo->unpackedCustomizedBufMap == nullptr) {
        ALOGW("<pack> unpackedCustomizedBufMap is null!");
        return;
    }
    android::ScopedTrace trace(ATRACE_TAG_ALWAYS, ">>>>CustomizedDataPacker-pack");
    const CustomizedBufMap& map = *pPackInfo->unpackedCustomizedBufMap;
    // The photo's own payloads of the tags a rewrite leaves alone, merged in tag order.
    std::map<std::string, BufferList> kept;
    // Only when the map holds changes alone do the photo's own payloads matter; a full map
    // replaces them all.
    if (pPackInfo->customizedMapHoldsChangesOnly && pPackInfo->packedCustomizedBufArray != nullptr)
        kept = keptPayloads(*pPackInfo->packedCustomizedBufArray, map);
    std::unique_ptr<BufferList> payloads(new BufferList);
    payloads->reserve(100);
    auto append = [&payloads](const BufferList& parts) { payloads->insert(payloads->end(), parts.begin(), parts.end()); };
    // Both maps sort by tag, so kept tags are slotted in before each packed one: with A and C in
    // the map and B kept, the output is A, B, C.
    auto next = kept.begin();
    for (const auto& entry : map) {
        for (; next != kept.end() && next->first < entry.first; ++next) append(next->second);
        // Kept tags that sort before the empty tag were appended already, so only its own packing
        // is skipped.
        if (entry.first.empty()) continue;
        std::unique_ptr<BufferList> parts(pack(entry.second, entry.first));
        append(*parts);
    }
    for (; next != kept.end(); ++next) append(next->second);
    // The list passes to the pack info; nothing here frees it.
    pPackInfo->setCustomizedArray(payloads.release());
}

uint32_t CustomizedDataPacker::largestTotal() const {
    // A tag's size cannot exceed the file it came from.
    return pPackInfo->packedJpgBuf.isEmpty() ? kLargestTotal : std::min(kLargestTotal, pPackInfo->packedJpgBuf.size);
}

bool CustomizedDataPacker::asPacked(const BufferList& parts) const {
    // Never empty here: keptPayloads() creates each list with a push_back.
    const uint32_t total =
        static_cast<uint32_t>(PackUtils::byteBufferToInt(parts.front(), 0, PackUtils::CUSTOMIZED_TOTAL_LENGTH));
    if (total == 0 || total > largestTotal()) return false;
    // Rounded up: a total of 65447 needs 2 parts, the second holding 1 byte.
    const uint64_t count = (uint64_t(total) + kDataPerPart - 1) / kDataPerPart;
    if (parts.size() != count) return false;
    for (size_t i = 0; i < parts.size(); ++i) {
        const StereoBuffer& part = parts[i];
        const uint64_t data = i + 1 < count ? kDataPerPart : total - (count - 1) * kDataPerPart;
        // Every part must have its exact size, its index as serial and the same total as the
        // first.
        if (part.size != kHeader + data || part.data[kHeader - 1] != static_cast<uint8_t>(i) ||
            static_cast<uint32_t>(PackUtils::byteBufferToInt(part, 0, PackUtils::CUSTOMIZED_TOTAL_LENGTH)) != total)
            return false;
    }
    return true;
}

std::map<std::string, BufferList> CustomizedDataPacker::keptPayloads(const BufferList& payloads,
                                                                     const CustomizedBufMap& changed) {
    std::map<std::string, BufferList> byTag;
    for (const StereoBuffer& payload : payloads) {
        // An empty payload has no header to read and is skipped, as is any tag the changed map
        // will supply.
        const std::string tag = payload.isEmpty() ? std::string() : PackUtils::getCustomTypeName(payload);
        if (!tag.empty() && changed.find(tag) == changed.end()) byTag[tag].push_back(payload);
    }
    for (auto it = byTag.begin(); it != byTag.end();) {
        // Parts that packing their joined data would not give back byte for byte (out
        // of order, of odd sizes, lying about their total) are joined and packed anew,
        // as a full unpack and pack would do.
        if (asPacked(it->second)) {
            ++it;
            continue;
        }
        std::unique_ptr<CustomizedBufMap> joined(join(it->second));
        const auto found = joined->find(it->first);
        // join() drops a tag whose total exceeds largestTotal(), so the tag is removed rather than
        // packed.
        if (found == joined->end()) {
            it = byTag.erase(it);
            continue;
        }
        std::unique_ptr<BufferList> parts(pack(found->second, it->first));
        it->second = *parts;
        ++it;
    }
    return byTag;
}

BufferList* CustomizedDataPacker::pack(const StereoBuffer& data, const std::string& type) {
    // Only warned: the tag is still written, cut or padded with NULs.
    if (type.size() != static_cast<size_t>(PackUtils::TYPE_BUFFER_COUNT))
        ALOGW("<pack> type length is not %d, type = %s", PackUtils::TYPE_BUFFER_COUNT, type.c_str());
    uint8_t tag[PackUtils::TYPE_BUFFER_COUNT] = {};
    memcpy(tag, type.data(), std::min<size_t>(type.size(), sizeof tag));

    // Null data packs as size 0, which gives zero parts and an empty list.
    const uint32_t size = data.data == nullptr ? 0 : data.size;
    // Rounded up: 130892 bytes give 2 full parts, and 130893 give 3, the last holding 1 byte.
    const uint32_t parts = static_cast<uint32_t>((uint64_t(size) + kDataPerPart - 1) / kDataPerPart);
    std::unique_ptr<BufferList> list(new BufferList);
    list->reserve(parts);
    for (uint32_t i = 0; i < parts; ++i) {
        const uint32_t start = i * kDataPerPart;
        // start stays below size for every i < parts, so the subtraction cannot wrap.
        const uint32_t length = std::min(kDataPerPart, size - start);
        StereoBuffer payload;
        BufferManager::createBuffer(kHeader + length, payload);
        StereoBuffer total(payload.data, PackUtils::CUSTOMIZED_TOTAL_LENGTH);
        // Each part carries the whole buffer's total, not its own length; join() and asPacked()
        // rely on that.
        PackUtils::intToByteBuffer(static_cast<int>(size), total);
        memcpy(payload.data + PackUtils::CUSTOMIZED_TOTAL_LENGTH, tag, sizeof tag);
        StereoBuffer serial(payload.data + PackUtils::CUSTOMIZED_TOTAL_LENGTH + PackUtils::TYPE_BUFFER_COUNT,
                            PackUtils::CUSTOMIZED_SERIAL_NUMBER_LENGTH);
        // Serial numbers count from 0 in part order.
        PackUtils::intToByteBuffer(static_cast<int>(i), serial);
        memcpy(payload.data + kHeader, data.data + start, length);
        list->push_back(payload);
    }
    return list.release();
}

void CustomizedDataPacker::unpack() {
    if (pPackInfo == nullptr) {
        ALOGW("<pack> pPackInfo is null!");
        return;
    }
    if (pPackInfo->packedCustomizedBufArray == nullptr) {
        ALOGW("<pack> packedCustomizedBufArray is null!");
        return;
    }
    android::ScopedTrace trace(ATRACE_TAG_ALWAYS, ">>>>CustomizedDataPacker-unpack");
    pPackInfo->setCustomizedBufMap(join(*pPackInfo->packedCustomizedBufArray).release());
}

std::unique_ptr<CustomizedBufMap> CustomizedDataPacker::join(const BufferList& payloads) {
    // A tag's size comes from its first part.
    const uint32_t limit = largestTotal();
    struct Progress {
        uint32_t position = 0;
        bool dropped = false;
    };
    std::map<std::string, Progress> progress;
    std::unique_ptr<CustomizedBufMap> map(new CustomizedBufMap);

    for (const StereoBuffer& payload : payloads) {
        if (payload.isEmpty()) continue;
        if (payload.size < kHeader) {
            ALOGW("<unpack> customized payload of %u bytes is shorter than its header, skipped", payload.size);
            continue;
        }
        const std::string tag = PackUtils::getCustomTypeName(payload);
        auto it = progress.find(tag);
        // Only the first part seen for a tag sets its total; later parts just append.
        if (it == progress.end()) {
            const uint32_t total = static_cast<uint32_t>(PackUtils::byteBufferToInt(payload, 0, PackUtils::CUSTOMIZED_TOTAL_LENGTH));
            it = progress.emplace(tag, Progress()).first;
            if (total > limit) {
                ALOGE("<unpack> %s claims %u bytes, more than the file holds; dropped", tag.c_str(), total);
                // The tag's entry is kept, marked dropped, so its later parts are not taken for a
                // first part.
                it->second.dropped = true;
                continue;
            }
            StereoBuffer buffer;
            BufferManager::createBuffer(total, buffer);
            (*map)[tag] = buffer;
        }
        if (it->second.dropped) continue;
        StereoBuffer& buffer = (*map)[tag];
        Progress& at = it->second;
        const uint32_t length = payload.size - kHeader;
        // position never exceeds size, so room cannot wrap.
        const uint32_t room = buffer.size - at.position;
        if (length > room) ALOGW("<unpack> %s: parts hold more than its total of %u bytes, cut", tag.c_str(), buffer.size);
        // Data beyond the total is cut, so a lying total cannot overrun the buffer.
        const uint32_t n = std::min(length, room);
        if (n > 0) memcpy(buffer.data + at.position, payload.data + kHeader, n);
        at.position += n;
    }
    // Parts missing from a tag leave zeros, never stale memory.
    for (const auto& entry : progress) {
        if (entry.second.dropped) continue;
        StereoBuffer& buffer = (*map)[entry.first];
        if (entry.second.position < buffer.size) {
            ALOGW("<unpack> %s: parts hold %u of %u bytes", entry.first.c_str(), entry.second.position, buffer.size);
            memset(buffer.data + entry.second.position, 0, buffer.size - entry.second.position);
        }
    }
    return map;
}

}  // namespace stereo
