// The accessor: its pipeline, messages and traces, locking, atomic rewrites, dumps and
// the GUID note of extended XMP, with test parsers plugged into the factory.
#include <android/log.h>
#include <cutils/trace.h>
#include <cutils/trace_recorder.h>
#include <gtest/gtest.h>
#include <liblog/capture.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "JpegBuilder.h"
#include "Namespaces.h"
#include "PhotoFixtures.h"
#include "TestParsers.h"
#include "Vistrel.h"
#include "XmpProbe.h"
#include "lock/ReadWriteLockFileUtils.h"
#include "meta/XmpToolkit.h"
#include "pack/PackerManager.h"
#include "pack/PackUtils.h"
#include "pack/XmpPacker.h"
#include "util/Base64.h"
#include "util/Utils.h"

using namespace stereo;
using stereo::testing::Bytes;
using stereo::testing::JpegBuilder;
using stereo::testing::TempDir;
namespace vt = stereo::testing;

namespace {

const char kTag[] = "Vistrel/Vistrel";

class AccessorTest : public vt::ArenaTest {
protected:
    Vistrel vistrel;
};

// Returns the xmpNote:HasExtendedXMP value of a standard packet. It is empty when the packet does
// not parse or lacks the property.
std::string noteOf(const std::string& packet) {
    EXPECT_TRUE(XmpToolkit::init());
    int error = 0;
    XmpToolkit::Meta meta = XmpToolkit::parse(packet.data(), packet.size(), &error);
    std::string value;
    if (meta.valid()) XmpToolkit::getProperty(meta, ns::XMP_NOTE, ns::HAS_EXTENDED_XMP, &value, &error);
    return value;
}

// For a photo that does not exist, the read logs its path and then an error, opens exactly one
// balanced trace section, and returns null.
TEST_F(AccessorTest, MissingFileReadsAsNull) {
    hostplatform::testing::TraceRecorder trace(ATRACE_TAG_ALWAYS);
    hostplatform::testing::LogCapture log;
    EXPECT_EQ(vistrel.readStereoDepthInfo("/no/such/IMG_1.jpg"), nullptr);
    EXPECT_EQ(log.texts(), (std::vector<std::string>{"<readStereoDepthInfo> filePath: /no/such/IMG_1.jpg",
                                                     "<readStereoDepthInfo> file buffer is null"}));
    EXPECT_EQ(log.entries()[1].prio, ANDROID_LOG_ERROR);
    EXPECT_EQ(trace.begun(), (std::vector<std::string>{">>>>Vistrel-readStereoDepthInfo"}));
    EXPECT_TRUE(trace.balanced());
    // The lock was released: a writer on another thread does not wait.
    std::thread([] {
        EXPECT_TRUE(ReadWriteLockFileUtils::writeLock("/no/such/IMG_1.jpg"));
        ReadWriteLockFileUtils::unlock("/no/such/IMG_1.jpg");
    }).join();
    // No lock entry is left behind for the path once the other thread's writer unlocked it.
    EXPECT_EQ(ReadWriteLockFileUtils::entryCount(), 0u);
}

TEST_F(AccessorTest, WithoutParsersNothingIsReadOrWritten) {
    // A null creator for every parser type makes every factory call fail. The vector keeps the
    // replacements alive for the whole test.
    std::vector<std::unique_ptr<vt::ScopedParserCreator>> empty;
    for (int type = 0; type < ParserFactory::PARSER_TYPE_COUNT; ++type)
        empty.emplace_back(new vt::ScopedParserCreator(type, nullptr));
    TempDir dir;
    const std::string path = dir.file("IMG_1.jpg");
    const Bytes jpeg = JpegBuilder::plain();
    vt::writeFile(path, jpeg);
    hostplatform::testing::LogCapture log;
    EXPECT_EQ(vistrel.readGoogleStereoInfo(path), nullptr);
    EXPECT_TRUE(log.contains(ANDROID_LOG_ERROR, kTag, "<readGoogleStereoInfo> can not create parser"));
    StereoDepthInfo depth;
    vistrel.writeStereoDepthInfo(path, depth);
    EXPECT_TRUE(log.contains(ANDROID_LOG_ERROR, kTag, "<writeStereoDepthInfo> can not create parser"));
    // The failed rewrite must leave the photo's bytes unchanged.
    EXPECT_EQ(vt::readFile(path), jpeg);
    StereoCaptureInfo capture;
    Bytes main = JpegBuilder::plain();
    capture.jpgBuffer = StereoBuffer(main.data(), main.size());
    // `packed` starts out pointing at a one-byte sentinel. If it still points there afterwards,
    // the capture write never assigned its output.
    uint8_t untouched = 0;
    StereoBuffer packed(&untouched, 1);
    vistrel.writeStereoCaptureInfo(capture, packed);
    EXPECT_EQ(packed.data, &untouched);
    EXPECT_EQ(ReadWriteLockFileUtils::entryCount(), 0u);
}

// The accessor's own lines of a rewrite keep its tag, though another class writes them.
TEST_F(AccessorTest, ARewriteLogsTheAccessorsLinesUnderItsTag) {
    TempDir dir;
    const std::string path = dir.file("IMG_1.jpg");
    vt::writeFile(path, JpegBuilder::plain());
    hostplatform::testing::LogCapture log;
    StereoDepthInfo depth;
    vistrel.writeStereoDepthInfo(path, depth);
    // The missing photo logs the null-buffer error but no end line, so the one end line expected
    // comes from the first rewrite.
    vistrel.writeStereoDepthInfo(dir.file("missing.jpg"), depth);
    size_t ends = 0;
    for (const auto& e : log.entries()) {
        // rfind starting at position 0 tests whether the text begins with the end line.
        if (e.text.rfind("<writeStereoDepthInfo> end, elapsed time = ", 0) != 0) continue;
        EXPECT_EQ(e.tag, kTag);
        EXPECT_EQ(e.prio, ANDROID_LOG_INFO);
        ++ends;
    }
    EXPECT_EQ(ends, 1u);
    EXPECT_TRUE(log.contains(ANDROID_LOG_ERROR, kTag, "<writeStereoDepthInfo> file buffer is null"));
}

TEST_F(AccessorTest, ReadsReturnRecordsNamedAfterThePhoto) {
    vt::ScopedTestParsers parsers;
    TempDir dir;
    const std::string path = dir.file("IMG_1.jpg");
    vt::writeFile(path, JpegBuilder::plain());
    hostplatform::testing::LogCapture log;
    std::unique_ptr<StereoDepthInfo> depth(vistrel.readStereoDepthInfo(path));
    std::unique_ptr<SegmentMaskInfo> mask(vistrel.readSegmentMaskInfo(path));
    std::unique_ptr<StereoBufferInfo> buffers(vistrel.readStereoBufferInfo(path));
    std::unique_ptr<StereoConfigInfo> config(vistrel.readStereoConfigInfo(path));
    std::unique_ptr<GoogleStereoInfo> google(vistrel.readGoogleStereoInfo(path));
    ASSERT_TRUE(depth && mask && buffers && config && google);
    // Each record's debugDir is the photo's file name without its folder.
    for (const std::string* name : {&depth->debugDir, &mask->debugDir, &buffers->debugDir, &config->debugDir,
                                    &google->debugDir})
        EXPECT_EQ(*name, "IMG_1.jpg");
    // The plain JPEG carries no JPS data, so this buffer reads back empty.
    EXPECT_TRUE(buffers->jpsBuffer.isEmpty());
    size_t ends = 0;
    // Each of the five reads logs one end line.
    for (const auto& text : log.texts()) ends += text.find("> end, elapsed time = ") != std::string::npos;
    EXPECT_EQ(ends, 5u);
}

TEST_F(AccessorTest, RewriteReplacesMetadataKeepsImageAndMode) {
    vt::ScopedTestParsers parsers;
    TempDir dir;
    const std::string path = dir.file("IMG_2.jpg");
    // The photo already holds a 3-byte DEPTHBF segment. The script then supplies a 70000-byte
    // depth payload, more than one APP15 part holds, and a 10-byte mask.
    const Bytes jpeg = JpegBuilder().soi().app1Exif().app15(3, "DEPTHBF", 0, {1, 2, 3}).dqt().sof0().dht().sosAndScan(3000).bytes();
    vt::writeFile(path, jpeg);
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    parsers.script().payloads["DEPTHBF"] = vt::pattern(70000, 5);
    parsers.script().payloads["JPSMASK"] = vt::pattern(10, 6);
    hostplatform::testing::TraceRecorder trace(ATRACE_TAG_ALWAYS);
    StereoDepthInfo depth;
    vistrel.writeStereoDepthInfo(path, depth);
    EXPECT_EQ(depth.debugDir, "IMG_2.jpg");
    const Bytes written = vt::readFile(path);
    // The new payload is split over two DEPTHBF parts and the old one is gone, while the image
    // segments follow unchanged.
    EXPECT_EQ(vt::layout(written), "EXIF C:DEPTHBF C:DEPTHBF C:JPSMASK DQT SOF0 DHT SOS");
    EXPECT_EQ(vt::imageData(written), vt::imageData(jpeg));
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The replacing write makes a new file, yet the mode set to 0640 above must carry over to it.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // No temporary file is left in the folder.
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"IMG_2.jpg"}));
    const std::vector<std::string> begun = trace.begun();
    EXPECT_EQ(begun.front(), ">>>>Vistrel-writeStereoDepthInfo");
    EXPECT_NE(std::find(begun.begin(), begun.end(), ">>>>Vistrel-serialize"), begun.end());
    EXPECT_TRUE(trace.balanced());
}

