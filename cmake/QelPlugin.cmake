# qel_add_plugin(NAME SOURCE RENDERER [TEST]): one plug-in library, NAME.so or
# NAME.dll with no prefix, exporting plugMain alone. A deliverable goes to
# plugins/ in the build and is installed into the plug-in folder; a TEST
# plug-in goes to test-plugins/ and is never installed. The target qel_plugins
# builds them all.
if(WIN32)
  set(QEL_INSTALL_PLUGIN_DIR freeframe)
else()
  set(QEL_INSTALL_PLUGIN_DIR lib/freeframe)
endif()
set(QEL_PLUGIN_OUTPUT_DIR ${CMAKE_BINARY_DIR}/plugins)
set(QEL_TEST_PLUGIN_DIR ${CMAKE_BINARY_DIR}/test-plugins)
add_custom_target(qel_plugins)

# The code compiled into the plug-in libraries throws nothing (allocations use
# the nothrow forms), so none can leave plugMain; built without exception
# support, a Windows DLL carries no unwinder. Each function and object in its
# own section, so that the link drops what a library does not reach (the
# renderers' kernels of the other variations). The framework's and renderers'
# object libraries take these options too.
set(QEL_PLUGIN_CODE_OPTIONS -fno-exceptions -ffunction-sections -fdata-sections)
if(WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 4)
  # Nothing unwinds 32-bit Windows code by tables (its structured exceptions
  # walk the frame chain), and the link would keep every function its DWARF
  # unwind table names.
  list(APPEND QEL_PLUGIN_CODE_OPTIONS -fno-asynchronous-unwind-tables)
endif()

function(qel_add_plugin name source renderer)
  cmake_parse_arguments(ARG "TEST" "" "" ${ARGN})
  if(ARG_TEST)
    set(output_dir ${QEL_TEST_PLUGIN_DIR})
  else()
    set(output_dir ${QEL_PLUGIN_OUTPUT_DIR})
  endif()
  add_library(${name} MODULE ${source})
  target_compile_options(${name} PRIVATE ${QEL_PLUGIN_CODE_OPTIONS})
  target_link_options(${name} PRIVATE -Wl,--gc-sections)
  target_link_libraries(${name} PRIVATE qel_framework)
  if(renderer)
    target_link_libraries(${name} PRIVATE ${renderer})
  endif()
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    OUTPUT_NAME ${name}
    LIBRARY_OUTPUT_DIRECTORY ${output_dir}
    RUNTIME_OUTPUT_DIRECTORY ${output_dir})
  if(WIN32)
    if(CMAKE_SIZEOF_VOID_P EQUAL 4)
      # No stdcall fixup: a plugMain without __stdcall fails to link.
      target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/platform/plugin32.def)
      target_link_options(${name} PRIVATE -Wl,--disable-stdcall-fixup)
    else()
      target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/platform/plugin.def)
      # The unwind data of the code the link drops goes with it (see the script).
      set(link_script ${PROJECT_SOURCE_DIR}/cmake/mingw-x86_64-link.sh)
      set_target_properties(${name} PROPERTIES CXX_LINKER_LAUNCHER "bash;${link_script}")
      set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${link_script})
    endif()
    # The runtimes go inside the DLL: it imports only system DLLs. No symbols
    # or debug information: the static runtimes' would be most of the file.
    target_link_options(${name} PRIVATE -static -static-libgcc -static-libstdc++ -s)
  else()
    target_link_options(${name} PRIVATE
      -Wl,--version-script=${PROJECT_SOURCE_DIR}/platform/plugin.map)
    if(NOT QEL_SANITIZE)
      target_link_options(${name} PRIVATE -Wl,--no-undefined)
    endif()
  endif()
  add_dependencies(qel_plugins ${name})
  if(NOT ARG_TEST)
    install(TARGETS ${name} LIBRARY DESTINATION ${QEL_INSTALL_PLUGIN_DIR})
  endif()
endfunction()
