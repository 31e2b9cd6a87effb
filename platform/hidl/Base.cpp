// android.hidl.base@1.0 (IBase, its proxy and stub base) and the identity of the
// android.hidl.manager@1.0 interfaces.
#include <android/hidl/base/1.0/BnHwBase.h>
#include <android/hidl/base/1.0/BpHwBase.h>
#include <android/hidl/base/1.0/IBase.h>
#include <android/hidl/manager/1.0/IServiceManager.h>
#include <hidl/HidlTrace.h>
#include <hidl/HidlTransportSupport.h>
#include <hidl/Static.h>

#include <utils/misc.h>

namespace android {

namespace hardware::details {

// Yields "null" for a null object, otherwise the descriptor in brackets followed by "@remote" or
// "@local" as isRemote reports.
std::string describeInterface(const char* descriptor, const ::android::hidl::base::V1_0::IBase* object) {
    if (object == nullptr) return "null";
    return std::string("[class or subclass of ") + descriptor + "]" + (object->isRemote() ? "@remote" : "@local");
}

}  // namespace hardware::details

using hardware::hidl_array;
using hardware::hidl_handle;
using hardware::hidl_string;
using hardware::hidl_vec;
using hardware::IBinder;
using hardware::IInterface;
using hardware::Parcel;
using hardware::Return;
using hardware::Status;
using hardware::TransactCallback;
using hardware::Void;
using hardware::details::HidlInstrumentor;
using hardware::details::hidlTraceBegin;
using hardware::details::hidlTraceEnd;

namespace hidl {
namespace base {
namespace V1_0 {

const char* IBase::descriptor = "android.hidl.base@1.0::IBase";
// Published digest of android.hidl.base@1.0::IBase.
const uint8_t IBase::kHash[32] = {236, 127, 215, 158, 208, 45,  250, 133, 188, 73, 148,
                                  38,  173, 174, 62,  190, 35,  239, 5,   36,  243, 205,
                                  105, 87,  19,  147, 36,  184, 59,  24,  202, 76};

namespace {

const char kNullCallback[] = "Null synchronous callback passed.";

// Callers handed an empty callback return this EX_ILLEGAL_ARGUMENT status instead of calling it.
Status nullCallback() { return Status::fromExceptionCode(Status::EX_ILLEGAL_ARGUMENT, kNullCallback); }

// Copies each 32-byte digest into one element, keeping argument order: {Hash, IBase::kHash} yields
// two elements, the derived interface's first. Every pointer must address at least 32 bytes.
hidl_vec<hidl_array<uint8_t, 32>> hashes(std::initializer_list<const uint8_t*> digests) {
    hidl_vec<hidl_array<uint8_t, 32>> out(digests.size());
    size_t i = 0;
    for (const uint8_t* d : digests) out[i++] = hidl_array<uint8_t, 32>(*reinterpret_cast<const uint8_t(*)[32]>(d));
    return out;
}

// --- the parcel forms of the base methods' values

status_t writeString(Parcel* p, const hidl_string& s) {
    size_t h;
    // The hidl_string struct goes in as a flat buffer with handle h; its character data follows as
    // an embedded child at offset 0 of that buffer.
    status_t st = p->writeBuffer(&s, sizeof s, &h);
    return st == OK ? hardware::writeEmbeddedToParcel(s, p, h, 0) : st;
}

status_t readString(const Parcel& p, const hidl_string** out) {
    size_t h;
    // readBuffer sets *out to the flat struct in the parcel; the embedded read then resolves its
    // character data through handle h.
    status_t st = p.readBuffer(sizeof(hidl_string), &h, reinterpret_cast<const void**>(out));
    return st == OK ? hardware::readEmbeddedFromParcel(**out, p, h, 0) : st;
}

status_t writeStringVec(Parcel* p, const hidl_vec<hidl_string>& v) {
    size_t h, child;
    status_t st = p->writeBuffer(&v, sizeof v, &h);
    // Three levels: the vector struct, its element array as a child buffer, then each element's
    // characters at offset i * sizeof(hidl_string) inside that child; the first error ends the
    // loop and is returned.
    if (st == OK) st = hardware::writeEmbeddedToParcel(v, p, h, 0, &child);
    for (size_t i = 0; st == OK && i < v.size(); ++i)
        st = hardware::writeEmbeddedToParcel(v[i], p, child, i * sizeof(hidl_string));
    return st;
}

status_t readStringVec(const Parcel& p, const hidl_vec<hidl_string>** out) {
    size_t h, child;
    status_t st = p.readBuffer(sizeof(hidl_vec<hidl_string>), &h, reinterpret_cast<const void**>(out));
    // Mirrors writeStringVec level by level; an element is read only while every earlier step
    // succeeded.
    if (st == OK) st = hardware::readEmbeddedFromParcel(**out, p, h, 0, &child);
    for (size_t i = 0; st == OK && i < (*out)->size(); ++i)
        st = hardware::readEmbeddedFromParcel((**out)[i], p, child, i * sizeof(hidl_string));
    return st;
}

typedef hidl_vec<hidl_array<uint8_t, 32>> HashVec;

status_t writeHashVec(Parcel* p, const HashVec& v) {
    size_t h, child;
    status_t st = p->writeBuffer(&v, sizeof v, &h);
    // The digests are fixed-size arrays with no pointers of their own, so the element array is the
    // only child buffer.
    return st == OK ? hardware::writeEmbeddedToParcel(v, p, h, 0, &child) : st;
}

status_t readHashVec(const Parcel& p, const HashVec** out) {
    size_t h, child;
    status_t st = p.readBuffer(sizeof(HashVec), &h, reinterpret_cast<const void**>(out));
    return st == OK ? hardware::readEmbeddedFromParcel(**out, p, h, 0, &child) : st;
}

status_t readDebugInfo(const Parcel& p, const DebugInfo** out) {
    size_t h;
    // Read as one flat buffer, matching writeDebugInfo, which writes no embedded children.
    return p.readBuffer(sizeof(DebugInfo), &h, reinterpret_cast<const void**>(out));
}

status_t writeDebugInfo(Parcel* p, const DebugInfo& info) {
    DebugInfo copy = {};  // no stray padding bytes on the wire
    copy.pid = info.pid;
    copy.ptr = info.ptr;
    copy.arch = info.arch;
    size_t h;
    return p->writeBuffer(&copy, sizeof copy, &h);
}

// One base-interface transaction from a proxy: token, arguments, the reserved code,
// then (two-way) the reply status and the results, which must be all the reply holds
// (else BAD_VALUE); `deliver` hands the results over once the reply is read whole.
Return<void> transactBase(IInterface* self, uint32_t code, const char* traceName, bool oneway,
                          const std::function<status_t(Parcel&)>& writeArgs,
                          const std::function<status_t(const Parcel&)>& readResults,
                          const std::function<void()>& deliver = nullptr) {
    // Begun before the token is written; every return below ends the section first.
    hidlTraceBegin(traceName);
    Parcel data, reply;
    // The token comes first; the stub checks it with enforceInterface and answers BAD_TYPE on a
    // mismatch.
    status_t st = data.writeInterfaceToken(IBase::descriptor);
    if (st == OK && writeArgs) st = writeArgs(data);
    if (st == OK) {
        sp<IBinder> binder = IInterface::asBinder(self);
        // A proxy without a binder gives UNKNOWN_ERROR and nothing is sent.
        st = binder != nullptr
                 ? binder->transact(code, data, &reply, oneway ? IBinder::FLAG_ONEWAY : 0)
                 : UNKNOWN_ERROR;
    }
    // One-way calls get no reply, so once sent they succeed.
    if (st == OK && !oneway) {
        Status s;
        st = hardware::readFromParcel(&s, reply);
        // A remote error status is returned as is; no results are read and deliver is not called.
        if (st == OK && !s.isOk()) {
            hidlTraceEnd();
            return s;
        }
        if (st == OK && readResults) st = readResults(reply);
        if (st == OK) st = reply.enforceNoDataAvail();
        // Running deliver last means a callback never sees results from a reply that later fails
        // validation.
        if (st == OK && deliver) deliver();
    }
    hidlTraceEnd();
    // Local and transport failures become a Status built from the status_t.
    if (st != OK) return Status::fromStatusT(st);
    return Void();
}

// A two-way base-interface call without arguments whose result goes to `cb`; an empty
// callback is refused before anything is sent.
template <typename T>
Return<void> transactForResult(IInterface* self, uint32_t code, const char* traceName,
                               status_t (*readResult)(const Parcel&, const T**),
                               const std::function<void(const T&)>& cb) {
    if (!cb) return nullCallback();
    // Set by readResult to point into the reply; cb runs inside transactBase while the reply still
    // exists.
    const T* result = nullptr;
    return transactBase(
        self, code, traceName, false, nullptr, [&](const Parcel& reply) { return readResult(reply, &result); },
        [&] { cb(*result); });
}

// One base-interface call on a stub whose implementation answers through a callback:
// the reply leaves from inside it. The request is the token alone (anything after it
// gives BAD_VALUE).
template <typename T>
status_t serveWithCallback(BnHwBase* self, const Parcel& data, Parcel* reply, const TransactCallback& cb,
                           const char* traceName,
                           Return<void> (IBase::*method)(std::function<void(const T&)>),
                           status_t (*writeResult)(Parcel*, const T&)) {
    // A wrong token gives BAD_TYPE and extra data BAD_VALUE, both before the implementation is
    // fetched or tracing begins.
    if (!data.enforceInterface(IBase::descriptor)) return BAD_TYPE;
    if (data.enforceNoDataAvail() != OK) return BAD_VALUE;
    sp<IBase> impl = self->getImpl();
    // A stub without an implementation answers UNKNOWN_ERROR without tracing.
    if (impl == nullptr) return UNKNOWN_ERROR;
    hidlTraceBegin(traceName);
    bool called = false;
    status_t st = OK;
    // Inside the lambda the ok status is written before the result, matching transactBase, which
    // reads the status before the results; cb then sends the reply while the implementation is
    // still running.
    Return<void> ret = (impl.get()->*method)([&](const T& result) {
        if (called) return;  // the reply is gone already
        called = true;
        hardware::writeToParcel(Status::ok(), reply);
        st = writeResult(reply, result);
        // Ended here, before cb sends, so the section covers the implementation and the encoding;
        // the branch below ends it only when the lambda never ran.
        hidlTraceEnd();
        if (st == OK && cb) cb(*reply);
    });
    if (!called) {
        hidlTraceEnd();
        // The implementation returned without calling back: its transaction error is passed on
        // when it carries one, otherwise UNKNOWN_ERROR.
        return ret.isOk() ? UNKNOWN_ERROR : ret.status().transactionError() != OK ? ret.status().transactionError() : UNKNOWN_ERROR;
    }
    return st;
}

// One base-interface call on a stub whose implementation returns at once, its token and
// arguments read already: `call` runs between the trace points; a two-way call (with a
// reply parcel) answers with its status.
template <typename Call>
status_t serveDirect(BnHwBase* self, Parcel* reply, const TransactCallback& cb, const char* traceName,
                     Call call) {
    sp<IBase> impl = self->getImpl();
    if (impl == nullptr) return UNKNOWN_ERROR;
    hidlTraceBegin(traceName);
    Return<void> ret = call(*impl);
    hidlTraceEnd();
    // A null reply marks a one-way call: the outcome is dropped and OK returned.
    if (reply == nullptr) return OK;
    // The reply carries the implementation's status alone, ok or its error, with no results.
    hardware::writeToParcel(ret.isOk() ? Status::ok() : ret.status(), reply);
    if (cb) cb(*reply);
    return OK;
}

}  // namespace

// --- IBase defaults

Return<void> IBase::interfaceChain(interfaceChain_cb _hidl_cb) {
    // The default chain lists only IBase's own descriptor.
    if (!_hidl_cb) return nullCallback();
    _hidl_cb(hidl_vec<hidl_string>{hidl_string(descriptor)});
    return Void();
}

// The default ignores the handle and options and writes nothing.
Return<void> IBase::debug(const hidl_handle&, const hidl_vec<hidl_string>&) { return Void(); }

Return<void> IBase::interfaceDescriptor(interfaceDescriptor_cb _hidl_cb) {
    if (!_hidl_cb) return nullCallback();
    _hidl_cb(hidl_string(descriptor));
    return Void();
}

Return<void> IBase::getHashChain(getHashChain_cb _hidl_cb) {
    if (!_hidl_cb) return nullCallback();
    _hidl_cb(hashes({kHash}));
    return Void();
}

Return<void> IBase::setHALInstrumentation() { return Void(); }

Return<bool> IBase::linkToDeath(const sp<hardware::hidl_death_recipient>& recipient, uint64_t) {
    // The default only reports whether a recipient was given; nothing is stored.
    return recipient != nullptr;
}

Return<void> IBase::ping() { return Void(); }

Return<void> IBase::getDebugInfo(getDebugInfo_cb _hidl_cb) {
    if (!_hidl_cb) return nullCallback();
    DebugInfo info = {};
    // The defaults describe no process: pid -1 and pointer 0, alongside the build's architecture.
    info.pid = -1;
    info.ptr = 0;
    info.arch = kBuildArchitecture;
    _hidl_cb(info);
    return Void();
}

Return<void> IBase::notifySyspropsChanged() {
    // The default passes the change on through report_sysprop_change.
    report_sysprop_change();
    return Void();
}

Return<bool> IBase::unlinkToDeath(const sp<hardware::hidl_death_recipient>& recipient) {
    return recipient != nullptr;
}

// Returns the parent unchanged; the flag is ignored.
Return<sp<IBase>> IBase::castFrom(const sp<IBase>& parent, bool) { return parent; }

// Always prints the base descriptor, framed as "class or subclass", whatever the object's own
// interface.
std::string toString(const sp<IBase>& o) { return hardware::details::describeInterface(IBase::descriptor, o.get()); }

// --- BpHwBase

BpHwBase::BpHwBase(const sp<IBinder>& _hidl_impl)
    : hardware::BpInterface<IBase>(_hidl_impl), HidlInstrumentor("android.hidl.base@1.0", "IBase") {}

// The static _hidl_ helpers take the interface explicitly; the member forms below pass this for
// both pointers, and the instrumentor argument goes unused.
Return<void> BpHwBase::_hidl_interfaceChain(IInterface* _hidl_this, HidlInstrumentor*, interfaceChain_cb _hidl_cb) {
    return transactForResult(_hidl_this, kCodeInterfaceChain, "HIDL::IBase::interfaceChain::client", readStringVec,
                             _hidl_cb);
}

Return<void> BpHwBase::_hidl_debug(IInterface* _hidl_this, HidlInstrumentor*, const hidl_handle& fd,
                                   const hidl_vec<hidl_string>& options) {
    // Two-way with no results: the handle is written without duplicating its descriptors, then the
    // options as a string vector.
    return transactBase(_hidl_this, kCodeDebug, "HIDL::IBase::debug::client", false,
                        [&](Parcel& data) {
                            status_t st = data.writeNativeHandleNoDup(fd.getNativeHandle());
                            return st == OK ? writeStringVec(&data, options) : st;
                        },
                        nullptr);
}

Return<void> BpHwBase::_hidl_interfaceDescriptor(IInterface* _hidl_this, HidlInstrumentor*,
                                                 interfaceDescriptor_cb _hidl_cb) {
    return transactForResult(_hidl_this, kCodeInterfaceDescriptor, "HIDL::IBase::interfaceDescriptor::client",
                             readString, _hidl_cb);
}

Return<void> BpHwBase::_hidl_getHashChain(IInterface* _hidl_this, HidlInstrumentor*, getHashChain_cb _hidl_cb) {
    return transactForResult(_hidl_this, kCodeGetHashChain, "HIDL::IBase::getHashChain::client", readHashVec,
                             _hidl_cb);
}

Return<void> BpHwBase::_hidl_setHALInstrumentation(IInterface* _hidl_this, HidlInstrumentor*) {
    // One-way, so the caller gets success once the transaction is sent.
    return transactBase(_hidl_this, kCodeSetHALInstrumentation, "HIDL::IBase::setHALInstrumentation::client", true,
                        nullptr, nullptr);
}

Return<void> BpHwBase::_hidl_ping(IInterface* _hidl_this, HidlInstrumentor*) {
    // Two-way with no arguments or results; success means the reply held an ok status and nothing
    // more.
    return transactBase(_hidl_this, kCodePing, "HIDL::IBase::ping::client", false, nullptr, nullptr);
}

Return<void> BpHwBase::_hidl_getDebugInfo(IInterface* _hidl_this, HidlInstrumentor*, getDebugInfo_cb _hidl_cb) {
    return transactForResult(_hidl_this, kCodeGetDebugInfo, "HIDL::IBase::getDebugInfo::client", readDebugInfo,
                             _hidl_cb);
}

Return<void> BpHwBase::_hidl_notifySyspropsChanged(IInterface* _hidl_this, HidlInstrumentor*) {
    return transactBase(_hidl_this, kCodeNotifySyspropsChanged, "HIDL::IBase::notifySyspropsChanged::client", true,
                        nullptr, nullptr);
}

Return<void> BpHwBase::interfaceChain(interfaceChain_cb _hidl_cb) { return _hidl_interfaceChain(this, this, _hidl_cb); }
Return<void> BpHwBase::debug(const hidl_handle& fd, const hidl_vec<hidl_string>& options) {
    return _hidl_debug(this, this, fd, options);
}
Return<void> BpHwBase::interfaceDescriptor(interfaceDescriptor_cb _hidl_cb) {
    return _hidl_interfaceDescriptor(this, this, _hidl_cb);
}
Return<void> BpHwBase::getHashChain(getHashChain_cb _hidl_cb) { return _hidl_getHashChain(this, this, _hidl_cb); }
Return<void> BpHwBase::setHALInstrumentation() { return _hidl_setHALInstrumentation(this, this); }
Return<bool> BpHwBase::linkToDeath(const sp<hardware::hidl_death_recipient>& recipient, uint64_t cookie) {
    // Link and unlink go through the proxy's recipient list, guarded by its mutex, with remote()
    // as the binder watched.
    return hardware::details::proxyLinkToDeath(this, remote(), deathRecipientsMutex, deathRecipients, recipient,
                                               cookie);
}
Return<void> BpHwBase::ping() { return _hidl_ping(this, this); }
Return<void> BpHwBase::getDebugInfo(getDebugInfo_cb _hidl_cb) { return _hidl_getDebugInfo(this, this, _hidl_cb); }
Return<void> BpHwBase::notifySyspropsChanged() { return _hidl_notifySyspropsChanged(this, this); }
Return<bool> BpHwBase::unlinkToDeath(const sp<hardware::hidl_death_recipient>& recipient) {
    return hardware::details::proxyUnlinkToDeath(remote(), deathRecipientsMutex, deathRecipients, recipient);
}

// --- BnHwBase

BnHwBase::BnHwBase(const sp<IBase>& _hidl_impl) : BnHwBase(_hidl_impl, "android.hidl.base@1.0", "IBase") {}

// The one-argument constructor delegates here with the base package and interface names for
// instrumentation.
BnHwBase::BnHwBase(const sp<IBase>& _hidl_impl, const std::string& HidlInstrumentor_package,
                   const std::string& HidlInstrumentor_interface)
    : HidlInstrumentor(HidlInstrumentor_package, HidlInstrumentor_interface), _hidl_mImpl(_hidl_impl) {}

BnHwBase::~BnHwBase() = default;

status_t BnHwBase::onTransact(uint32_t, const Parcel&, Parcel*, uint32_t, TransactCallback) {
    // The base stub handles no codes itself: every code answers UNKNOWN_TRANSACTION.
    return UNKNOWN_TRANSACTION;
}

status_t BnHwBase::_hidl_interfaceChain(BnHwBase* _hidl_this, const Parcel& _hidl_data, Parcel* _hidl_reply,
                                        TransactCallback _hidl_cb) {
    // The result leaves in the same three-level layout readStringVec expects on the proxy side.
    return serveWithCallback(_hidl_this, _hidl_data, _hidl_reply, _hidl_cb, "HIDL::IBase::interfaceChain::server",
                             &IBase::interfaceChain, writeStringVec);
}

status_t BnHwBase::_hidl_debug(BnHwBase* _hidl_this, const Parcel& _hidl_data, Parcel* _hidl_reply,
                               TransactCallback _hidl_cb) {
    if (!_hidl_data.enforceInterface(IBase::descriptor)) return BAD_TYPE;
    // Null when the caller sent no handle.
    const native_handle_t* fd = nullptr;
    const hidl_vec<hidl_string>* options = nullptr;
    // Read in the order the proxy writes them, handle then options, and the request must end
    // there.
    status_t st = _hidl_data.readNullableNativeHandleNoDup(&fd);
    if (st == OK) st = readStringVec(_hidl_data, &options);
    if (st == OK) st = _hidl_data.enforceNoDataAvail();
    if (st != OK) return st;
    // fd and options point into the request parcel and are used only during this synchronous call.
    return serveDirect(_hidl_this, _hidl_reply, _hidl_cb, "HIDL::IBase::debug::server",
                       [&](IBase& impl) { return impl.debug(hidl_handle(fd), *options); });
}

status_t BnHwBase::_hidl_interfaceDescriptor(BnHwBase* _hidl_this, const Parcel& _hidl_data, Parcel* _hidl_reply,
                                             TransactCallback _hidl_cb) {
    return serveWithCallback(_hidl_this, _hidl_data, _hidl_reply, _hidl_cb,
                             "HIDL::IBase::interfaceDescriptor::server", &IBase::interfaceDescriptor, writeString);
}

status_t BnHwBase::_hidl_getHashChain(BnHwBase* _hidl_this, const Parcel& _hidl_data, Parcel* _hidl_reply,
                                      TransactCallback _hidl_cb) {
    // The digests leave in the chain's order, the implementation's own first.
    return serveWithCallback(_hidl_this, _hidl_data, _hidl_reply, _hidl_cb, "HIDL::IBase::getHashChain::server",
                             &IBase::getHashChain, writeHashVec);
}

status_t BnHwBase::_hidl_ping(BnHwBase* _hidl_this, const Parcel& _hidl_data, Parcel* _hidl_reply,
                              TransactCallback _hidl_cb) {
    if (!_hidl_data.enforceInterface(IBase::descriptor)) return BAD_TYPE;
    if (_hidl_data.enforceNoDataAvail() != OK) return BAD_VALUE;
    // Ping's reply is the implementation's status alone.
    return serveDirect(_hidl_this, _hidl_reply, _hidl_cb, "HIDL::IBase::ping::server",
                       [](IBase& impl) { return impl.ping(); });
}

status_t BnHwBase::_hidl_getDebugInfo(BnHwBase* _hidl_this, const Parcel& _hidl_data, Parcel* _hidl_reply,
                                      TransactCallback _hidl_cb) {
    return serveWithCallback(_hidl_this, _hidl_data, _hidl_reply, _hidl_cb, "HIDL::IBase::getDebugInfo::server",
                             &IBase::getDebugInfo, writeDebugInfo);
}

status_t BnHwBase::_hidl_notifySyspropsChanged(BnHwBase* _hidl_this, const Parcel& _hidl_data, Parcel*,
                                               TransactCallback) {
    if (!_hidl_data.enforceInterface(IBase::descriptor)) return BAD_TYPE;
    if (_hidl_data.enforceNoDataAvail() != OK) return BAD_VALUE;
    // One-way: no reply.
    return serveDirect(_hidl_this, nullptr, nullptr, "HIDL::IBase::notifySyspropsChanged::server",
                       [](IBase& impl) { return impl.notifySyspropsChanged(); });
}

}  // namespace V1_0
}  // namespace base

// --- android.hidl.manager@1.0 identities

namespace manager {
namespace V1_0 {

using ::android::hidl::base::V1_0::IBase;

const char* IServiceManager::descriptor = "android.hidl.manager@1.0::IServiceManager";
const char* IServiceNotification::descriptor = "android.hidl.manager@1.0::IServiceNotification";

namespace {
// Placeholders (SHA-256 of each descriptor) for the digests of these definitions.
const uint8_t kServiceManagerHash[32] = {59, 225, 166, 126, 217, 79, 81, 145, 181, 73, 19,
                                         145, 203, 125, 50, 72, 88, 20, 201, 139, 29, 3,
                                         68, 40, 236, 119, 220, 19, 131, 147, 81, 233};
const uint8_t kServiceNotificationHash[32] = {238, 40, 28, 35, 30, 197, 19, 5, 135, 139, 222,
                                              43, 148, 109, 200, 159, 114, 169, 195, 26, 63, 235,
                                              161, 189, 67, 113, 187, 79, 230, 240, 182, 110};
}  // namespace

// Defines three identity methods for a manager interface: the chain and the hash chain list the
// class first and IBase second, and an empty callback is refused with the base's null-callback
// status.
#define HX_MANAGER_IDENTITY(Class, Hash)                                                       \
    Return<void> Class::interfaceChain(interfaceChain_cb _hidl_cb) {                           \
        if (!_hidl_cb) return base::V1_0::nullCallback();                                     \
        _hidl_cb(hidl_vec<hidl_string>{hidl_string(descriptor), hidl_string(IBase::descriptor)}); \
        return Void();                                                                        \
    }                                                                                         \
    Return<void> Class::interfaceDescriptor(interfaceDescriptor_cb _hidl_cb) {                 \
        if (!_hidl_cb) return base::V1_0::nullCallback();                                     \
        _hidl_cb(hidl_string(descriptor));                                                    \
        return Void();                                                                        \
    }                                                                                         \
    Return<void> Class::getHashChain(getHashChain_cb _hidl_cb) {                               \
        if (!_hidl_cb) return base::V1_0::nullCallback();                                     \
        _hidl_cb(base::V1_0::hashes({Hash, IBase::kHash}));                                   \
        return Void();                                                                        \
    }

// Each manager interface reports its own descriptor and digest ahead of IBase's.
HX_MANAGER_IDENTITY(IServiceManager, kServiceManagerHash)
HX_MANAGER_IDENTITY(IServiceNotification, kServiceNotificationHash)
#undef HX_MANAGER_IDENTITY

}  // namespace V1_0
}  // namespace manager
}  // namespace hidl
}  // namespace android