TEST_F(AccessorTest, ExtendedPacketIsNamedInTheStandardPacket) {
    vt::ScopedTestParsers parsers;
    TempDir dir;
    const std::string path = dir.file("IMG_3.jpg");
    // The photo carries a note that the rewrite makes stale.
    const std::string old = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                            "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
                            "rdf:about=\"\" xmlns:xmpNote=\"http://ns.adobe.com/xmp/note/\" "
                            "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmpNote:HasExtendedXMP=\"0123\" "
                            "dc:format=\"image/jpeg\"/></rdf:RDF></x:xmpmeta>";
    vt::writeFile(path, JpegBuilder().soi().app1Xmp(old).dqt().sosAndScan(100).bytes());
    // 150000 bytes of extended XMP need three parts. Each part's GUID must equal the new note,
    // which is the MD5 of the joined parts and replaces the stale "0123".
    parsers.script().extendedXmp = std::string(150000, 'e');
    StereoDepthInfo depth;
    vistrel.writeStereoDepthInfo(path, depth);
    const Bytes written = vt::readFile(path);
    const auto parts = vt::extendedParts(written);
    ASSERT_EQ(parts.size(), 3u);
    const std::string packet = vt::standardPacket(written);
    const std::string note = noteOf(packet);
    Bytes joined;
    for (const auto& p : parts) {
        EXPECT_EQ(p.guid, note);
        joined.insert(joined.end(), p.data.begin(), p.data.end());
    }
    EXPECT_EQ(note, PackUtils::getMD5(StereoBuffer(joined.data(), joined.size())));
    EXPECT_NE(packet.find("image/jpeg"), std::string::npos);  // the photo's other properties stay
}

TEST_F(AccessorTest, AStandardPacketTooLargeForItsSegmentLeavesThePhoto) {
    vt::ScopedTestParsers parsers;
    // With the standard packet not kept and 70000 bytes of it, more than one APP1 segment holds
    // behind its 16-bit length, so the rewrite is refused.
    parsers.script().keepStandard = false;
    parsers.script().standardXmp = std::string(70000, ' ');
    TempDir dir;
    const std::string path = dir.file("IMG_6.jpg");
    const Bytes jpeg = JpegBuilder::plain();
    vt::writeFile(path, jpeg);
    StereoDepthInfo depth;
    vistrel.writeStereoDepthInfo(path, depth);
    EXPECT_EQ(vt::readFile(path), jpeg);
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"IMG_6.jpg"}));
}

