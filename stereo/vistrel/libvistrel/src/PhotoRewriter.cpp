#define LOG_TAG "Vistrel/PhotoRewriter"

#include "PhotoRewriter.h"

#include <android/log.h>
#include <cstring>
#include <cutils/trace.h>
#include <log/log.h>
#include <memory>

#include "BufferManager.h"
#include "Namespaces.h"
#include "lock/ReadWriteLockFileUtils.h"
#include "meta/XmpToolkit.h"
#include "pack/PackUtils.h"
#include "pack/PackerManager.h"
#include "util/FileBytes.h"
#include "util/FileSave.h"
#include "util/Stopwatch.h"
#include "util/Utils.h"

namespace stereo {

namespace {

// Standard packets that accompany an extended packet name it by its GUID, so that
// readers know which extended packet belongs to them.
void noteExtendedXmp(PackInfo& packInfo, const StereoBuffer& previousStandard) {
    const StereoBuffer base =
        packInfo.unpackedStandardXmpBuf.isEmpty() ? previousStandard : packInfo.unpackedStandardXmpBuf;
    if (!XmpToolkit::init()) {
        ALOGE("<serialize> XMP toolkit unavailable, HasExtendedXMP not written");
        return;
    }
    int error = 0;
    std::string unread;
    XmpToolkit::Meta meta =
        base.isEmpty() ? XmpToolkit::newEmpty()
                       : XmpToolkit::parse(reinterpret_cast<const char*>(base.data), base.size, &error, &unread);
    // A packet that is not read is kept as it is, rather than replaced by the note alone.
    if (!unread.empty()) {
        ALOGE("<serialize> standard XMP is not read (%s), HasExtendedXMP not written", unread.c_str());
        return;
    }
    if (!meta.valid()) {
        ALOGE("<serialize> standard XMP does not parse (%d: %s), HasExtendedXMP not written", error,
              XmpToolkit::errorText(error));
        return;
    }
    XmpToolkit::registerNamespace(meta, ns::XMP_NOTE, ns::XMP_NOTE_PREFIX, nullptr);
    XmpToolkit::Text text;
    if (!XmpToolkit::setProperty(meta, ns::XMP_NOTE, ns::HAS_EXTENDED_XMP,
                                 PackUtils::getMD5(packInfo.unpackedExtendedXmpBuf), &error) ||
        !XmpToolkit::serialize(meta, &text, &error)) {
        ALOGE("<serialize> HasExtendedXMP not written (%d: %s)", error, XmpToolkit::errorText(error));
        return;
    }
    StereoBuffer packet;
    BufferManager::createBuffer(static_cast<uint32_t>(text.size()), packet);
    if (text.size() > 0) memcpy(packet.data, text.data(), text.size());
    packInfo.unpackedStandardXmpBuf = packet;
}

// True, after a log, when the rewrite would replace a packet of the photo that could
// not be read (`unread` says why): written from the nothing read of it, the new packet
// would drop everything the photo holds there.
bool replacesUnreadPacket(const char* method, const char* which, const std::string& unread) {
    if (unread.empty()) return false;
    ALOGE("<%s> the photo's %s XMP packet is not read (%s), the photo is left as it was", method, which,
          unread.c_str());
    return true;
}

// True when `packet` is `previous` itself: handed back as it came.
bool unchanged(const StereoBuffer& packet, const StereoBuffer& previous) {
    return !packet.isEmpty() && packet.data == previous.data && packet.size == previous.size;
}

// The accessor's own lines of a rewrite (its failures and its last line) keep the
// accessor's tag: they are the lines its callers watch for.
constexpr char kAccessorTag[] = "Vistrel/Vistrel";

// The last line of a rewrite that got as far as a save; returns `written`.
bool ended(const char* method, const Stopwatch& watch, bool written) {
    __android_log_print(ANDROID_LOG_INFO, kAccessorTag, "<%s> end, elapsed time = %d ms", method, watch.elapsedMs());
    return written;
}

}  // namespace

void PhotoRewriter::takeSerialized(PackInfo& packInfo, IParser& parser) {
    std::unique_ptr<SerializedInfo> info(parser.serialize());
    if (info) takeSerialized(packInfo, *info);
}

void PhotoRewriter::takeSerialized(PackInfo& packInfo, SerializedInfo& info) {
    const StereoBuffer previousStandard = packInfo.unpackedStandardXmpBuf;
    // An empty packet leaves the payloads the record holds (the photo's own) in place.
    packInfo.unpackedStandardXmpBuf =
        unchanged(info.standardXmpBuf, previousStandard) ? StereoBuffer() : info.standardXmpBuf;
    packInfo.unpackedExtendedXmpBuf =
        unchanged(info.extendedXmpBuf, packInfo.unpackedExtendedXmpBuf) ? StereoBuffer() : info.extendedXmpBuf;
    packInfo.setCustomizedBufMap(info.customizedBufMap);
    if (!packInfo.unpackedExtendedXmpBuf.isEmpty()) noteExtendedXmp(packInfo, previousStandard);
}

bool PhotoRewriter::rewrite(const char* method, const std::string& path, const ParserMaker& makeParser,
                            bool writesExtendedXmp, std::string& debugDir, const StereoBuffer* image) {
    Stopwatch watch;
    XmpToolkit::Session session;
    if (!session.usable()) {
        ALOGE("<%s> the XMP toolkit cannot be used, the file is left as it was", method);
        return false;
    }
    ScopedPathLock lock(path, true);
    if (!lock.held()) {
        ALOGE("<%s> can not lock %s, the file is left as it was", method, path.c_str());
        return false;
    }
    // The save begins before the photo is read: one that writes in place takes its turn
    // with the photo's other in-place writers here, so that the photo read is no other
    // write's half, and the version written is one whole version.
    FileSave save(path);
    std::unique_ptr<FileBytes> file(new FileBytes(path));
    if (file->view().isEmpty()) {
        __android_log_print(ANDROID_LOG_ERROR, kAccessorTag, "<%s> file buffer is null", method);
        return false;
    }
    if (!save.ready()) return ended(method, watch, false);
    debugDir = Utils::getFileNameFromPath(path);
    StereoBuffer bytes = file->view();
    std::unique_ptr<PackInfo> packInfo(PackerManager::unpackForRewrite(bytes, writesExtendedXmp));
    packInfo->unpackedJpgBuf = bytes;
    // Several standard segments are written as one: all of them must have been read.
    if (replacesUnreadPacket(method, "standard", packInfo->standardXmpUnread)) return false;
    std::unique_ptr<IParser> parser(makeParser(packInfo->unpackedStandardXmpBuf, packInfo->unpackedExtendedXmpBuf,
                                               packInfo->unpackedCustomizedBufMap));
    if (!parser) {
        __android_log_print(ANDROID_LOG_ERROR, kAccessorTag, "<%s> can not create parser", method);
        return false;
    }
    parser->write();
    std::unique_ptr<SerializedInfo> info;
    {
        android::ScopedTrace trace(ATRACE_TAG_ALWAYS, ">>>>Vistrel-serialize");
        info.reset(parser->serialize());
        if (info) takeSerialized(*packInfo, *info);
    }
    // A parser that serializes nothing stored nothing (its edit could not be made): the
    // photo stays as it was.
    if (!info) {
        __android_log_print(ANDROID_LOG_ERROR, kAccessorTag, "<%s> nothing to write, the file is left as it was",
                            method);
        return ended(method, watch, false);
    }
    if (info && (replacesUnreadPacket(method, "standard", info->standardXmpUnread) ||
                 replacesUnreadPacket(method, "extended", info->extendedXmpUnread)))
        return false;
    // A packet that needed a copy of the toolkit that cannot start was not read.
    if (!session.usable()) {
        ALOGE("<%s> the XMP toolkit cannot be used, the file is left as it was", method);
        return false;
    }
    if (image != nullptr) packInfo->unpackedBlurImageBuf = *image;
    const StereoBuffer packed = PackerManager::pack(packInfo.get());
    // The packed photo no longer needs the old one: its memory goes back before the
    // file is written, which needs as much again.
    parser.reset();
    packInfo.reset();
    file.reset();
    bool written = false;
    {
        // The photo may be written in place, where a reader would see it half done:
        // readers that go on without their lock wait meanwhile. An empty result (a photo
        // that cannot be packed) leaves the file untouched.
        ScopedInPlaceWrite writing(path);
        written = save.write(packed);
    }
    return ended(method, watch, written);
}

}  // namespace stereo
