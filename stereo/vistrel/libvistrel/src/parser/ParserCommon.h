// What every record parser shares: its operators and their collections, the item lists
// it owns, the read / write / serialize sequences, the copy rules between items and
// record fields, and the debug dump of a record.
//
// A parser describes its record by tables of bindings (namespace, prefix, property or
// payload name, record field); the item lists are made from the tables, and the copy
// rules match items to fields by name and prefix:
//  - reading a simple item uses only a non-empty text: integers are parsed with
//    NumberText::parseInt, doubles with parseDouble, floats with parseFloat, booleans as
//    a non-zero integer, strings as they are. An absent property leaves the field alone.
//  - writing formats integers and booleans ("1"/"0") as decimal and floating-point
//    numbers with 6 significant digits; an empty string gives an empty value, which the
//    operator does not store.
//  - buffers move as views (no bytes copied), and only when non-empty.
#pragma once

#include <cstdarg>
#include <initializer_list>
#include <string>
#include <variant>

#include "meta/IMetaOperator.h"
#include "meta/MetaItems.h"
#include "parser/IParser.h"
#include "util/Utils.h"

namespace stereo {

// A record field carried by a simple XMP property.
template <class Record>
struct SimpleBinding {
    const char* nameSpace;
    const char* prefix;
    const char* name;
    std::variant<int32_t Record::*, double Record::*, float Record::*, bool Record::*, std::string Record::*> field;
};

// A buffer field carried by a base64 XMP property or a customized payload (whose
// namespace and prefix are empty).
template <class Record>
struct BufferBinding {
    const char* nameSpace;
    const char* prefix;
    const char* name;
    StereoBuffer Record::*field;
};

// One buffer of a record's debug dump: written as <Class>_<field>_<direction>.raw.
struct DumpedBuffer {
    const char* field;
    const StereoBuffer& buffer;
};

class ParserCommon : public IParser {
public:
    static constexpr int CREATED_FROM_BUFFER = 0;
    static constexpr int CREATED_FROM_OPERATOR = 1;

    ~ParserCommon() override;
    ParserCommon(const ParserCommon&) = delete;
    ParserCommon& operator=(const ParserCommon&) = delete;

    // Each operator present reads its items (even without a record); then the record
    // takes the values and the "read" dump is written.
    void read() override;
    // Without a record nothing is written. Otherwise the "write" dump (the record as
    // handed in), the record's values into the items, then each operator stores them.
    void write() override;
    // The packets of the XMP operators and the customized operator's map.
    SerializedInfo* serialize() override;

    // The packet an XMP operator serializes (the "XMP" entry of its map, which is freed
    // here). False when the entry is missing.
    static bool takeXmpPacket(IMetaOperator& xmpOperator, StereoBuffer& packet);

protected:
    enum Slot : int { STANDARD = 0, EXTENDED = 1, CUSTOMIZED = 2, SLOT_COUNT = 3 };

    // `tag` is the log tag, `recordName` names the record pointer in messages.
    ParserCommon(const char* tag, const char* recordName, int createType);

    // Hands the operator of a slot its collection (a null operator is skipped later).
    // Operators are owned when the parser was created from buffers. Two XMP operators of
    // the standard and the extended slot are paired (XmpMetaOperator::pairWith).
    void setOperator(Slot slot, IMetaOperator* metaOperator);
    IMetaOperator* metaOperator(Slot slot) const { return mOperators[slot]; }
    DataCollections& collection(Slot slot) { return mCollections[slot]; }

    virtual bool hasRecord() const = 0;
    // Copies item values into the record, in the order simple, buffer, struct, customized.
    virtual void readRecord() = 0;
    // Copies record fields into the items, in the same order.
    virtual void writeRecord() = 0;
    virtual void dumpValuesAndBuffers(const std::string& direction) = 0;
    // False for a parser that keeps none of its own properties in the extended packet:
    // write() then leaves its extended operator alone, and serialize() hands the packet
    // back only when a stale copy of a property it stored was removed from it.
    virtual bool writesExtendedXmp() const { return true; }