// Replaced or written in place (a photo with a second name), a photo is never seen half
// written by readers.
TEST_F(AccessorTest, ReadersSeeTheOldOrTheNewPhotoWhileAWriterRewrites) {
    vt::ScopedTestParsers parsers;
    // The photo's JPS data starts as `a`, split into APP15 parts of at most 65446 bytes with
    // rising serials. The second pass adds a hard link, which makes the writer write in place.
    for (bool inPlace : {false, true}) {
        TempDir dir;
        const std::string path = dir.file("IMG_4.jpg");
        const Bytes a = vt::pattern(100000, 1), b = vt::pattern(150000, 2);
        {
            vt::JpegBuilder builder;
            builder.soi().app1Exif();
            for (uint32_t at = 0, serial = 0; at < a.size(); at += 65446, ++serial)
                builder.app15(a.size(), "JPSDATA", serial,
                              Bytes(a.begin() + at, a.begin() + std::min<size_t>(a.size(), at + 65446)));
            vt::writeFile(path, builder.dqt().sof0().dht().sosAndScan(5000).bytes());
        }
        if (inPlace) {
            ASSERT_EQ(link(path.c_str(), dir.file("other.jpg").c_str()), 0);
        }
        std::atomic<bool> done{false};
        std::atomic<int> torn{0}, seenA{0}, seenB{0};
        // Each reader has its own accessor and releases its arena buffers after every read. A null
        // record, or bytes matching neither version, counts as torn.
        auto reader = [&] {
            Vistrel v;
            while (!done) {
                std::unique_ptr<StereoBufferInfo> info(v.readStereoBufferInfo(path));
                if (!info) {
                    ++torn;
                } else {
                    const Bytes got(info->jpsBuffer.data, info->jpsBuffer.data + info->jpsBuffer.size);
                    if (got == a) ++seenA;
                    else if (got == b) ++seenB;
                    else ++torn;
                }
                info.reset();
                BufferManager::releaseAll();
            }
        };
        std::thread r1(reader), r2(reader);
        for (int i = 0; i < 20; ++i) {
            // Rewrites alternate b, a, b, … so that every write changes the data the readers see.
            parsers.script().payloads["JPSDATA"] = i % 2 == 0 ? b : a;
            StereoDepthInfo depth;
            vistrel.writeStereoDepthInfo(path, depth);
            BufferManager::releaseAll();
        }
        done = true;
        r1.join();
        r2.join();
        EXPECT_EQ(torn, 0) << inPlace;
        EXPECT_GT(seenA + seenB, 0) << inPlace;
        // A replacing write leaves only the photo; in place, the second name stays as well.
        EXPECT_EQ(dir.list().size(), inPlace ? 2u : 1u);
    }
}

TEST_F(AccessorTest, ARewriteThatCannotLockLeavesThePhoto) {
    vt::ScopedTestParsers parsers;
    parsers.script().payloads["DEPTHBF"] = {1, 2, 3};
    TempDir dir;
    const std::string path = dir.file("IMG_5.jpg");
    const Bytes jpeg = JpegBuilder::plain();
    vt::writeFile(path, jpeg);
    // The test thread holds the write lock itself. The rewrite on the same thread is refused with
    // a deadlock error instead of waiting for ever, and the photo stays.
    ASSERT_TRUE(ReadWriteLockFileUtils::writeLock(path));
    hostplatform::testing::LogCapture log;
    StereoDepthInfo depth;
    vistrel.writeStereoDepthInfo(path, depth);
    EXPECT_TRUE(log.contains(ANDROID_LOG_ERROR, "Vistrel/ReadWriteLockFileUtils",
                             "<writeLock> lock failed, path: " + path + ", error: Resource deadlock avoided"));
    EXPECT_EQ(vt::readFile(path), jpeg);
    // A read on the same thread goes on without the lock.
    std::unique_ptr<StereoBufferInfo> info(vistrel.readStereoBufferInfo(path));
    EXPECT_NE(info, nullptr);
    ReadWriteLockFileUtils::unlock(path);
    EXPECT_EQ(ReadWriteLockFileUtils::entryCount(), 0u);
}

// A photo whose clear image travels in its extended packet, with the given extended
// parts in the given order (indexes into the packet's parts; all in order when empty).
Bytes googlePhoto(const std::string& extended, const std::vector<size_t>& order) {
    // The extended packet is split by makeExtXmpData. Its GUID, the MD5 of the whole packet, is
    // named in the standard packet's note. The parts follow as APP1 segments in the requested
    // order, then the image segments.
    PackInfo info;
    XmpPacker packer(&info);
    std::string copy = extended;
    std::unique_ptr<BufferList> parts(packer.makeExtXmpData(vt::view(copy)));
    const std::string guid = PackUtils::getMD5(vt::view(copy));
    JpegBuilder builder;
    builder.soi().app1Exif().app1Xmp(vt::packetWith({{ns::GIMAGE, "GImage", "Mime", "image/jpeg"},
                                                     {ns::XMP_NOTE, "xmpNote", "HasExtendedXMP", guid}}));
    for (size_t i = 0; i < (order.empty() ? parts->size() : order.size()); ++i)
        builder.segment(vt::kApp1, vt::copy((*parts)[order.empty() ? i : order[i]]));
    return builder.dqt().sof0().dht().sosAndScan(2000).bytes();
}

