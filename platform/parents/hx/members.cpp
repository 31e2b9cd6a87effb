// The one body of each member that the interface libraries share (members.h, wrapper.h,
// unit.h), compiled into each library as its own hidden copy.
#include <hx/members.h>
#include <hx/unit.h>
#include <hx/wrapper.h>

namespace hx::members {

using ::android::hardware::Void;

// --- passthrough wrappers

Return<void> PassthroughMembers::addOnewayTask(::android::hardware::details::TaskRunner& queue,
                                               const std::function<void()>& task) {
    if (!queue.push(task)) {
        return Status::fromExceptionCode(Status::EX_TRANSACTION_FAILED,
                                         "Passthrough oneway function queue exceeds maximum size.");
    }
    return Void();
}

Return<void> PassthroughMembers::setHALInstrumentation(::android::hardware::details::HidlInstrumentor* self) {
    self->configureInstrumentation(true);
    return Void();
}

Status nullImplementation() { return Status::fromExceptionCode(Status::EX_NULL_POINTER); }

Status cannotWrap() {
    return Status::fromExceptionCode(Status::EX_TRANSACTION_FAILED, "Cannot wrap passthrough interface.");
}

void NotifySyspropsChangedTask::operator()() const {
    impl->notifySyspropsChanged();
    ::android::hardware::details::hidlTraceEnd();
}

// --- units

void unregisterFactories(const char* descriptor) {
    ::android::hardware::details::gBnConstructorMap.erase(descriptor);
    ::android::hardware::details::gBsConstructorMap.erase(descriptor);
}

}  // namespace hx::members
