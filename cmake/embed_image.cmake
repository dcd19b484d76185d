# cmake -DIMAGE=file.bin -DOUT=file.cpp -DSYMBOL=name -DIS_TEST=ON|OFF -DSIZE=n -P embed_image.cmake
file(SIZE "${IMAGE}" found)
if(NOT found EQUAL SIZE)
  message(FATAL_ERROR "${IMAGE} holds ${found} bytes, expected exactly ${SIZE}")
endif()
file(SHA256 "${IMAGE}" digest)
file(READ "${IMAGE}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," body "${hex}")
# Break the initialiser into lines of 32 bytes so compilers and editors stay happy.
string(REGEX REPLACE "((0x..,){32})" "\\1\n" body "${body}")
if(IS_TEST)
  set(test_flag true)
else()
  set(test_flag false)
endif()
file(WRITE "${OUT}.tmp"
"// Generated from ${IMAGE}; do not edit.\n"
"#include \"engine/firmware_image.h\"\n\n"
"namespace vantor {\n"
"extern const FirmwareImage ${SYMBOL};\n"
"const FirmwareImage ${SYMBOL}{\n"
"    {{\n${body}\n    }},\n"
"    \"${digest}\",\n"
"    ${test_flag},\n"
"};\n"
"}  // namespace vantor\n")
file(RENAME "${OUT}.tmp" "${OUT}")