// The user's view of extended XMP: parts stored out of order read right, and a hostile
// packet neither crashes the reader on a small stack nor changes the photo.
TEST_F(AccessorTest, GoogleReadsOfReorderedAndHostileExtendedXmp) {
    const Bytes clear = vt::pattern(100000, 3);
    const std::string extended =
        vt::packetWith({{ns::GIMAGE, "GImage", "Data", Base64::encode(clear.data(), clear.size())}});
    ASSERT_GT(extended.size(), 2u * 65383);  // three parts
    TempDir dir;
    const std::string path = dir.file("IMG_7.jpg");
    // Parts stored in order and rotated must both give back the same clear image.
    for (const auto& order : {std::vector<size_t>{0, 1, 2}, std::vector<size_t>{2, 0, 1}}) {
        vt::writeFile(path, googlePhoto(extended, order));
        std::unique_ptr<GoogleStereoInfo> info(vistrel.readGoogleStereoInfo(path));
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->imageMime, "image/jpeg");
        EXPECT_EQ(vt::copy(info->clearImage), clear);
        BufferManager::releaseAll();
    }

    // 20000 levels: about 900 KB of XML.
    std::string deep = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                       "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" "
                       "xmlns:GImage=\"http://ns.google.com/photos/1.0/image/\">";
    for (int i = 0; i < 20000; ++i) deep += "<GImage:S rdf:parseType=\"Resource\">";
    for (int i = 0; i < 20000; ++i) deep += "</GImage:S>";
    deep += "</rdf:Description></rdf:RDF></x:xmpmeta>";
    // The deeply nested packet is read in a child on a small stack. The child must finish with
    // "exit 0": the mime from the standard packet is still read, the hostile extended data gives
    // no clear image, and the photo keeps its bytes.
    const Bytes hostile = googlePhoto(deep, {});
    vt::writeFile(path, hostile);
    EXPECT_EQ(vt::onSmallStackInChild([&path] {
                  std::unique_ptr<GoogleStereoInfo> info(Vistrel().readGoogleStereoInfo(path));
                  return info && info->imageMime == "image/jpeg" && info->clearImage.isEmpty();
              }),
              "exit 0");
    EXPECT_EQ(vt::readFile(path), hostile);
}

// A packet of Google image data whose value is `data`, written by hand: the toolkit
// would not write the bytes a hostile photo holds.
std::string imageDataPacket(const std::string& mime, const std::string& data) {
    // Mime and data are inserted without escaping, so whatever bytes they hold reach the reader as
    // they are.
    return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
           "<rdf:Description rdf:about=\"\" xmlns:GImage=\"http://ns.google.com/photos/1.0/image/\" GImage:Mime=\"" +
           mime + "\" GImage:Data=\"" + data + "\"/></rdf:RDF></x:xmpmeta>";
}

// Hostile photos of about 1 MB: every reader returns soon, with the damaged packet read
// as absent, or its NULs, control bytes and bytes that are not UTF-8 read as the toolkit
// reads them (as spaces and Windows-1252; not base64 then). Reading such a photo takes
// milliseconds; a reader that lets the toolkit mend runs of such bytes itself takes
// minutes. The reads run in a child with a generous deadline: a hang guard, not a
// measurement.
TEST_F(AccessorTest, EveryReadOfAHostilePhotoEndsSoon) {
    constexpr size_t kSize = 1000000;
    // An extended packet of about 1 MB whose first part's segment length is cut short: the
    // walk of the segments stops there, so the packet lacks nearly all of its bytes.
    const Bytes clear = vt::pattern(kSize * 3 / 4, 8);
    // The clear image is three quarters of kSize before base64, so the extended packet comes to
    // about 1 MB.
    Bytes shortened = googlePhoto(
        vt::packetWith({{ns::GIMAGE, "GImage", "Data", Base64::encode(clear.data(), clear.size())}}), {});
    const std::vector<vt::ParsedSegment> segments = vt::listSegments(shortened);
    const auto firstPart = std::find_if(segments.begin(), segments.end(),
                                        [](const vt::ParsedSegment& s) { return s.kind() == "EXT"; });
    ASSERT_NE(firstPart, segments.end());
    shortened[firstPart->offset + 2] = 0x01;  // the length field: 0x0100, not 0xFFFF
    shortened[firstPart->offset + 3] = 0x00;

    // A photo whose only packet is the standard one. A scan of kSize bytes brings it to the 1 MB
    // size.
    const auto standardOnly = [](const std::string& packet) {
        return JpegBuilder().soi().app1Xmp(packet).dqt().sof0().dht().sosAndScan(kSize).bytes();
    };
    const std::string latin1(60000, '\xE9');  // as much as a standard packet holds
    const struct {
        const char* name;
        Bytes photo;
        const char* mime;  // what the Google read gives
    } cases[] = {
        {"the first extended part cut short", shortened, "image/jpeg"},
        {"extended data of NULs", googlePhoto(imageDataPacket("", std::string(kSize, '\0')), {}), "image/jpeg"},
        {"extended data of control bytes", googlePhoto(imageDataPacket("", std::string(kSize, '\x01')), {}),
         "image/jpeg"},
        {"extended data of DEL bytes", googlePhoto(imageDataPacket("", std::string(kSize, '\x7F')), {}), "image/jpeg"},
        {"extended data that is not UTF-8", googlePhoto(imageDataPacket("", std::string(kSize, '\xE9')), {}),
         "image/jpeg"},
        {"a standard packet that is not UTF-8", standardOnly(imageDataPacket("image/png", latin1)), "image/png"},
        {"a standard packet of control bytes", standardOnly(imageDataPacket("image/png", std::string(60000, '\x02'))),
         "image/png"},
    };
    TempDir dir;
    const std::string path = dir.file("IMG_H.jpg");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case must really be about 1 MB, so that a reader slow on such bytes would show.
        ASSERT_GE(c.photo.size(), kSize);
        vt::writeFile(path, c.photo);
        const std::string mime = c.mime;
        // The 10-second limit guards against a hang. All records must read complete, with empty
        // image and depth data, and the expected mime.
        EXPECT_EQ(vt::inChildWithin(10, [&path, &mime] {
                      const vt::PhotoRecords read = vt::readRecords(path);
                      return read.complete() && read.google->imageMime == mime && read.google->clearImage.isEmpty() &&
                             read.google->depthMap.isEmpty() && read.depth->depthMap.isEmpty() &&
                             read.config->clearImage.isEmpty();
                  }),
                  "exit 0");
        // Reading never changes the photo.
        EXPECT_EQ(vt::readFile(path), c.photo);
    }
}

