#!/bin/sh
# The dynamic symbols of the camera library: every class and member of its two interfaces,
# and nothing the library keeps inside (the table machinery, the shared members it carries
# as its own copy, its call templates).
#   exports.sh <library> <golden directory>
set -u
lib=$1
golden=$2
symbols=$(mktemp)
trap 'rm -f "$symbols"' EXIT
nm -D -C --defined-only "$lib" >"$symbols" || exit 1
failed=0
ns="vendor::corvexa::hardware::camera::callbackclient::V1_0"

has() {
    grep -qF -- "$1" "$symbols" || { echo "missing: $1"; failed=1; }
}
lacks() {
    grep -qF -- "$1" "$symbols" && { echo "exported, but internal: $1"; failed=1; }
}

# The method names of an interface's golden list (second field of each method line).
methods() {
    grep -v '^#' "$golden/I$1.txt" | grep . | cut -d' ' -f2
}

base="interfaceChain( debug( interfaceDescriptor( getHashChain( setHALInstrumentation( linkToDeath( ping( getDebugInfo( notifySyspropsChanged( unlinkToDeath("
check() {
    stem=$1
    set -- $(methods "$stem")
    [ $# -gt 0 ] || { echo "no methods in $golden/I$stem.txt"; failed=1; }
    i="$ns::I$stem"
    bp="$ns::BpHw$stem"
    bn="$ns::BnHw$stem"
    bs="$ns::Bs$stem"
    # Interface class: identity, defaults, both casts and service access; toString.
    for m in "descriptor" "isRemote() const" "castFrom(android::sp<android::hidl::base::V1_0::IBase> const&, bool)" \
             "castFrom(android::sp<$i> const&, bool)" getService tryGetService registerAsService \
             registerForNotifications $base; do
        has "$i::$m"
    done
    has "$ns::toString[abi:cxx11](android::sp<$i> const&)"
    # Proxy: constructor, destructor, isRemote, the base-interface methods, the methods and
    # their marshallers.
    for m in "BpHw$stem(android::sp<android::hardware::IBinder> const&)" "~BpHw$stem()" "isRemote() const" $base; do
        has "$bp::$m"
    done
    for m in "$@"; do
        has "$bp::$m("
        has "$bp::_hidl_$m(android::hardware::IInterface*, android::hardware::details::HidlInstrumentor*"
    done
    # Stub: constructor, destructor, onTransact, ping, getDebugInfo and the unmarshallers.
    for m in "BnHw$stem(" "~BnHw$stem(" "onTransact(" "ping(" "getDebugInfo("; do
        has "$bn::$m"
    done
    for m in "$@"; do
        has "$bn::_hidl_$m(android::hidl::base::V1_0::BnHwBase*, android::hardware::Parcel const&, android::hardware::Parcel*"
    done
    # Passthrough wrapper: constructor, destructor, addOnewayTask, the base-interface
    # methods and the methods.
    for m in "Bs$stem(android::sp<$i>)" "~Bs$stem()" "addOnewayTask(std::function<void ()>)" $base; do
        has "$bs::$m"
    done
    for m in "$@"; do
        has "$bs::$m("
    done
    for c in "I$stem" "BpHw$stem" "BnHw$stem" "Bs$stem"; do
        has "vtable for $ns::$c"
    done
}
check CvxBufferCallback
check CvxCallbackClient
# What stays inside.
lacks "hx::"
lacks "vendor::corvexa::hardware::radio::"
lacks "$ns::glue::"
[ $failed -eq 0 ] && echo "exports: ok"
exit $failed
