# The firmware image is a build input. With -DVANTOR_FIRMWARE=FILE the file is embedded after a
# size check; without it a deterministic test image is generated and the build is a test-image
# build, which nothing may write to a real controller.
set(VANTOR_FIRMWARE_IMAGE_SIZE 141974)

if(VANTOR_FIRMWARE)
  get_filename_component(_vantor_fw "${VANTOR_FIRMWARE}" ABSOLUTE)
  if(NOT EXISTS "${_vantor_fw}" OR IS_DIRECTORY "${_vantor_fw}")
    message(FATAL_ERROR "VANTOR_FIRMWARE: no such file: ${_vantor_fw}")
  endif()
  file(SIZE "${_vantor_fw}" _vantor_fw_size)
  if(NOT _vantor_fw_size EQUAL VANTOR_FIRMWARE_IMAGE_SIZE)
    message(FATAL_ERROR
      "VANTOR_FIRMWARE: ${_vantor_fw} holds ${_vantor_fw_size} bytes, but the controller's "
      "firmware image must hold exactly ${VANTOR_FIRMWARE_IMAGE_SIZE} bytes")
  endif()
  set(VANTOR_TEST_IMAGE_BUILD OFF)
  message(STATUS "Firmware image: ${_vantor_fw}")
else()
  set(VANTOR_TEST_IMAGE_BUILD ON)
  message(STATUS "Firmware image: generated test image (this build refuses real controllers)")
endif()

# vantor_embed_image(OUTPUT_CPP IMAGE_FILE SYMBOL IS_TEST_IMAGE DEPENDS...)
# Writes a C++ source that defines `const std::array<uint8_t, FIRMWARE_IMAGE_SIZE> SYMBOL`
# with the bytes of IMAGE_FILE, plus its SHA-256 and whether it is the test image.
function(vantor_embed_image out_cpp image symbol is_test)
  add_custom_command(
    OUTPUT "${out_cpp}"
    COMMAND ${CMAKE_COMMAND} -DIMAGE=${image} -DOUT=${out_cpp} -DSYMBOL=${symbol}
            -DIS_TEST=${is_test} -DSIZE=${VANTOR_FIRMWARE_IMAGE_SIZE}
            -P ${PROJECT_SOURCE_DIR}/cmake/embed_image.cmake
    DEPENDS "${image}" ${PROJECT_SOURCE_DIR}/cmake/embed_image.cmake ${ARGN}
    COMMENT "Embedding ${symbol}"
    VERBATIM)
endfunction()
