# Writes a C++ source that holds files as byte arrays, at build time.
#
#   cmake -DOUTPUT=out.cpp "-DFILES=kName=path;kOther=path2" -P embed_bitcode.cmake
#
# Each kName becomes `alignas(16) extern const unsigned char kName[]` with the file's bytes
# and `extern const size_t kNameSize`, in namespace ostrel. Bitcode is read in place, so
# the arrays are aligned.
if(NOT OUTPUT OR NOT FILES)
  message(FATAL_ERROR "embed_bitcode.cmake: OUTPUT and FILES are required")
endif()
set(text "// Generated at build time by translator/helpers/embed_bitcode.cmake; do not edit.\n")
string(APPEND text "#include <cstddef>\n\nnamespace ostrel {\n")
foreach(entry ${FILES})
  string(REPLACE "=" ";" pair "${entry}")
  list(GET pair 0 name)
  list(GET pair 1 path)
  file(READ "${path}" hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  if(size EQUAL 0)
    message(FATAL_ERROR "embed_bitcode.cmake: ${path} is empty")
  endif()
  # 32 bytes per line.
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "((0x..,){32})" "\\1\n" bytes "${bytes}")
  string(APPEND text "\nextern const unsigned char ${name}[];\n")
  string(APPEND text "alignas(16) const unsigned char ${name}[] = {\n${bytes}\n};\n")
  string(APPEND text "extern const std::size_t ${name}Size;\n")
  string(APPEND text "const std::size_t ${name}Size = ${size};\n")
endforeach()
string(APPEND text "\n}  // namespace ostrel\n")
file(WRITE "${OUTPUT}.tmp" "${text}")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