// A photo with a second name is rewritten in place: both names show the new photo.
TEST_F(AccessorTest, APhotoWithTwoNamesIsRewrittenInPlace) {
    vt::ScopedTestParsers parsers;
    parsers.script().payloads["DEPTHBF"] = vt::pattern(1000, 5);
    TempDir dir;
    const std::string path = dir.file("IMG_8.jpg"), other = dir.file("copy.jpg");
    vt::writeFile(path, JpegBuilder::plain());
    ASSERT_EQ(link(path.c_str(), other.c_str()), 0);
    hostplatform::testing::LogCapture log;
    StereoDepthInfo depth;
    vistrel.writeStereoDepthInfo(path, depth);
    // The log names the reason the file was written in place: the second link.
    EXPECT_TRUE(log.contains(ANDROID_LOG_INFO, "Vistrel/Utils",
                             "<writeBufferToFile> " + path + " written in place: it has 2 links"));
    // The second name shows the new depth segment, so both names share the rewritten bytes.
    EXPECT_EQ(vt::layout(vt::readFile(other)), "APP0 C:DEPTHBF DQT SOF0 DHT SOS");
    EXPECT_EQ(vt::readFile(other), vt::readFile(path));
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"IMG_8.jpg", "copy.jpg"}));
}

// A photo its owner made read-only is not rewritten by any of the rewrites: the writer
// (the owner, unprivileged) sees the write fail, and the photo keeps bytes and mode.
TEST_F(AccessorTest, ReadOnlyPhotoIsLeftByEveryRewrite) {
    uid_t uid;
    gid_t gid;
    ASSERT_TRUE(vt::unprivilegedUser(&uid, &gid));
    // Each rewrite is given non-empty data, so that each one really reaches the write of the file.
    Bytes mask = vt::pattern(32, 1), depthMap = vt::pattern(4000, 3), image = JpegBuilder::plain(300);
    const std::pair<const char*, std::function<void(const std::string&)>> rewrites[] = {
        {"writeSegmentMaskInfo",
         [&](const std::string& path) {
             SegmentMaskInfo info;
             info.maskBuffer = vt::view(mask);
             Vistrel().writeSegmentMaskInfo(path, info);
         }},
        {"writeStereoDepthInfo",
         [&](const std::string& path) {
             StereoDepthInfo info;
             info.depthMap = vt::view(depthMap);
             Vistrel().writeStereoDepthInfo(path, info);
         }},
        {"writeRefocusImage",
         [&](const std::string& path) {
             StereoConfigInfo info;
             StereoBuffer replacement = vt::view(image);
             Vistrel().writeRefocusImage(path, info, replacement);
         }},
    };
    const Bytes photo = JpegBuilder::plain(2000);
    for (const auto& rewrite : rewrites) {
        SCOPED_TRACE(rewrite.first);
        TempDir dir;
        const std::string path = dir.file("IMG_9.jpg");
        vt::writeFile(path, photo);
        // Mode 0444 must stop the write even though the unprivileged owner could replace the file
        // by renaming within its own folder.
        ASSERT_EQ(chmod(path.c_str(), 0444), 0);
        ASSERT_EQ(chown(path.c_str(), uid, gid), 0);
        // The folder belongs to the user too, so nothing but the file's mode stands in the way.
        ASSERT_EQ(chown(dir.path().c_str(), uid, gid), 0);
        EXPECT_TRUE(vt::asUnprivilegedUser([&] {
            hostplatform::testing::LogCapture log;
            rewrite.second(path);
            // Arena buffers are released inside the unprivileged call, before it returns.
            BufferManager::releaseAll();
            return log.contains(ANDROID_LOG_ERROR, "Vistrel/Utils",
                                "<writeBufferToFile> write fail, error: Permission denied ");
        }));
        EXPECT_EQ(vt::readFile(path), photo);
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0444u);
        // No temporary file is left beside the refused photo.
        EXPECT_EQ(dir.list(), (std::vector<std::string>{"IMG_9.jpg"}));
    }
}

// Payloads of the segments of one kind, in file order.
std::vector<Bytes> payloadsOf(const Bytes& jpeg, const std::string& kind) {
    // Segments are matched by the kind the test listing gives them, such as "EXT" or "C:JPSDATA".
    std::vector<Bytes> out;
    for (const auto& segment : vt::listSegments(jpeg))
        if (segment.kind() == kind) out.push_back(segment.payload);
    return out;
}

