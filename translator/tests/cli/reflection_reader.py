"""Reads the reflection-info block of an ostrel output file.

Written from the file format alone (it shares nothing with the translator's writer), so
that tests check the writer against an independent reading. All integers are unsigned
32-bit little-endian; offsets count from the start of the file.
"""

import struct

WRAPPER_MAGIC = 0x0B17C0DE
REFLECTION_MAGIC = 0x5253C1BC
HEADER_SIZE = 88


class FormatError(Exception):
    pass


def _u32(data, offset):
    if offset + 4 > len(data):
        raise FormatError("field at %d past the end of the file" % offset)
    return struct.unpack_from("<I", data, offset)[0]


def _string(data, offset):
    end = data.find(b"\0", offset)
    if offset >= len(data) or end < 0:
        raise FormatError("string at %d is not terminated" % offset)
    return data[offset:end].decode("utf-8")


def read(data):
    """Returns a dict with the header fields, the decoded tables and the bitcode bytes."""
    if len(data) < HEADER_SIZE:
        raise FormatError("file shorter than the header")
    h = {
        "wrapper_magic": _u32(data, 0),
        "wrapper_version": _u32(data, 4),
        "bitcode_offset": _u32(data, 8),
        "bitcode_size": _u32(data, 12),
        "cpu_type": _u32(data, 16),
        "magic": _u32(data, 20),
        "version": _u32(data, 24),
        "reserved28": _u32(data, 28),
        "digest": data[32:52],
        "reserved52": _u32(data, 52),
        "global_context_size": _u32(data, 56),
        "global_context_count": _u32(data, 60),
        "kernel_count": _u32(data, 64),
        "global_context_table": _u32(data, 68),
        "kernel_table": _u32(data, 72),
        "global_name_table": _u32(data, 76),
        "argument_table": _u32(data, 80),
        "string_table": _u32(data, 84),
    }
    if h["wrapper_magic"] != WRAPPER_MAGIC or h["magic"] != REFLECTION_MAGIC:
        raise FormatError("bad magic")

    strings = h["string_table"]
    contexts = []
    for i in range(h["global_context_count"]):
        at = h["global_context_table"] + 12 * i
        contexts.append({"name": _string(data, _u32(data, at)), "offset": _u32(data, at + 4),
                         "size": _u32(data, at + 8)})
    kernels = []
    for i in range(h["kernel_count"]):
        at = h["kernel_table"] + 24 * i
        counts = list(data[at + 4:at + 9])
        k = {"name": _string(data, _u32(data, at)), "counts": counts,
             "input": data[at + 9], "output": data[at + 10], "padding": data[at + 11],
             "global_name_list": _u32(data, at + 12), "argument_list": _u32(data, at + 16),
             "flags": _u32(data, at + 20)}
        k["globals"] = [_string(data, _u32(data, k["global_name_list"] + 4 * j))
                        for j in range(sum(counts))]
        k["arguments"] = [_u32(data, k["argument_list"] + 4 * j)
                          for j in range(sum(counts) + k["input"] + k["output"])]
        kernels.append(k)
    h["global_context"] = contexts
    h["kernels"] = kernels
    h["bitcode"] = data[h["bitcode_offset"]:h["bitcode_offset"] + h["bitcode_size"]]
    h["strings_start"] = strings
    return h
