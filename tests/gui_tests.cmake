# Tests of the GUI layers, through real toolkit frames in the headless harness of tests/support.
trelvan_test_layer(kit trelvan_kit)
trelvan_test_layer(app trelvan_app)
trelvan_test_layer(logview trelvan_logview)
trelvan_test_layer(shell trelvan_shell)
# The start-up test runs the program itself.
add_dependencies(shell_tests trelvan_test_site)

# The real program in a real window under Xvfb.
add_test(NAME window_smoke
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/smoke/window_smoke.sh $<TARGET_FILE:trelvan_test_site>)
set_tests_properties(window_smoke PROPERTIES LABELS smoke TIMEOUT 180 RUN_SERIAL TRUE)

# Log tabs in the real window: a file from the command line, lines appended, Ctrl+O through the file dialog, Ctrl+W.
add_test(NAME logtab_smoke
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/smoke/logtab_smoke.sh $<TARGET_FILE:trelvan_test_site>)
set_tests_properties(logtab_smoke PROPERTIES LABELS smoke TIMEOUT 240 RUN_SERIAL TRUE)

# Chinese, Japanese and Korean in a tab's title and its rows, from the system's fonts, at two zooms.
add_test(NAME scripts_smoke
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/smoke/scripts_smoke.sh $<TARGET_FILE:trelvan_test_site>)
set_tests_properties(scripts_smoke PROPERTIES LABELS smoke TIMEOUT 120 RUN_SERIAL TRUE)

# Twenty file tabs: the overflowing tab bar scrolls so that every tab can be reached and activated; Ctrl+W closes.
add_test(NAME tabs_smoke
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/smoke/tabs_smoke.sh $<TARGET_FILE:trelvan_test_site>
          $<TARGET_FILE:trelvan_drop_files>)
set_tests_properties(tabs_smoke PROPERTIES LABELS smoke TIMEOUT 420 RUN_SERIAL TRUE)

# Pod logs in the real window against the test API server: namespace, two pods, "Load logs", "Load previous logs".
add_test(NAME podlog_smoke
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/smoke/podlog_smoke.sh $<TARGET_FILE:trelvan_test_site>)
set_tests_properties(podlog_smoke PROPERTIES LABELS smoke TIMEOUT 240 RUN_SERIAL TRUE)

# Line details, bookmarks and "Save log to disk" of a pod log in the real window, the save through the GTK dialog.
add_test(NAME podlog_tools_smoke
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/smoke/podlog_tools_smoke.sh $<TARGET_FILE:trelvan_test_site>)
set_tests_properties(podlog_tools_smoke PROPERTIES LABELS smoke TIMEOUT 240 RUN_SERIAL TRUE)
# The timeline and the facet pane of a pod-log tab in the real window: bars in a search's colour, a checked
# container filtering the table.
add_test(NAME facet_timeline_smoke
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/smoke/facet_timeline_smoke.sh $<TARGET_FILE:trelvan_test_site>)
set_tests_properties(facet_timeline_smoke PROPERTIES LABELS smoke TIMEOUT 240 RUN_SERIAL TRUE)
# A followed file rotated by copy and truncate, then by rename, in the real window.
add_test(NAME rotation_smoke
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/smoke/rotation_smoke.sh $<TARGET_FILE:trelvan_test_site>)
set_tests_properties(rotation_smoke PROPERTIES LABELS smoke TIMEOUT 180 RUN_SERIAL TRUE)
# Column sets end to end: the editor from a line's context menu, the generator, Apply, and the stored set at the next start.
add_test(NAME columns_smoke
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/smoke/columns_smoke.sh $<TARGET_FILE:trelvan_test_site>)
set_tests_properties(columns_smoke PROPERTIES LABELS smoke TIMEOUT 240 RUN_SERIAL TRUE)
# Fifty round trips of the file dialog in one run, then fifty short runs ended by File -> Exit, the pointer still.
add_test(NAME dialog_smoke
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/smoke/dialog_exit_smoke.sh $<TARGET_FILE:trelvan_test_site> 50 0)
set_tests_properties(dialog_smoke PROPERTIES LABELS smoke TIMEOUT 180 RUN_SERIAL TRUE)
add_test(NAME exit_smoke
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/smoke/dialog_exit_smoke.sh $<TARGET_FILE:trelvan_test_site> 0 50)
set_tests_properties(exit_smoke PROPERTIES LABELS smoke TIMEOUT 180 RUN_SERIAL TRUE)
# Drops files on the window as a file manager does, so that a smoke test needs the file dialog only once.
find_package(X11 REQUIRED)
add_executable(trelvan_drop_files ${CMAKE_CURRENT_SOURCE_DIR}/smoke/drop_files.cpp)
target_link_libraries(trelvan_drop_files PRIVATE X11::X11)
target_compile_options(trelvan_drop_files PRIVATE ${TRELVAN_WARNINGS})
# The program with the maker's site from the environment, for the end-to-end test of the version check.
add_executable(trelvan_test_site ${CMAKE_CURRENT_SOURCE_DIR}/smoke/trelvan_test_site.cpp)
target_link_libraries(trelvan_test_site PRIVATE trelvan_shell trelvan_loopback_site)
target_compile_options(trelvan_test_site PRIVATE ${TRELVAN_WARNINGS})

# Update window, Settings and File -> Exit in the real window, with the site and the cluster at the test server.
add_test(NAME update_smoke
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/smoke/update_smoke.sh $<TARGET_FILE:trelvan_test_site>)
set_tests_properties(update_smoke PROPERTIES LABELS smoke TIMEOUT 240 RUN_SERIAL TRUE)
# A followed file of a million lines: the Line column shows 1000000 whole at the default zoom and the largest step,
# the last line in view; the real pointer drags the table's scroll bar.
add_test(NAME linecol_smoke
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/smoke/linecol_smoke.sh $<TARGET_FILE:trelvan_test_site>)
set_tests_properties(linecol_smoke PROPERTIES LABELS smoke TIMEOUT 300 RUN_SERIAL TRUE)
# Every menu, context menu, combo and popup of the program opened once in the real window; quick Ctrl chords and
# File -> Exit with the pointer kept still.
add_test(NAME popups_smoke
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/smoke/popups_smoke.sh $<TARGET_FILE:trelvan_test_site>)
set_tests_properties(popups_smoke PROPERTIES LABELS smoke TIMEOUT 600 RUN_SERIAL TRUE)