// A rewrite neither parses nor writes anew what it does not change: an extended packet
// it stores nothing into keeps its parts byte for byte (here of a size and in an order
// the library would not write), and so do the payloads of the tags it leaves alone.
// Parts that packing their data would not give back are written as a full unpack and
// pack would write them.
TEST_F(AccessorTest, ARewriteKeepsTheBytesOfWhatItDoesNotChange) {
    const Bytes clear = vt::pattern(100000, 3);
    const std::string extended =
        vt::packetWith({{ns::GIMAGE, "GImage", "Data", Base64::encode(clear.data(), clear.size())}});
    std::string copy = extended;
    const std::string guid = PackUtils::getMD5(vt::view(copy));
    // The standard packet is written by hand with its xpacket wrapper. Its note names the GUID of
    // the extended data stored below.
    const std::string standard =
        "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
        "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" "
        "xmlns:GImage=\"http://ns.google.com/photos/1.0/image/\" xmlns:xmpNote=\"http://ns.adobe.com/xmp/note/\" "
        "GImage:Mime=\"image/jpeg\" xmpNote:HasExtendedXMP=\"" + guid +
        "\"/></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
    const Bytes jps = vt::pattern(100000, 4), ldc = vt::pattern(70000, 5);
    JpegBuilder builder;
    builder.soi().app1Exif().app1Xmp(standard);
    const uint32_t total = static_cast<uint32_t>(extended.size());
    // The three 50000-byte parts are stored out of order: offsets 100000, 0 and 50000, the first
    // clipped to the packet's end.
    for (uint32_t offset : {100000u, 0u, 50000u}) {
        const uint32_t end = std::min(total, offset + 50000);
        builder.app1ExtendedXmp(guid, total, offset, Bytes(extended.begin() + offset, extended.begin() + end));
    }
    // JPSDATA is stored as the library would write it, in two parts of 65446 bytes and the rest
    // with serials 0 and 1.
    builder.app15(100000, "JPSDATA", 0, Bytes(jps.begin(), jps.begin() + 65446))
        .app15(100000, "JPSDATA", 1, Bytes(jps.begin() + 65446, jps.end()))
        .app15(70000, "LDCDATA", 0, Bytes(ldc.begin(), ldc.begin() + 65446))
        .app15(70000, "LDCDATA", 0, Bytes(ldc.begin() + 65446, ldc.end()))  // the serial of part 1 is wrong
        .app15(3, "DEPTHBF", 0, {1, 2, 3})
        .app15(0x7FFFFFF0, "DEBUGBF", 0, {4, 5, 6});  // claims more than the file holds: dropped
    const Bytes photo = builder.dqt().sof0().dht().sosAndScan(3000).bytes();
    TempDir dir;
    const std::string path = dir.file("IMG_9.jpg");
    vt::writeFile(path, photo);

    hostplatform::testing::TraceRecorder trace(ATRACE_TAG_ALWAYS);
    StereoDepthInfo depth;
    depth.metaBufferWidth = 7;
    Bytes depthBuffer = vt::pattern(1000, 6);
    depth.depthBuffer = vt::view(depthBuffer);
    vistrel.writeStereoDepthInfo(path, depth);
    const std::vector<std::string> begun = trace.begun();
    EXPECT_EQ(std::count(begun.begin(), begun.end(), "XmpMeta-ParseFromBuffer1"), 1) << "only the standard packet";

    const Bytes after = vt::readFile(path);
    // The three extended parts keep their place after the standard packet, the new DEPTHBF comes
    // first among the custom segments, and DEBUGBF is gone.
    EXPECT_EQ(vt::layout(after), "EXIF XMP EXT EXT EXT C:DEPTHBF C:JPSDATA C:JPSDATA C:LDCDATA C:LDCDATA DQT SOF0 DHT SOS");
    EXPECT_EQ(payloadsOf(after, "EXT"), payloadsOf(photo, "EXT"));
    EXPECT_EQ(payloadsOf(after, "C:JPSDATA"), payloadsOf(photo, "C:JPSDATA"));
    const auto parts = vt::customParts(after);
    Bytes ldcRead;
    std::vector<int> ldcSerials;
    for (const auto& part : parts)
        if (part.tag == "LDCDATA") {
            ldcSerials.push_back(part.serial);
            ldcRead.insert(ldcRead.end(), part.data.begin(), part.data.end());
        }
    // LDCDATA comes back with serials 0 and 1 and the same data, because its stored parts would
    // not pack back to themselves.
    EXPECT_EQ(ldcSerials, (std::vector<int>{0, 1}));
    EXPECT_EQ(ldcRead, ldc);
    const std::string packet = vt::standardPacket(after);
    // The new property joins those the photo had: mime and note remain.
    EXPECT_EQ(vt::xmpProperty(packet, ns::REFOCUS, "MetaBufferWidth"), "7");
    EXPECT_EQ(vt::xmpProperty(packet, ns::GIMAGE, "Mime"), "image/jpeg");
    EXPECT_EQ(vt::xmpProperty(packet, ns::XMP_NOTE, "HasExtendedXMP"), guid);
    EXPECT_EQ(vt::imageData(after), vt::imageData(photo));

    // The kept parts still read: the clear image comes back out of the reordered extended packet,
    // and the new depth buffer reads back.
    std::unique_ptr<GoogleStereoInfo> google(vistrel.readGoogleStereoInfo(path));
    ASSERT_NE(google, nullptr);
    EXPECT_EQ(vt::copy(google->clearImage), clear);
    std::unique_ptr<StereoDepthInfo> back(vistrel.readStereoDepthInfo(path));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(vt::copy(back->depthBuffer), depthBuffer);

    // A rewrite that does not write the extended packet does not even assemble it.
    auto parses = [&trace] {
        const std::vector<std::string> names = trace.begun();
        return std::count(names.begin(), names.end(), "XmpMeta-ParseFromBuffer1");
    };
    const auto parsedBefore = parses();
    SegmentMaskInfo mask;
    Bytes maskBuffer = vt::pattern(64, 7);
    mask.maskBuffer = vt::view(maskBuffer);
    vistrel.writeSegmentMaskInfo(path, mask);
    const Bytes masked = vt::readFile(path);
    EXPECT_EQ(payloadsOf(masked, "EXT"), payloadsOf(photo, "EXT"));
    EXPECT_EQ(payloadsOf(masked, "C:JPSDATA"), payloadsOf(photo, "C:JPSDATA"));
    // The DEPTHBF written by the previous rewrite also stays byte for byte.
    EXPECT_EQ(payloadsOf(masked, "C:DEPTHBF"), payloadsOf(after, "C:DEPTHBF"));
    EXPECT_EQ(parses() - parsedBefore, 1) << "only the standard packet";
}

