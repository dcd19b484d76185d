# libFuzzer target for the HID report descriptor parser (clang: -fsanitize=fuzzer,address).
# Included from fuzz/CMakeLists.txt. Run: fuzz_report_descriptor fuzz/corpus/report_descriptor
if(TARGET vantor_hid_report_descriptor)
  add_executable(fuzz_report_descriptor
    ${CMAKE_CURRENT_LIST_DIR}/fuzz_report_descriptor.cpp
    ${PROJECT_SOURCE_DIR}/platform/hid/linux/report_descriptor.cpp)
  target_include_directories(fuzz_report_descriptor PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(fuzz_report_descriptor PRIVATE -fsanitize=fuzzer,address)
  target_link_options(fuzz_report_descriptor PRIVATE -fsanitize=fuzzer,address)
  target_link_libraries(fuzz_report_descriptor PRIVATE vantor_warnings)
endif()
