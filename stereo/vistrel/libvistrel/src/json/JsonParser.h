// Typed lookups in a JSON document of at most two levels: a property at the top level
// or inside a top-level object, and arrays at the top level. Every failure is logged and
// answered with a default (-1, -1.0, false, an empty string or null).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "StereoBuffer.h"

namespace stereo {

class JsonParser {
public:
    using Int2DArray = std::vector<std::vector<int>>;

    // Parses exactly `json.size` bytes (a leading UTF-8 byte-order mark is skipped); an
    // empty buffer or a parse error leaves the document empty.
    explicit JsonParser(const StereoBuffer& json);
    virtual ~JsonParser() = default;
    JsonParser(const JsonParser&) = delete;
    JsonParser& operator=(const JsonParser&) = delete;

    // A null `objName` means the top level; `subObjName` names a member of that object.
    // A value stored as a 32-bit integer, else -1.
    int getValueIntFromObject(const char* objName, const char* subObjName, const char* propertyName);
    // A value stored as a floating-point number (with fraction or exponent), else -1.0.
    double getValueDoubleFromObject(const char* objName, const char* subObjName, const char* propertyName);
    std::string getValueStringFromObject(const char* objName, const char* subObjName, const char* propertyName);
    bool getValueBoolFromObject(const char* objName, const char* subObjName, const char* propertyName);
    // One list per element of the array property: the element's integers (0 for items
    // that are not integers), or an empty list for an element that is not an array.
    // Null when there is no such non-empty array.
    std::unique_ptr<Int2DArray> getInt2DArrayFromObject(const char* objName, const char* propertyName);
    // Number of elements of a top-level array, else -1.
    int getArrayLength(const char* arrayName);
    // The integer `propertyName` of element `index` of a top-level array, else -1.
    int getObjectPropertyValueFromArray(const char* arrayName, int index, const char* propertyName);

private:
    using Value = rapidjson::Value;
    // The value the lookups search in; null (after the log line) when it is missing.
    const Value* getSearchNode(const char* objName, const char* subObjName);
    // The property inside the search node, with the lookup's messages; null on failure.
    const Value* findProperty(const char* lookup, const char* objName, const char* subObjName,
                              const char* propertyName);
    // The property when its type passes `isType`; null (after the type message) otherwise.
    const Value* typedProperty(const char* lookup, const char* typeName, bool (Value::*isType)() const,
                               const char* objName, const char* subObjName, const char* propertyName);
    // The top-level array `arrayName`; null (after the lookup's message) otherwise.
    const Value* findArray(const char* lookup, const char* arrayName);

    const int mDefaultIntValue = -1;
    const double mDefaultDoubleValue = -1.0;
    rapidjson::Document mDocument;
};

}  // namespace stereo
