# Tests of the GUI layers, through real toolkit frames in the headless harness of tests/support.
trelvan_test_layer(kit trelvan_kit)
trelvan_test_layer(app trelvan_app)
trelvan_test_layer(logview trelvan_logview)
trelvan_test_layer(shell trelvan_shell)

# The real program in a real window under Xvfb.
add_test(NAME window_smoke
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/smoke/window_smoke.sh $<TARGET_FILE:trelvan>)
set_tests_properties(window_smoke PROPERTIES LABELS smoke TIMEOUT 180 RUN_SERIAL TRUE)

# Log tabs in the real window: a file from the command line, lines appended, Ctrl+O through the file dialog, Ctrl+W.
add_test(NAME logtab_smoke
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/smoke/logtab_smoke.sh $<TARGET_FILE:trelvan>)
set_tests_properties(logtab_smoke PROPERTIES LABELS smoke TIMEOUT 240 RUN_SERIAL TRUE)

# Pod logs in the real window against the test API server: namespace, two pods, "Load logs", "Load previous logs".
add_test(NAME podlog_smoke
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/smoke/podlog_smoke.sh $<TARGET_FILE:trelvan>)
set_tests_properties(podlog_smoke PROPERTIES LABELS smoke TIMEOUT 240 RUN_SERIAL TRUE)

# Column sets end to end: the editor from a line's context menu, the generator, Apply, and the stored set at the next start.
add_test(NAME columns_smoke
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/smoke/columns_smoke.sh $<TARGET_FILE:trelvan>)
set_tests_properties(columns_smoke PROPERTIES LABELS smoke TIMEOUT 240 RUN_SERIAL TRUE)
