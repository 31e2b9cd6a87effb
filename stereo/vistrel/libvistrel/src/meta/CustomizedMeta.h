// The map of customized (APP15) payloads of one photo, by 7-character type tag.
#pragma once

#include <string>

#include "pack/PackInfo.h"

namespace stereo {

class CustomizedMeta {
public:
    // Works on `customizedMap` when it holds at least one payload; otherwise on a new
    // empty map of its own, which it frees unless serialize() handed it out.
    explicit CustomizedMeta(CustomizedBufMap* customizedMap);
    virtual ~CustomizedMeta();
    CustomizedMeta(const CustomizedMeta&) = delete;
    CustomizedMeta& operator=(const CustomizedMeta&) = delete;

    // The payload stored under `name`; false (with a warning) when there is none.
    bool getPropertyBuffer(const std::string& name, StereoBuffer& out) const;
    // Stores `value` under `name`, replacing a payload already there.
    void setPropertyBuffer(const std::string& name, StereoBuffer& value);
    // The map; a map made here passes to the caller.
    CustomizedBufMap* serialize();

private:
    CustomizedBufMap* custData;
    bool mOwnsMap;
};

}  // namespace stereo
