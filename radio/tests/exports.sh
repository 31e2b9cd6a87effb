#!/bin/sh
# The dynamic symbols of the radio library: every class and member the interfaces name,
# exported under every class name that has it, and nothing the library keeps inside.
#   exports.sh <library> <golden directory> <interface stem>...
set -u
lib=$1
golden=$2
shift 2
symbols=$(mktemp)
trap 'rm -f "$symbols"' EXIT
nm -D -C --defined-only "$lib" >"$symbols" || exit 1
failed=0
ns="vendor::corvexa::hardware::radio::V2_9"

# The method names of an interface's golden list (second field of each method line).
methods() {
    grep -v '^#' "$golden/I$1.txt" | grep . | cut -d' ' -f2
}

has() {
    grep -qF -- "$1" "$symbols" || { echo "missing: $1"; failed=1; }
}
lacks() {
    grep -qF -- "$1" "$symbols" && { echo "exported, but internal: $1"; failed=1; }
}

base="interfaceChain( debug( interfaceDescriptor( getHashChain( setHALInstrumentation( linkToDeath( ping( getDebugInfo( notifySyspropsChanged( unlinkToDeath("
for stem in "$@"; do
    i="$ns::I$stem"
    bp="$ns::BpHw$stem"
    bn="$ns::BnHw$stem"
    bs="$ns::Bs$stem"
    # Interface class: identity, defaults, casts and service access; toString.
    for m in descriptor kHash "isRemote() const" castFrom getService tryGetService registerAsService \
             registerForNotifications $base; do
        has "$i::$m"
    done
    has "$ns::toString[abi:cxx11](android::sp<$i> const&)"
    # Proxy: constructor, isRemote, the base-interface methods and every method of the
    # golden list; not its destructor.
    has "$bp::BpHw$stem(android::sp<android::hardware::IBinder> const&)"
    for m in "isRemote() const" $base $(methods "$stem" | sed 's/$/(/'); do
        has "$bp::$m"
    done
    lacks "$bp::~BpHw$stem"
    # Stub: constructor, destructor, onTransact, ping and getDebugInfo.
    for m in "BnHw$stem(" "~BnHw$stem(" "onTransact(" "ping(" "getDebugInfo("; do
        has "$bn::$m"
    done
    # Passthrough wrapper: constructor, addOnewayTask and setHALInstrumentation only.
    for m in "Bs$stem(" "addOnewayTask(" "setHALInstrumentation("; do
        has "$bs::$m"
    done
    for m in "~Bs$stem" "interfaceChain(" "ping(" "notifySyspropsChanged(" \
             "$(methods "$stem" | head -n1)("; do
        lacks "$bs::$m"
    done
    for c in "I$stem" "BpHw$stem" "BnHw$stem" "Bs$stem"; do
        has "vtable for $ns::$c"
    done
done
# The marshallers of the methods this version declares.
has "$ns::BpHwRadio::_hidl_setupXcapUserAgentString("
has "$ns::BnHwRadio::_hidl_setupXcapUserAgentString("
# The machinery stays inside.
lacks "hx::"
lacks "$ns::common::"
[ $failed -eq 0 ] && echo "exports: ok"
exit $failed
