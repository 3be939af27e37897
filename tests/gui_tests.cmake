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

# The program with the maker's site from the environment, for the end-to-end test of the version check.
add_executable(trelvan_test_site ${CMAKE_CURRENT_SOURCE_DIR}/smoke/trelvan_test_site.cpp)
target_link_libraries(trelvan_test_site PRIVATE trelvan_shell)
target_compile_options(trelvan_test_site PRIVATE ${TRELVAN_WARNINGS})

# Update window, Settings and File -> Exit in the real window, with the site and the cluster at the test server.
add_test(NAME update_smoke
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/smoke/update_smoke.sh $<TARGET_FILE:trelvan_test_site>)
set_tests_properties(update_smoke PROPERTIES LABELS smoke TIMEOUT 240 RUN_SERIAL TRUE)
