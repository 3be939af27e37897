# The GUI layers and the program: kit <- app <- logview <- shell, and the executable `trelvan`.
pkg_check_modules(IMGUI REQUIRED IMPORTED_TARGET imgui)
pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
find_package(glfw3 REQUIRED)
find_package(OpenGL REQUIRED)

# The fonts are embedded into the program; scripts/fetch-assets.sh puts them into assets/fonts.
set(TRELVAN_FONT_DIR ${PROJECT_SOURCE_DIR}/assets/fonts)
set(TRELVAN_EMBEDDED_FILES
  ${TRELVAN_FONT_DIR}/Inter-Medium.otf
  ${TRELVAN_FONT_DIR}/RobotoMono-Regular.ttf
  ${TRELVAN_FONT_DIR}/Phosphor.ttf
  ${TRELVAN_FONT_DIR}/Phosphor-Fill.ttf
  ${TRELVAN_FONT_DIR}/Symbola.ttf
  ${PROJECT_SOURCE_DIR}/assets/icon.png)
foreach(f ${TRELVAN_EMBEDDED_FILES})
  if(NOT EXISTS ${f})
    message(STATUS "${f} is missing; running scripts/fetch-assets.sh")
    execute_process(COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/fetch-assets.sh RESULT_VARIABLE fetch_rc)
    if(NOT fetch_rc EQUAL 0 OR NOT EXISTS ${f})
      message(FATAL_ERROR "${f} is missing and scripts/fetch-assets.sh could not provide it")
    endif()
  endif()
endforeach()
set(TRELVAN_ASSET_INTER ${TRELVAN_FONT_DIR}/Inter-Medium.otf)
set(TRELVAN_ASSET_ROBOTO_MONO ${TRELVAN_FONT_DIR}/RobotoMono-Regular.ttf)
set(TRELVAN_ASSET_PHOSPHOR ${TRELVAN_FONT_DIR}/Phosphor.ttf)
set(TRELVAN_ASSET_PHOSPHOR_FILL ${TRELVAN_FONT_DIR}/Phosphor-Fill.ttf)
set(TRELVAN_ASSET_SYMBOLA ${TRELVAN_FONT_DIR}/Symbola.ttf)
set(TRELVAN_ASSET_ICON ${PROJECT_SOURCE_DIR}/assets/icon.png)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/app/embedded_assets.cpp.in
  ${CMAKE_CURRENT_BINARY_DIR}/generated/embedded_assets.cpp @ONLY)
set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/generated/embedded_assets.cpp
  PROPERTIES OBJECT_DEPENDS "${TRELVAN_EMBEDDED_FILES}")

trelvan_layer(trelvan_kit kit)
target_link_libraries(trelvan_kit ${TRELVAN_LAYER_SCOPE}
  trelvan_core PkgConfig::IMGUI glfw OpenGL::GL PkgConfig::FREETYPE PkgConfig::FONTCONFIG ${CMAKE_DL_LIBS})
# GTK's headers only: the kit loads the library on first use (kit/gtk_api.cpp).
target_include_directories(trelvan_kit SYSTEM PRIVATE ${GTK3_INCLUDE_DIRS})
target_compile_options(trelvan_kit PRIVATE ${GTK3_CFLAGS_OTHER})
# Every text the toolkit draws passes its draw list's AddText; the kit notes the code points there, so the font
# atlas gets the glyphs that text needs (kit/context.cpp).
target_link_options(trelvan_kit INTERFACE
  "LINKER:--wrap=_ZN10ImDrawList7AddTextEPK6ImFontfRK6ImVec2jPKcS7_fPK6ImVec4"
  "LINKER:--wrap=_ZN10ImDrawList7AddTextERK6ImVec2jPKcS4_")

trelvan_layer(trelvan_app app)
target_sources(trelvan_app PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/generated/embedded_assets.cpp)
target_link_libraries(trelvan_app ${TRELVAN_LAYER_SCOPE} trelvan_kit)

trelvan_layer(trelvan_logview logview)
target_link_libraries(trelvan_logview ${TRELVAN_LAYER_SCOPE} trelvan_app)

trelvan_layer(trelvan_shell shell)
target_link_libraries(trelvan_shell ${TRELVAN_LAYER_SCOPE} trelvan_logview)

# Debug records stay in the build (the level variable filters them at run time), and the source locations of
# records read from the project root: "src/app/app_view.cpp:42".
target_compile_definitions(trelvan_kit PUBLIC SPDLOG_ACTIVE_LEVEL=SPDLOG_LEVEL_TRACE)
foreach(t trelvan_kit trelvan_app trelvan_logview trelvan_shell)
  target_compile_options(${t} PRIVATE -fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=)
endforeach()

add_executable(trelvan ${CMAKE_CURRENT_SOURCE_DIR}/bin/trelvan.cpp)
target_link_libraries(trelvan PRIVATE trelvan_shell)
target_compile_options(trelvan PRIVATE ${TRELVAN_WARNINGS})
set_target_properties(trelvan PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
