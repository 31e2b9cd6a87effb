// Packets that other software wrote with bytes XML does not allow (bytes that are not
// UTF-8, control bytes, numeric escapes of control characters): the library reads from
// them what the toolkit itself reads, with the toolkit's own read of the packet as it
// stands as the reference. And the bounds on what costs the toolkit time with the square
// of its size: array items are not among it.
#include <exempi/xmp.h>
#include <gtest/gtest.h>

#include <string>

#include "TempDir.h"
#include "XmpProbe.h"
#include "meta/XmpMeta.h"
#include "meta/XmpPacketScan.h"
#include "meta/XmpToolkit.h"

using namespace stereo;
namespace vt = stereo::testing;

namespace {

const char kNs[] = "urn:vistrel-test:mend/";
const char kPrefix[] = "VtMend";
const char kAbsent[] = "<absent>";

const std::string kHead =
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
    "<rdf:Description rdf:about=\"\" xmlns:VtMend=\"urn:vistrel-test:mend/\"";
const std::string kTail = vt::kPacketTail;

// A packet whose attribute VtMend:A and element VtMend:E both hold "X" `odd` "Y".
std::string packetAround(const std::string& odd) {
    return kHead + " VtMend:A=\"X" + odd + "Y\"><VtMend:E>X" + odd + "Y</VtMend:E>" + kTail;
}

// The toolkit's own read of the packet as it stands, without the library in between.
std::string toolkitRead(const std::string& packet, const std::string& path) {
    return vt::toolkitRead(packet, kNs, path);
}

std::string libraryRead(const std::string& packet, const std::string& path) {
    XmpMeta meta(vt::view(packet));
    std::string value;
    return meta.getPropertyString(kNs, path, &value) ? value : kAbsent;
}

std::string hex(const std::string& bytes) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    }
    return out;
}

// Every byte value in an attribute value and in element text: the library reads what
// the toolkit reads from the packet as it stands. Control bytes and DEL read as a space,
// bytes that are not UTF-8 as Windows-1252 (its five undefined bytes as a space).
TEST(XmpMendTest, EveryByteValueReadsAsTheToolkitReadsIt) {
    int readByTheToolkit = 0;
    for (int b = 0; b < 256; ++b) {
        const std::string packet = packetAround(std::string(1, static_cast<char>(b)));
        SCOPED_TRACE("byte " + hex(std::string(1, static_cast<char>(b))));
        const std::string want = toolkitRead(packet, "A");
        EXPECT_EQ(hex(libraryRead(packet, "A")), hex(want));
        EXPECT_EQ(hex(libraryRead(packet, "E")), hex(toolkitRead(packet, "E")));
        readByTheToolkit += want != kAbsent;
    }
    // All but '"', '&' and '<', which end the packet's XML.
    EXPECT_EQ(readByTheToolkit, 253);
    EXPECT_EQ(libraryRead(packetAround("\x93" "Caf\xE9\x94"), "A"), "X\xE2\x80\x9C" "Caf\xC3\xA9\xE2\x80\x9DY");
    EXPECT_EQ(libraryRead(packetAround("\x01\x7F\x81\x9D"), "E"), "X    Y");
}

