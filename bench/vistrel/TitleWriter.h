// A parser that sets one standard-XMP property, dc:title (its default language), through
// the library's XMP operator: the work a user's "change the title" asks of a photo whose
// packet holds a title, as the benchmark photos do.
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
    TitleWriter(const stereo::StereoBuffer& standardXmp, const std::string& title)
        : mOperator(stereo::MetaOperatorFactory::getOperatorInstance(stereo::MetaOperatorFactory::XMP_OPERATOR,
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
    void write() override { mOperator->write(); }
    stereo::SerializedInfo* serialize() override {
        auto* info = new stereo::SerializedInfo;
        stereo::ParserCommon::takeXmpPacket(*mOperator, info->standardXmpBuf);
        return info;
    }

private:
    std::unique_ptr<stereo::IMetaOperator> mOperator;
    stereo::SimpleItem mTitle;
    stereo::SimpleItemList mItems;
    stereo::DataCollections mCollections;
};

}  // namespace benchfixture
