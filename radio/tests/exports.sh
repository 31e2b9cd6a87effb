#!/bin/sh
# The dynamic symbols of the radio library: every class and member the interfaces name,
# exported under every class name that has it, and nothing the library keeps inside.
#   exports.sh <library> <golden directory> <interface stem>...
set -u
lib=$1
golden=$2
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
nm -D -C --defined-only "$lib" >"$work/symbols" || exit 1
ns="vendor::corvexa::hardware::radio::V2_9"

# The method names of an interface's golden list (second field of each method line).
methods() {
    grep -v '^#' "$golden/I$1.txt" | grep . | cut -d' ' -f2
}

# The names are gathered first and looked for in one pass at the end.
has() { printf '%s\n' "$1" >>"$work/has"; }
lacks() { printf '%s\n' "$1" >>"$work/lacks"; }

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
has "$ns::BpHwImsRadioResponse::_hidl_setupXcapUserAgentStringResponse("
has "$ns::BnHwImsRadioResponse::_hidl_setupXcapUserAgentStringResponse("
# The two response interfaces cast from their own parents only: IImsRadioResponse from
# itself, its 2.0 version, the published IRadioResponse 1.0 and 1.1 and IBase, and from no
# vendor IRadioResponse; IRadioResponse from no IMS response interface.
v="vendor::corvexa::hardware::radio"
for p in "$ns::IImsRadioResponse" "$v::V2_0::IImsRadioResponse" "android::hardware::radio::V1_1::IRadioResponse" \
         "android::hardware::radio::V1_0::IRadioResponse" "android::hidl::base::V1_0::IBase"; do
    has "$ns::IImsRadioResponse::castFrom(android::sp<$p> const&, bool)"
done
for version in 2_0 2_1 2_2 2_3 2_4 2_5 2_6 2_7 2_8 2_9; do
    lacks "$ns::IImsRadioResponse::castFrom(android::sp<$v::V$version::IRadioResponse> const&"
    lacks "$ns::IRadioResponse::castFrom(android::sp<$v::V$version::IImsRadioResponse> const&"
done
# The machinery stays inside.
lacks "hx::"
lacks "$ns::common::"
# Each line of "has" must occur in some symbol, no line of "lacks" in any.
awk -v lacks="$work/lacks" '
    FILENAME != ARGV[ARGC - 1] { want[FILENAME == lacks, n[FILENAME == lacks]++] = $0; next }
    { for (k = 0; k < 2; ++k) for (i = 0; i < n[k]; ++i) if (index($0, want[k, i])) seen[k, i] = 1 }
    END {
        failed = 0
        for (i = 0; i < n[0]; ++i) if (!seen[0, i]) { print "missing: " want[0, i]; failed = 1 }
        for (i = 0; i < n[1]; ++i) if (seen[1, i]) { print "exported, but internal: " want[1, i]; failed = 1 }
        if (!failed) print "exports: ok"
        exit failed
    }' "$work/has" "$work/lacks" "$work/symbols"