// Sequences of bytes and escapes: what the toolkit keeps, mends or refuses, the library
// reads alike.
TEST(XmpMendTest, SequencesAndEscapesReadAsTheToolkitReadsThem) {
    const struct {
        const char* name;
        std::string odd;
    } cases[] = {
        {"UTF-8 of two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF"},
        {"C1 controls in UTF-8", "\xC2\x80\xC2\x85\xC2\x9F"},
        {"a noncharacter XML allows", "\xEF\xB7\x90"},
        {"a byte order mark inside", "\xEF\xBB\xBF"},
        {"a lead byte without its continuation", "\xC3("},
        {"a three-byte sequence cut short", "\xE2\x82("},
        {"a lead byte before another lead byte", "\xC2\xC2\xA9"},
        {"a cut sequence before a whole one", "\xE2\x82\xE2\x82\xAC"},
        {"a five-byte lead with three continuations", "\xF8\x88\x80\x80"},
        {"a seven-byte lead with five continuations", "\xFE\x80\x80\x80\x80\x80"},
        {"an eight-byte lead with six continuations", "\xFF\x80\x80\x80\x80\x80\x80"},
        {"bytes of 0xF5 and more alone", "\xF5\xF8\xFC\xFE\xFF"},
        {"an overlong form", "\xC0\xAF"},
        {"an overlong three-byte form", "\xE0\x80\xAF"},
        {"an overlong four-byte form", "\xF0\x80\x80\xAF"},
        {"a surrogate", "\xED\xA0\x80"},
        {"U+FFFE", "\xEF\xBF\xBE"},
        {"U+FFFF", "\xEF\xBF\xBF"},
        {"past U+10FFFF", "\xF4\x90\x80\x80"},
        {"a whole five-byte form", "\xF8\x88\x80\x80\x80"},
        {"a whole eight-byte form", "\xFF\x80\x80\x80\x80\x80\x80\x80"},
        {"escapes of control characters", "&#x1;&#x01;&#x1F;&#x1a;&#x0;&#x7F;"},
        {"escapes of other characters with two digits", "&#x41;&#x3C;&#x26;&#xA0;&#xff;"},
        {"escapes of TAB, LF and CR", "&#x9;&#xa;&#xA;&#x0D;&#x09;"},
        {"escapes with three digits", "&#x100;&#x041;"},
        {"an escape of a control character with three digits", "&#x001;"},
        {"a decimal escape of a control character", "&#1;"},
        {"an upper-case escape of a control character", "&#X1;"},
        {"an empty escape", "&#x;"},
        {"an escape that is not one", "&amp;#x1;"},
        {"an escape broken by a control byte", "&#x\x01;"},
        {"TAB, LF and CR", "\t\n\r\r\n"},
        {"all of them", "\x80\x01\xE9&#x2;\x7F\xC3\xA9\x9D\x1B\xF0\x9F\x98\x80\xC2"},
    };
    int readByTheToolkit = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string packet = packetAround(c.odd);
        const std::string want = toolkitRead(packet, "A");
        EXPECT_EQ(hex(libraryRead(packet, "A")), hex(want));
        EXPECT_EQ(hex(libraryRead(packet, "E")), hex(toolkitRead(packet, "E")));
        readByTheToolkit += want != kAbsent;
    }
    EXPECT_EQ(readByTheToolkit, 19);

    // Bytes around the XML: before the root element, where the toolkit decides the
    // encoding from the first bytes, and after it.
    const std::string plain = packetAround("v");
    const struct {
        const char* name;
        std::string packet;
    } whole[] = {
        {"a byte order mark", "\xEF\xBB\xBF" + plain},
        {"control bytes first", "\x01\x02\x03" + plain},
        {"a NUL as the third byte", std::string(" \x01\0", 3) + plain},
        {"NULs at the end", plain + std::string(3, '\0')},
        {"a wrapper", "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>" + plain +
                          "<?xpacket end=\"w\"?>"},
        {"a Latin-1 byte first", "\xE9" + plain},
        {"a lead byte cut short at the end", plain + "\xC3"},
    };
    for (const auto& c : whole) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hex(libraryRead(c.packet, "A")), hex(toolkitRead(c.packet, "A")));
    }
}

