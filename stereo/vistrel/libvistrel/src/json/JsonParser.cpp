// Wraps one rapidjson document, parsed once in the constructor, and answers typed lookups on it.
// Scalar getters go through typedProperty, which calls findProperty; findProperty checks that the
// document is an object, then asks getSearchNode for the top level, a top-level object or a member
// of one. The array getters go through findArray instead. Each stage logs its own failure and
// returns null, and the public getter turns null into its default, so one failing call often logs
// two lines.
#define LOG_TAG "Vistrel/JsonParser"

#include "json/JsonParser.h"

#include <log/log.h>
#include <rapidjson/encodedstream.h>
#include <rapidjson/memorystream.h>

namespace stereo {

namespace {

// True for a null pointer or an empty string; such a property or array name is refused before any
// lookup.
bool isBlank(const char* name) { return name == nullptr || *name == '\0'; }
// Keeps a null name out of the %s of a log line.
const char* printable(const char* name) { return name == nullptr ? "(null)" : name; }

}  // namespace

JsonParser::JsonParser(const StereoBuffer& json) {
    // The document then stays null, and every getter's IsObject check turns that into a default.
    if (json.isEmpty()) {
        ALOGE("json buffer is null");
        return;
    }
    // Exactly `size` bytes, no terminating NUL needed. The iterative parser keeps its
    // state on the heap, so deep nesting cannot exhaust the thread's stack.
    rapidjson::MemoryStream bytes(reinterpret_cast<const char*>(json.data), json.size);
    rapidjson::EncodedInputStream<rapidjson::UTF8<>, rapidjson::MemoryStream> text(bytes);
    mDocument.ParseStream<rapidjson::kParseIterativeFlag, rapidjson::UTF8<>>(text);
}

const rapidjson::Value* JsonParser::getSearchNode(const char* objName, const char* subObjName) {
    // Callers have already checked that mDocument is an object, as FindMember requires. With no
    // objName the document itself is searched and subObjName is not looked at.
    if (objName == nullptr) return &mDocument;
    const auto object = mDocument.FindMember(objName);
    if (object == mDocument.MemberEnd()) {
        ALOGE("<getSearchNode> The member not found, object name = %s", objName);
        return nullptr;
    }
    if (!object->value.IsObject()) {
        ALOGE("<getSearchNode> the value not object, object name = %s", objName);
        return nullptr;
    }
    // Without a subObjName, objName's object is searched. Otherwise the member's value is returned
    // whatever its type, and findProperty deals with one that is not an object.
    if (subObjName == nullptr) return &object->value;
    // A linear scan comparing each name as a string; with duplicate names the first one wins.
    for (auto it = object->value.MemberBegin(); it != object->value.MemberEnd(); ++it)
        if (it->name == subObjName) return &it->value;
    ALOGE("<getSearchNode> The member not found, sub object name = %s", subObjName);
    return nullptr;
}

const rapidjson::Value* JsonParser::findProperty(const char* lookup, const char* objName, const char* subObjName,
                                                 const char* propertyName) {
    if (isBlank(propertyName) || !mDocument.IsObject()) {
        ALOGE("<%s> error!!", lookup);
        return nullptr;
    }
    const Value* node = getSearchNode(objName, subObjName);
    // A missing node has then been logged both in getSearchNode and here.
    if (node == nullptr) {
        ALOGE("<%s> can not find search node", lookup);
        return nullptr;
    }
    // A sub-object that is not an object has no members.
    const Value* property = nullptr;
    if (node->IsObject()) {
        const auto it = node->FindMember(propertyName);
        if (it != node->MemberEnd()) property = &it->value;
    }
    if (property == nullptr) ALOGE("<%s> The member not found, property name = %s", lookup, propertyName);
    return property;
}

const rapidjson::Value* JsonParser::typedProperty(const char* lookup, const char* typeName,
                                                  bool (Value::*isType)() const, const char* objName,
                                                  const char* subObjName, const char* propertyName) {
    const Value* value = findProperty(lookup, objName, subObjName, propertyName);
    // A null from findProperty is passed on without a second message. isType is a member test such
    // as &Value::IsInt, so a stored 3000000000 fails IsInt and the caller answers -1.
    if (value == nullptr || (value->*isType)()) return value;
    ALOGE("<%s> the value not %s, property = %s", lookup, typeName, propertyName);
    return nullptr;
}

int JsonParser::getValueIntFromObject(const char* objName, const char* subObjName, const char* propertyName) {
    // Repeats findProperty's check only to log the IsObject flag and the property name;
    // findProperty then checks again.
    if (isBlank(propertyName) || !mDocument.IsObject()) {
        ALOGE("<getValueIntFromObject> error!!");
        ALOGE("mDocument.IsObject(): %d, propertyName: %s", mDocument.IsObject() ? 1 : 0, printable(propertyName));
        return mDefaultIntValue;
    }
    const Value* value =
        typedProperty("getValueIntFromObject", "int", &Value::IsInt, objName, subObjName, propertyName);
    return value == nullptr ? mDefaultIntValue : value->GetInt();
}

double JsonParser::getValueDoubleFromObject(const char* objName, const char* subObjName, const char* propertyName) {
    const Value* value =
        typedProperty("getValueDoubleFromObject", "double", &Value::IsDouble, objName, subObjName, propertyName);
    // IsDouble holds only for numbers parsed as floating point, so a stored 2 answers -1.0 while
    // 2.0 answers 2.0.
    return value == nullptr ? mDefaultDoubleValue : value->GetDouble();
}

std::string JsonParser::getValueStringFromObject(const char* objName, const char* subObjName,
                                                 const char* propertyName) {
    const Value* value =
        typedProperty("getValueStringFromObject", "string", &Value::IsString, objName, subObjName, propertyName);
    // The length is passed, so a string holding a NUL byte keeps its full length.
    return value == nullptr ? std::string() : std::string(value->GetString(), value->GetStringLength());
}

// The message of a value that is not a boolean says "string".
bool JsonParser::getValueBoolFromObject(const char* objName, const char* subObjName, const char* propertyName) {
    const Value* value =
        typedProperty("getValueBoolFromObject", "string", &Value::IsBool, objName, subObjName, propertyName);
    // A missing value, a non-boolean one and a stored false all answer false.
    return value != nullptr && value->GetBool();
}

std::unique_ptr<JsonParser::Int2DArray> JsonParser::getInt2DArrayFromObject(const char* objName,
                                                                            const char* propertyName) {
    // With no sub-object the property is looked up in objName's object, or at the top level when
    // objName is null.
    const Value* value = findProperty("getInt2DArrayFromObject", objName, nullptr, propertyName);
    if (value == nullptr) return nullptr;
    if (!value->IsArray()) {
        ALOGE("<getValueBoolFromObject> the value not array, property = %s", propertyName);
        return nullptr;
    }
    if (value->Empty()) {
        ALOGE("<getValueBoolFromObject> the array is empty");
        return nullptr;
    }
    std::unique_ptr<Int2DArray> result(new Int2DArray);
    result->reserve(value->Size());
    for (const Value& element : value->GetArray()) {
        // The row is added before the element's type is checked, so rows stay in step with
        // elements: [[1,2],"x",[3,"a"]] gives {1,2}, {}, {3,0}.
        result->emplace_back();
        if (!element.IsArray()) continue;
        std::vector<int>& row = result->back();
        row.reserve(element.Size());
        for (const Value& item : element.GetArray()) row.push_back(item.IsInt() ? item.GetInt() : 0);
    }
    return result;
}

const rapidjson::Value* JsonParser::findArray(const char* lookup, const char* arrayName) {
    // Only the members of a top-level object document are searched.
    if (isBlank(arrayName) || !mDocument.IsObject()) {
        ALOGE("<%s> error!!", lookup);
        return nullptr;
    }
    const auto it = mDocument.FindMember(arrayName);
    if (it == mDocument.MemberEnd()) {
        ALOGE("<%s> The member not found, array name = %s", lookup, arrayName);
        return nullptr;
    }
    if (!it->value.IsArray()) {
        ALOGE("<%s> the value not array, array name = %s", lookup, arrayName);
        return nullptr;
    }
    return &it->value;
}

int JsonParser::getArrayLength(const char* arrayName) {
    const Value* array = findArray("getArrayLength", arrayName);
    return array == nullptr ? mDefaultIntValue : static_cast<int>(array->Size());
}

int JsonParser::getObjectPropertyValueFromArray(const char* arrayName, int index, const char* propertyName) {
    if (isBlank(propertyName)) {
        ALOGE("<getObjectPropertyValueFromArray> error!!");
        return mDefaultIntValue;
    }
    const Value* array = findArray("getObjectPropertyValueFromArray", arrayName);
    if (array == nullptr) return mDefaultIntValue;
    // The negative test comes first, so the unsigned cast never turns -1 into a huge index that
    // could pass.
    if (index < 0 || static_cast<rapidjson::SizeType>(index) >= array->Size()) {
        ALOGE("<getObjectPropertyValueFromArray> index out of range, index = %d, array size = %u", index,
              array->Size());
        return mDefaultIntValue;
    }
    const Value& element = (*array)[static_cast<rapidjson::SizeType>(index)];
    // An element that is not an object has no members.
    const Value* value = nullptr;
    if (element.IsObject()) {
        const auto it = element.FindMember(propertyName);
        if (it != element.MemberEnd()) value = &it->value;
    }
    if (value == nullptr) {
        ALOGE("<getObjectPropertyValueFromArray> The member not found, property name = %s", propertyName);
        return mDefaultIntValue;
    }
    if (!value->IsInt()) {
        ALOGE("<getObjectPropertyValueFromArray> the value not int, property name = %s", propertyName);
        return mDefaultIntValue;
    }
    // The caller cannot tell a stored -1 from a failure.
    return value->GetInt();
}

}  // namespace stereo
