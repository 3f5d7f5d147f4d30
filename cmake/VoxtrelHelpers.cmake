# Shared build helpers.

# Warnings that every target of ours builds with.
function(vx_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
  # A unity batch includes each source into one file, so g++ takes a test fixture in a source's
  # anonymous namespace for one that a header hands to other files (-Wsubobject-linkage).
  if(CMAKE_UNITY_BUILD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
  endif()
  # g++ 12 at -O3 warns falsely (-Wrestrict) inside std::string whenever a literal is assigned to
  # or put in front of a string (GCC bug 105329, fixed in 13). Only Release builds at -O3; every
  # other build type keeps the warning.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE $<$<AND:$<COMPILE_LANGUAGE:CXX>,$<CONFIG:Release>>:-Wno-restrict>)
  endif()
endfunction()

# Adds each listed directory (relative to base); a missing one fails configuration.
function(vx_add_subdirectories base)
  foreach(dir ${ARGN})
    add_subdirectory(${base}/${dir})
  endforeach()
endfunction()

# vx_add_test(<name> SOURCES <files...> [LIBS <targets...>] [QT] [X11] [BUNDLE] [DRIVER] [OUTPUT]
#             [DEPENDS <targets...>] [DEFINES <definitions...>] [PROPERTIES <test properties...>])
# A GoogleTest binary registered with ctest test by test. Test sources include their support
# headers from the tests folder.
#   QT       Qt Widgets and Qt Test, and a main() that runs the tests inside a QApplication,
#            offscreen unless QT_QPA_PLATFORM says otherwise (a binary with a main() of its own
#            keeps it).
#   X11      the binary drives a real X server it starts itself: its tests carry the label x11.
#   BUNDLE   reads the built application bundle: VX_BUNDLE_DIR, built after its resources.
#   DRIVER   loads the built plug-in bundle: VX_DRIVER_BUNDLE, built after it.
#   OUTPUT   keeps screenshots among the build's test outputs: VX_TEST_OUTPUT_DIR.
function(vx_add_test name)
  cmake_parse_arguments(T "QT;X11;BUNDLE;DRIVER;OUTPUT" "" "SOURCES;LIBS;DEPENDS;DEFINES;PROPERTIES" ${ARGN})
  if(T_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "vx_add_test(${name}): unknown arguments ${T_UNPARSED_ARGUMENTS}")
  endif()
  add_executable(${name} ${T_SOURCES})
  vx_warnings(${name})
  # Test bodies are most of what the build compiles; line tables are all their failures and
  # stack traces need, and full debug information cost a third of their compile time.
  target_compile_options(${name} PRIVATE $<$<CONFIG:RelWithDebInfo,Debug>:-g1>)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  set(libs ${T_LIBS})
  if(T_QT)
    list(APPEND libs vx_qt_test_main Qt6::Test Qt6::Widgets)
  endif()
  if(T_X11)
    list(APPEND libs vx_test_support)
  endif()
  target_link_libraries(${name} PRIVATE ${libs} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  set(defines ${T_DEFINES})
  if(T_BUNDLE)
    list(APPEND defines VX_BUNDLE_DIR="${VX_BUNDLE_DIR}")
    add_dependencies(${name} vx_bundle_resources)
  endif()
  if(T_DRIVER)
    list(APPEND defines "VX_DRIVER_BUNDLE=\"${VX_DRIVER_BUNDLE}\"")
    add_dependencies(${name} vx_driver_bundle)
  endif()
  if(T_OUTPUT)
    list(APPEND defines VX_TEST_OUTPUT_DIR="${CMAKE_BINARY_DIR}/test-output")
  endif()
  if(defines)
    target_compile_definitions(${name} PRIVATE ${defines})
  endif()
  if(T_DEPENDS)
    add_dependencies(${name} ${T_DEPENDS})
  endif()
  set(properties TIMEOUT 120 ${T_PROPERTIES})
  if(T_X11)
    list(APPEND properties LABELS x11)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
endfunction()
