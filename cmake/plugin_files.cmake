# Every plug-in library the build defines: a target that builds them all and
# plugin-files.txt with their paths, one a line, for scripts that check them.
get_property(QEL_ALL_PLUGINS GLOBAL PROPERTY QEL_PLUGINS)
add_custom_target(qel_plugins)
set(QEL_PLUGIN_FILES "")
foreach(plugin IN LISTS QEL_ALL_PLUGINS)
  add_dependencies(qel_plugins ${plugin})
  string(APPEND QEL_PLUGIN_FILES "$<TARGET_FILE:${plugin}>\n")
endforeach()
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/plugin-files.txt CONTENT "${QEL_PLUGIN_FILES}")
