# Tests of the GUI layers, through real toolkit frames in the headless harness of tests/support.
trelvan_test_layer(kit trelvan_kit)
trelvan_test_layer(app trelvan_app)
trelvan_test_layer(shell trelvan_shell)

# The real program in a real window under Xvfb.
add_test(NAME window_smoke
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/smoke/window_smoke.sh $<TARGET_FILE:trelvan>)
set_tests_properties(window_smoke PROPERTIES LABELS smoke TIMEOUT 120)
