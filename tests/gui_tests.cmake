# Tests of the GUI layers, through real toolkit frames in the headless harness of tests/support.
trelvan_test_layer(kit trelvan_kit)
trelvan_test_layer(app trelvan_app)
trelvan_test_layer(logview trelvan_logview)
trelvan_test_layer(shell trelvan_shell)
# The start-up test runs the program itself.
add_dependencies(shell_tests trelvan)

# The real program in a real window under Xvfb.
add_test(NAME window_smoke
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/smoke/window_smoke.sh $<TARGET_FILE:trelvan>)
set_tests_properties(window_smoke PROPERTIES LABELS smoke TIMEOUT 180 RUN_SERIAL TRUE)

# Log tabs in the real window: a file from the command line, lines appended, Ctrl+O through the file dialog, Ctrl+W.
add_test(NAME logtab_smoke
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/smoke/logtab_smoke.sh $<TARGET_FILE:trelvan>)
set_tests_properties(logtab_smoke PROPERTIES LABELS smoke TIMEOUT 240 RUN_SERIAL TRUE)

# Twenty file tabs: the overflowing tab bar scrolls so that every tab can be reached and activated; Ctrl+W closes.
add_test(NAME tabs_smoke
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/smoke/tabs_smoke.sh $<TARGET_FILE:trelvan>)
set_tests_properties(tabs_smoke PROPERTIES LABELS smoke TIMEOUT 420 RUN_SERIAL TRUE)

# Pod logs in the real window against the test API server: namespace, two pods, "Load logs", "Load previous logs".
add_test(NAME podlog_smoke
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/smoke/podlog_smoke.sh $<TARGET_FILE:trelvan>)
set_tests_properties(podlog_smoke PROPERTIES LABELS smoke TIMEOUT 240 RUN_SERIAL TRUE)

# Line details, bookmarks and "Save log to disk" of a pod log in the real window, the save through the GTK dialog.
add_test(NAME podlog_tools_smoke
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/smoke/podlog_tools_smoke.sh $<TARGET_FILE:trelvan>)
set_tests_properties(podlog_tools_smoke PROPERTIES LABELS smoke TIMEOUT 240 RUN_SERIAL TRUE)
# The timeline and the facet pane of a pod-log tab in the real window: bars in a search's colour, a checked
# container filtering the table.
add_test(NAME facet_timeline_smoke
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/smoke/facet_timeline_smoke.sh $<TARGET_FILE:trelvan>)
set_tests_properties(facet_timeline_smoke PROPERTIES LABELS smoke TIMEOUT 240 RUN_SERIAL TRUE)
# A followed file rotated by copy and truncate, then by rename, in the real window.
add_test(NAME rotation_smoke
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/smoke/rotation_smoke.sh $<TARGET_FILE:trelvan>)
set_tests_properties(rotation_smoke PROPERTIES LABELS smoke TIMEOUT 180 RUN_SERIAL TRUE)