    // Logs at warning priority under the parser's tag.
    void warn(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    // False, after `message`, when the list is missing or empty.
    template <class List>
    bool listReady(const List* list, const char* message) const {
        if (list != nullptr && !list->empty()) return true;
        warn("%s", message);
        return false;
    }

    // New item lists from binding tables, each reserved to its exact size.
    template <class Record, size_t N>
    static SimpleItemList* makeSimpleItems(int32_t dest, const SimpleBinding<Record> (&table)[N]) {
        SimpleItemList* list = new SimpleItemList;
        list->reserve(N);
        for (const auto& b : table) list->push_back(newSimpleItem(dest, b.nameSpace, b.prefix, b.name));
        return list;
    }
    template <class Record, size_t N>
    static BufferItemList* makeBufferItems(int32_t dest, const BufferBinding<Record> (&table)[N]) {
        BufferItemList* list = new BufferItemList;
        list->reserve(N);
        for (const auto& b : table) list->push_back(newBufferItem(dest, b.nameSpace, b.prefix, b.name));
        return list;
    }
    static SimpleItem* newSimpleItem(int32_t dest, const char* nameSpace, const char* prefix, const char* name);
    static BufferItem* newBufferItem(int32_t dest, const char* nameSpace, const char* prefix, const char* name);

    // The copy rules of simple items.
    template <class Record, size_t N>
    static void readSimpleItems(const SimpleItemList& items, const SimpleBinding<Record> (&table)[N], Record& record) {
        for (const SimpleItem* item : items) {
            if (item == nullptr || item->value.empty()) continue;
            if (const SimpleBinding<Record>* b = find(table, item->nameSpaceItem.nameSpacePrefix, item->name))
                std::visit([&](auto field) { fromText(item->value, record.*field); }, b->field);
        }
    }
    template <class Record, size_t N>
    static void writeSimpleItems(SimpleItemList& items, const SimpleBinding<Record> (&table)[N], const Record& record) {
        for (SimpleItem* item : items) {
            if (item == nullptr) continue;
            if (const SimpleBinding<Record>* b = find(table, item->nameSpaceItem.nameSpacePrefix, item->name))
                std::visit([&](auto field) { item->value = toText(record.*field); }, b->field);
        }
    }
    // The copy rules of buffer and customized items. With `onlyIntoEmpty` a field that
    // already holds a buffer keeps it.
    template <class Record, size_t N>
    static void readBufferItems(const BufferItemList& items, const BufferBinding<Record> (&table)[N], Record& record,
                                bool onlyIntoEmpty = false) {
        for (const BufferItem* item : items) {
            if (item == nullptr || item->value.isEmpty()) continue;
            const BufferBinding<Record>* b = find(table, item->nameSpaceItem.nameSpacePrefix, item->name);
            if (b != nullptr && !(onlyIntoEmpty && !(record.*(b->field)).isEmpty())) record.*(b->field) = item->value;
        }
    }
    template <class Record, size_t N>
    static void writeBufferItems(BufferItemList& items, const BufferBinding<Record> (&table)[N], const Record& record) {
        for (BufferItem* item : items) {
            if (item == nullptr) continue;
            const BufferBinding<Record>* b = find(table, item->nameSpaceItem.nameSpacePrefix, item->name);
            if (b != nullptr && !(record.*(b->field)).isEmpty()) item->value = record.*(b->field);
        }
    }

    // Writes the record's non-empty buffers and its text form into its dump folder,
    // when debug dumps are on.
    template <class Record>
    static void dumpRecord(const Record& record, const char* className, const std::string& direction,
                           std::initializer_list<DumpedBuffer> buffers) {
        if (!Utils::ENABLE_BUFFER_DUMP) return;
        dumpFiles(record.debugDir, className, direction, buffers, record.toString());
    }

    const int createType;
    SimpleItemList* pListOfSimpleValue = nullptr;
    BufferItemList* pListOfBufferItem = nullptr;
    StructItemList* pListOfStructItem = nullptr;
    BufferItemList* pListOfCustomDataItem = nullptr;

private:
    template <class Binding, size_t N>
    static const Binding* find(const Binding (&table)[N], const std::string& prefix, const std::string& name) {
        for (const Binding& b : table)
            if (name == b.name && prefix == b.prefix) return &b;
        return nullptr;
    }
    static void fromText(const std::string& text, int32_t& field);
    static void fromText(const std::string& text, double& field);
    static void fromText(const std::string& text, float& field);
    static void fromText(const std::string& text, bool& field);
    static void fromText(const std::string& text, std::string& field);
    static std::string toText(int32_t value);
    static std::string toText(double value);
    static std::string toText(float value);
    static std::string toText(bool value);
    static std::string toText(const std::string& value);
    static void dumpFiles(const std::string& debugDir, const char* className, const std::string& direction,
                          std::initializer_list<DumpedBuffer> buffers, const std::string& text);

    const char* mTag;
    const char* mRecordName;
    IMetaOperator* mOperators[SLOT_COUNT] = {};
    DataCollections mCollections[SLOT_COUNT];
};

}  // namespace stereo
