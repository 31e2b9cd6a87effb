// A parser that sets one standard-XMP property, dc:title (its default language), through
// the library's XMP operator: the work a user's "change the title" asks of a photo. A
// photo without a title gets one, made as XMP's language alternative. Whether the title
// was set is read back after the write (titleSet()); where it was not, the parser hands
// back nothing, and the photo keeps its packet.
#pragma once

#include <memory>
#include <string>

#include "meta/MetaItems.h"
#include "meta/MetaOperatorFactory.h"
#include "parser/IParser.h"
#include "parser/ParserCommon.h"
#include "parser/SerializedInfo.h"

namespace benchfixture {

class TitleWriter : public stereo::IParser {
public:
    // `set`, when given, receives titleSet() after each write().
    TitleWriter(const stereo::StereoBuffer& standardXmp, const std::string& title, bool* set = nullptr)
        : mNoted(set),
          mOperator(stereo::MetaOperatorFactory::getOperatorInstance(stereo::MetaOperatorFactory::XMP_OPERATOR,
                                                                    standardXmp, nullptr)) {
        mTitle.dest = stereo::DEST_STANDARD_XMP;
        mTitle.nameSpaceItem = {stereo::DEST_STANDARD_XMP, "http://purl.org/dc/elements/1.1/", "dc"};
        // The photo's title is an alternative of languages: its default item is set.
        mTitle.name = "title[?xml:lang='x-default']";
        mTitle.value = title;
        mItems.push_back(&mTitle);
        mCollections.dest = stereo::DEST_STANDARD_XMP;
        mCollections.simpleValues = &mItems;
        mOperator->setData(&mCollections);
    }
    void read() override { mOperator->read(); }
    void write() override {
        mOperator->write();
        const std::string title = mTitle.value;
        mTitle.value.clear();
        mOperator->read();
        mSet = !title.empty() && mTitle.value == title;
        mTitle.value = title;
        if (mNoted != nullptr) *mNoted = mSet;
    }
    // Whether write() set the title.
    bool titleSet() const { return mSet; }
    stereo::SerializedInfo* serialize() override {
        if (!mSet) return nullptr;
        auto* info = new stereo::SerializedInfo;
        stereo::ParserCommon::takeXmpPacket(*mOperator, info->standardXmpBuf);
        return info;
    }

private:
    bool* mNoted;
    std::unique_ptr<stereo::IMetaOperator> mOperator;
    stereo::SimpleItem mTitle;
    stereo::SimpleItemList mItems;
    stereo::DataCollections mCollections;
    bool mSet = false;
};

}  // namespace benchfixture