// What the library wrote reads back and writes back to the same bytes.
TEST_F(AccessorTest, ReadingAndWritingBackALibraryPhotoChangesNoByte) {
    const Bytes clear = vt::pattern(150000, 9);
    const std::string extended =
        vt::packetWith({{ns::GIMAGE, "GImage", "Data", Base64::encode(clear.data(), clear.size())}});
    const Bytes photo = vt::packPhoto(JpegBuilder().soi().app1Exif().dqt().sof0().dht().sosAndScan(3000).bytes(),
                                      vt::packetWith({{ns::GIMAGE, "GImage", "Mime", "image/jpeg"}}), extended,
                                      {{"JPSDATA", vt::pattern(100000, 12)}});
    TempDir dir;
    const std::string path = dir.file("IMG_10.jpg");
    vt::writeFile(path, photo);
    StereoDepthInfo depth;
    depth.metaBufferWidth = 32;
    depth.depthMapWidth = 40;
    Bytes map = vt::pattern(4000, 8), buffer = vt::pattern(70000, 10), debug = vt::pattern(37, 11);
    depth.depthMap = vt::view(map);
    depth.depthBuffer = vt::view(buffer);
    depth.debugBuffer = vt::view(debug);
    vistrel.writeStereoDepthInfo(path, depth);
    const Bytes written = vt::readFile(path);
    // The first write must change the photo, or the comparison below would prove nothing.
    ASSERT_NE(written, photo);

    std::unique_ptr<StereoDepthInfo> back(vistrel.readStereoDepthInfo(path));
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(vt::copy(back->depthMap), map);
    vistrel.writeStereoDepthInfo(path, *back);
    // Writing back the record just read must give the same file, byte for byte.
    EXPECT_EQ(vt::readFile(path), written);
}

TEST_F(AccessorTest, CaptureDumpsInputAndResultBelowTheRoot) {
    vt::ScopedTestParsers parsers;
    parsers.script().payloads["JPSDATA"] = vt::pattern(1000, 3);
    TempDir dir;
    // dumpJps exists under the temporary root, so dumps may be written while the flag is on. The
    // flag is a process-wide static, so it is saved and restored.
    ASSERT_EQ(mkdir(dir.file("dumpJps").c_str(), 0700), 0);
    vt::setStorageRoot(dir.path());
    const bool saved = Utils::ENABLE_BUFFER_DUMP;
    Bytes main = JpegBuilder::plain();
    StereoCaptureInfo capture;
    capture.jpgBuffer = StereoBuffer(main.data(), main.size());
    StereoBuffer packed;
    for (bool dump : {false, true}) {
        Utils::ENABLE_BUFFER_DUMP = dump;
        // One clean folder name and one that tries to leave the dump root.
        for (const char* name : {"cap1", "../x"}) {
            capture.debugDir = name;
            vistrel.writeStereoCaptureInfo(capture, packed);
            EXPECT_EQ(capture.debugDir, name);  // a capture keeps the caller's folder name
        }
    }
    Utils::ENABLE_BUFFER_DUMP = saved;
    vt::setStorageRoot("");
    ASSERT_FALSE(packed.isEmpty());
    EXPECT_EQ(vt::layout(Bytes(packed.data, packed.data + packed.size)), "APP0 C:JPSDATA DQT SOF0 DHT SOS");
    // Only the runs with dumping on write. cap1 gets the input and the packed output, "../x" lands
    // in unnamed, and nothing appears outside dumpJps.
    EXPECT_EQ(vt::readFile(dir.file("dumpJps/cap1/StereoCaptureInfo_oriJpgBuffer_write.jpg")), main);
    EXPECT_EQ(vt::readFile(dir.file("dumpJps/cap1/StereoCaptureInfo_packedJpgBuffer_write.jpg")),
              Bytes(packed.data, packed.data + packed.size));
    EXPECT_EQ(vt::readFile(dir.file("dumpJps/unnamed/StereoCaptureInfo_oriJpgBuffer_write.jpg")), main);
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"dumpJps"}));
}

TEST_F(AccessorTest, LevelGettersOnEmptyInput) {
    hostplatform::testing::TraceRecorder trace(ATRACE_TAG_ALWAYS);
    hostplatform::testing::LogCapture log;
    // Each empty config buffer gives -1 and one warning, three lines in all, and no trace section
    // is opened.
    EXPECT_EQ(vistrel.getGeoVerifyLevel(StereoBuffer()), -1);
    EXPECT_EQ(vistrel.getPhoVerifyLevel(StereoBuffer()), -1);
    EXPECT_EQ(vistrel.getCvxChaVerifyLevel(StereoBuffer()), -1);
    EXPECT_TRUE(log.contains(ANDROID_LOG_WARN, kTag, "<getCvxChaVerifyLevel> configBuffer is null!!"));
    EXPECT_EQ(log.entries().size(), 3u);
    EXPECT_TRUE(trace.begun().empty());
}

