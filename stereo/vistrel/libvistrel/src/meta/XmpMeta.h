// A thin wrapper over one metadata object of the XMP toolkit. Every error of the toolkit
// is caught and logged here; getters then answer false and setters change nothing.
//
// The packet is parsed on first use, not when the object is made: a packet that a
// rewrite neither reads nor changes is never parsed (and its bytes can be kept as they
// are, see modified()). The packet's bytes must therefore stay valid until then.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "StereoBuffer.h"
#include "meta/XmpToolkit.h"

namespace stereo {

class XmpMeta {
public:
    // An object holding the packet's properties; an empty or unparsable packet gives an
    // empty object.
    explicit XmpMeta(const StereoBuffer& packet);
    // As above; the packet is parsed whenever `data` is not null (a negative length
    // counts as 0).
    XmpMeta(const char* data, int length);
    virtual ~XmpMeta() = default;
    XmpMeta(const XmpMeta&) = delete;
    XmpMeta& operator=(const XmpMeta&) = delete;

    bool getPropertyString(const std::string& nameSpace, const std::string& propName, std::string* value) const;
    void setPropertyString(const std::string& nameSpace, const std::string& propName, const std::string& value);
    // Decodes the property's base64 text into a new arena buffer of the decoded size.
    bool getPropertyBase64(const std::string& nameSpace, const std::string& propName, StereoBuffer& out) const;
    // Stores all bytes of `value` as base64 text.
    void setPropertyBase64(const std::string& nameSpace, const std::string& propName, StereoBuffer& value);
    bool getStructField(const std::string& structNameSpace, const std::string& structName,
                        const std::string& fieldNameSpace, const std::string& fieldName, std::string* value) const;
    void setStructField(const std::string& structNameSpace, const std::string& structName,
                        const std::string& fieldNameSpace, const std::string& fieldName, const std::string& value);
    // Array items; indexes start at 1.
    bool getArrayItem(const std::string& nameSpace, const std::string& arrayName, int index, std::string* value) const;
    void setArrayItem(const std::string& nameSpace, const std::string& arrayName, int index, const std::string& value);
    // Registers a namespace in the toolkit's copy that holds the object; the toolkit's
    // answer (false when the URI already had another prefix).
    bool registerNamespace(const std::string& nameSpace, const std::string& prefix) const;
    // The packet in compact form without a packet wrapper; `out` stays as it was on failure.
    void serialize(std::string* out) const;
    // The same into a new arena buffer; `out` stays as it was on failure.
    void serialize(StereoBuffer& out) const;

    // Lookups in the packet a property is not usually kept in (see
    // XmpMetaOperator::pairWith).
    //
    // False only when the packet cannot hold the property `propName` (a simple name, or
    // the first step of a path) of `nameSpace`: it is neither parsed nor changed yet,
    // and its text lacks the property's name (names hold no references) or the
    // namespace's URI, which a packet declares for every namespace it uses. A
    // declaration may write its URI with references the toolkit resolves (decimal ones,
    // hexadecimal ones of three digits or more, named entities): a packet with such a
    // declaration may hold any namespace. (A hexadecimal reference of one or two digits
    // is read as a space, see XmpTextMend, and names no namespace we look for.) Such a
    // lookup thus parses a packet only when it may hold the property.
    bool mayHold(const std::string& nameSpace, const std::string& propName) const;
    // Whether a property (or a struct field, by its path) is there.
    bool hasProperty(const std::string& nameSpace, const std::string& propName) const;
    // Removes a property; true when it was there.
    bool removeProperty(const std::string& nameSpace, const std::string& propName);
    // Removes a struct field, and the struct once it has no field left; true when the
    // field was there.
    bool removeStructField(const std::string& structNameSpace, const std::string& structName,
                           const std::string& fieldNameSpace, const std::string& fieldName);

    // True once a set or a removal has been made: the packet the object was made from no
    // longer holds what the object does.
    bool modified() const { return mModified; }
    // Why the packet the object was made from could not be read (refused by the bounded
    // scan or by the toolkit); empty when it was read, is not parsed yet, or holds no
    // element (see XmpToolkit::parse). A modified object made from an unread packet
    // holds nothing of it.
    const std::string& unreadReason() const { return mUnread; }
    // The packet the object was made from.
    const StereoBuffer& packet() const { return mPacket; }

private:
    // Parses the packet on first use; false (after `nullMessage`) when the toolkit
    // cannot be used.
    bool ready(const char* nullMessage) const;

    StereoBuffer mPacket;
    bool mParse = false;  // whether there is a packet to parse (even an empty one)
    const char* mTraceName;
    const char* mLogName;
    bool mUsable = false;  // the toolkit was initialised
    mutable bool mParsed = false;
    mutable XmpToolkit::Meta meta;  // made on first use
    bool mModified = false;
    mutable std::string mUnread;
    // Namespaces mayHold() looked for in the packet's text, and whether they are there.
    mutable std::vector<std::pair<std::string, bool>> mNameSpacesSeen;
    // Whether a declaration of the packet writes its URI with a reference: -1 until
    // mayHold() first looks.
    mutable int mEscapedDeclaration = -1;
};

}  // namespace stereo