// An array's items cost the toolkit linear time: a bag of 50,000 items reads whole.
TEST(XmpMendTest, ALargeBagReads) {
    std::string packet = kHead + "><VtMend:Bag><rdf:Bag>";
    for (int i = 1; i <= 50000; ++i) packet += "<rdf:li>xmp.did:" + std::to_string(i) + "</rdf:li>";
    packet += "</rdf:Bag></VtMend:Bag>" + kTail;
    XmpMeta meta(vt::view(packet));
    std::string value;
    EXPECT_TRUE(meta.getArrayItem(kNs, "Bag", 1, &value));
    EXPECT_EQ(value, "xmp.did:1");
    EXPECT_TRUE(meta.getArrayItem(kNs, "Bag", 50000, &value));
    EXPECT_EQ(value, "xmp.did:50000");
    EXPECT_FALSE(meta.getArrayItem(kNs, "Bag", 50001, &value));
}

std::string repeated(const std::string& text, int times) {
    std::string out;
    out.reserve(text.size() * static_cast<size_t>(times));
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

// The packets that cost the toolkit most among those the bounds accept, each packet its
// own worst case: they read whole, within a generous deadline (a hang guard, not a
// measurement; the toolkit takes a second or so for any of them on a slow machine).
TEST(XmpMendTest, TheCostliestAcceptedPacketsReadSoon) {
    const int n = XmpPacketScan::MAX_SIBLINGS;
    std::string siblings = kHead + ">", attributes = kHead, descriptions =
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">";
    for (int i = 1; i < n; ++i) {
        const std::string name = "VtMend:P" + std::to_string(i);
        siblings += "<" + name + ">v</" + name + ">";
        attributes += " " + name + "=\"v\"";
        descriptions += "<rdf:Description rdf:about=\"\" xmlns:VtMend=\"urn:vistrel-test:mend/\" " + name + "=\"v\"/>";
    }
    siblings += "<VtMend:A>last</VtMend:A>" + kTail;
    attributes += " VtMend:A=\"last\"/></rdf:RDF></x:xmpmeta>";
    descriptions += "<rdf:Description rdf:about=\"\" xmlns:VtMend=\"urn:vistrel-test:mend/\" VtMend:A=\"last\"/>"
                    "</rdf:RDF></x:xmpmeta>";
    // Four structs of 4096 fields: nearly as much sibling work as a packet may cost.
    std::string structs = kHead + " VtMend:A=\"last\">";
    for (int s = 0; s < 4; ++s) {
        structs += "<VtMend:S" + std::to_string(s) + " rdf:parseType=\"Resource\">";
        for (int i = 0; i < 4096; ++i) structs += "<VtMend:F" + std::to_string(i) + ">v</VtMend:F" + std::to_string(i) + ">";
        structs += "</VtMend:S" + std::to_string(s) + ">";
    }
    structs += kTail;
    // One prefix bound to as many namespaces as a packet may declare, the packet's own
    // three among them.
    std::string namespaces = kHead + " VtMend:A=\"last\"><VtMend:Bag><rdf:Bag>";
    for (int i = 3; i < XmpPacketScan::MAX_NAMESPACES; ++i)
        namespaces += "<rdf:li xmlns:VtN=\"urn:vistrel-test:n" + std::to_string(i) + "/\" VtN:F=\"v\"/>";
    namespaces += "</rdf:Bag></VtMend:Bag>" + kTail;
    // Control bytes and bytes that are not UTF-8, 1 MB of them in one value.
    const std::string mended = kHead + " VtMend:A=\"" + repeated("\x80\x01\xE9&#x2;\x7F\x93(", 100000) + "\"/>" +
                               "</rdf:RDF></x:xmpmeta>";
    const std::string* const packets[] = {&siblings, &attributes, &descriptions, &structs, &namespaces, &mended};
    for (const std::string* packet : packets) {
        SCOPED_TRACE(packet->substr(kHead.size(), 60));
        ASSERT_EQ(XmpPacketScan::check(packet->data(), packet->size()), XmpPacketScan::Verdict::Accepted);
        EXPECT_EQ(vt::inChildWithin(20, [packet] {
                      std::string value;
                      return XmpMeta(vt::view(*packet)).getPropertyString(kNs, "A", &value) &&
                             (value == "last" || value.size() > 1000000);
                  }),
                  "exit 0");
    }
}

}  // namespace
