# Unit tests of the box-layout module. Include this file from tests/CMakeLists.txt
# (after find_package(GTest) and enable_testing()):
#   include(${CMAKE_CURRENT_SOURCE_DIR}/ui/CMakeLists-layout.cmake)
include(GoogleTest)
add_executable(box_layout_test ${CMAKE_CURRENT_LIST_DIR}/box_layout_test.cpp)
target_link_libraries(box_layout_test PRIVATE quorvell_layout GTest::gtest_main)
gtest_discover_tests(box_layout_test)