// Files that lie about themselves: refused (or, where the layout is sound, packed),
// never read past their end, and never damaged.
TEST_F(AccessorTest, MalformedFilesAreRefusedAndLeftUnchanged) {
    vt::ScopedTestParsers parsers;
    parsers.script().payloads["DEPTHBF"] = vt::pattern(100, 7);
    const Bytes good = JpegBuilder::plain(200);
    // cut keeps the first n bytes; head starts every case with SOI and a JFIF APP0.
    auto cut = [](const Bytes& b, size_t n) { return Bytes(b.begin(), b.begin() + n); };
    auto head = [] { return JpegBuilder().soi().app0Jfif(); };
    struct Case {
        const char* name;
        Bytes bytes;
        // Whether the layout is sound enough for a pack to succeed despite its oddities.
        bool packs;
    } cases[] = {
        {"no SOI", Bytes(good.begin() + 2, good.end()), false},
        {"PNG", vt::bytesOf("\x89PNG\r\n\x1a\n\0\0\0\rIHDR"), false},
        {"length 0", head().raw({0xFF, 0xE2, 0x00, 0x00}).dqt().sosAndScan(10).bytes(), false},
        {"length 1", head().raw({0xFF, 0xE2, 0x00, 0x01}).dqt().sosAndScan(10).bytes(), false},
        {"length past the end", head().raw({0xFF, 0xE2, 0x40, 0x00, 1, 2, 3}).bytes(), false},
        {"end before SOS", cut(good, 60), false},
        {"EOI before SOS", head().raw({0xFF, 0xD9}).dqt().sosAndScan(10).bytes(), false},
        {"SOI only", vt::bytesOf("\xFF\xD8"), false},
        {"10-byte APP1 at the end", head().segment(0xFFE1, vt::bytesOf("http://n")).bytes(), false},
        {"8-byte APP15 at the end", head().segment(0xFFEF, Bytes(6, 0x41)).bytes(), false},
        {"no marker after a segment", head().raw({0x00, 0x11}).dqt().sosAndScan(10).bytes(), false},
        {"short APP15 and APP1 before SOS", head().segment(0xFFEF, Bytes(6, 0)).segment(0xFFE1, {'E'}).dqt().sosAndScan(10).bytes(), true},
        {"fill bytes", head().raw({0xFF, 0xFF}).dqt().sosAndScan(10).bytes(), true},
        {"RST and TEM", head().raw({0xFF, 0xD3, 0xFF, 0x01}).dqt().sosAndScan(10).bytes(), true},
    };
    TempDir dir;
    for (const Case& c : cases) {
        {  // straight over the exact bytes, so that any read past them is caught
            Bytes exact = c.bytes;
            StereoBuffer file(exact.data(), exact.size());
            std::unique_ptr<PackInfo> info(PackerManager::unpack(file));
            // The unpacked image is the file itself. With a DEBUGBF buffer added, pack either
            // succeeds or returns an empty buffer.
            info->unpackedJpgBuf = file;
            Bytes extra = vt::pattern(10, 1);
            info->setCustomizedBufMap(new CustomizedBufMap{{"DEBUGBF", StereoBuffer(extra.data(), extra.size())}});
            EXPECT_EQ(PackerManager::pack(info.get()).isEmpty(), !c.packs) << c.name;
        }
        const std::string path = dir.file("bad.jpg");
        vt::writeFile(path, c.bytes);
        StereoDepthInfo depth;
        vistrel.writeStereoDepthInfo(path, depth);
        const Bytes after = vt::readFile(path);
        // A packable file gains the depth segment and keeps its image data; any other file stays
        // byte for byte.
        if (c.packs) {
            EXPECT_NE(after, c.bytes) << c.name;
            EXPECT_NE(vt::layout(after).find("C:DEPTHBF"), std::string::npos) << c.name;
            EXPECT_EQ(vt::imageData(after), vt::imageData(c.bytes)) << c.name;
        } else {
            EXPECT_EQ(after, c.bytes) << c.name;
        }
        std::unique_ptr<StereoBufferInfo> info(vistrel.readStereoBufferInfo(path));
        // Even malformed files read back as a record rather than null.
        EXPECT_NE(info, nullptr) << c.name;
        EXPECT_EQ(dir.list(), (std::vector<std::string>{"bad.jpg"})) << c.name;
        // Buffers are released between cases so that no case sees another's arena.
        BufferManager::releaseAll();
    }
}

}  // namespace

namespace {

bool endsWith(const std::string& text, const std::string& tail) {
    // The length check comes first so that the offset passed to compare cannot wrap.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The text forms the accessor logs for the records it is handed.
TEST(RecordTextTest, TextForms) {
    StereoBufferInfo buffers;
    EXPECT_EQ(buffers.toString(), "StereoBufferInfo:\n    jpsBuffer length = 0\n    maskBuffer length = 0");
    StereoCaptureInfo capture;
    uint8_t jpg[1000];
    capture.jpgBuffer = StereoBuffer(jpg, sizeof jpg);
    EXPECT_EQ(capture.toString(),
              "~StereoCaptureInfo:\n    jpgBuffer length = 1000\n    jpsBuffer length = 0\n    jsonBuffer length = 0"
              "\n    clearImage length = 0\n    depthMap length = 0\n    depthBuffer length = 0\n    ldc length = 0"
              "\n    debugBuffer length = 0");
    GoogleStereoInfo google;
    google.depthNear = 17.3202400207519;
    EXPECT_NE(google.toString().find("\n    depthNear = 17.3202400207519\n"), std::string::npos);
    SegmentMaskInfo mask;
    // Only the header and the first field with its padding are compared.
    EXPECT_EQ(mask.toString().substr(0, 38), "SegmentMaskInfo:\n    maskWidth  = 0\n  ");
    StereoDepthInfo depth;
    EXPECT_TRUE(endsWith(depth.toString(), "\n    depthMap length = 0\n    debugBuffer length = 0"));

    StereoConfigInfo config;
    const std::string fresh = config.toString();
    EXPECT_NE(fresh.find("\n    focusInfo == null\n"), std::string::npos);
    EXPECT_TRUE(endsWith(fresh, "\n    maxDac = 0\n    fdInfoArray = null"));
    // An empty face list prints nothing at all, where a null list printed "null".
    config.fdInfoArray = new std::vector<FaceDetectionInfo*>();
    EXPECT_TRUE(endsWith(config.toString(), "\n    maxDac = 0"));
    // The fields given in the braces print in the order left, top, right, bottom and type, so the
    // printed order differs from the brace order.
    config.focusInfo = new FocusInfo{2, 20, 10, 15, 31};
    config.fdInfoArray->push_back(new FaceDetectionInfo{1, 2, 3, 4, 90});
    // A null entry prints as null and does not end the list.
    config.fdInfoArray->push_back(nullptr);
    config.convOffset = -1.25f;
    const std::string full = config.toString();
    EXPECT_NE(full.find("\n    FocusInfo:(left,top,right,bottom|type): (10,20,15,31|2)\n"), std::string::npos);
    EXPECT_NE(full.find("\n    convOffset = -1.25\n"), std::string::npos);
    EXPECT_NE(full.find("\n    fdInfoArray[0] = FaceDetectionInfo:\n    faceLeft = 1\n"), std::string::npos);
    EXPECT_TRUE(endsWith(full, "\n    faceRip = 90\n    fdInfoArray[1] = null"));
}

}  // namespace
