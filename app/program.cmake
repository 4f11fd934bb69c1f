# The program: main.cpp over the application core, with its resources (the window's QML, the
# icon, the Russian translation) and its install rules.
find_package(Qt5 5.15 COMPONENTS LinguistTools REQUIRED)
include(GNUInstallDirs)

set(QIM_GENERATED_DIR ${CMAKE_CURRENT_BINARY_DIR}/program-resources)
file(MAKE_DIRECTORY ${QIM_GENERATED_DIR})

# Every file of the window's folder (QML, scripts, images) is a resource under
# "qrc:///qml/qimmanager/"; the list is taken anew whenever a file comes or goes.
set(QIM_QML_DIR ${PROJECT_SOURCE_DIR}/qml/qimmanager)
file(GLOB_RECURSE QIM_QML_FILES CONFIGURE_DEPENDS RELATIVE ${QIM_QML_DIR}
  ${QIM_QML_DIR}/*.qml ${QIM_QML_DIR}/*.js ${QIM_QML_DIR}/*.png)
list(SORT QIM_QML_FILES)
set(QIM_QML_QRC_TEXT "<!DOCTYPE RCC>\n<RCC version=\"1.0\">\n  <qresource prefix=\"/qml/qimmanager\">\n")
foreach(file ${QIM_QML_FILES})
  string(APPEND QIM_QML_QRC_TEXT "    <file alias=\"${file}\">${QIM_QML_DIR}/${file}</file>\n")
endforeach()
string(APPEND QIM_QML_QRC_TEXT "  </qresource>\n</RCC>\n")
set(QIM_QML_QRC ${QIM_GENERATED_DIR}/qml.qrc)
file(CONFIGURE OUTPUT ${QIM_QML_QRC} CONTENT "${QIM_QML_QRC_TEXT}")

# The icon is drawn at build time by our own generator.
add_custom_command(
  OUTPUT ${QIM_GENERATED_DIR}/app.ico ${QIM_GENERATED_DIR}/qimmanager.png
  COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
          $<TARGET_FILE:qim-icon-gen> --ico ${QIM_GENERATED_DIR}/app.ico
          --png ${QIM_GENERATED_DIR}/qimmanager.png --png-size 256
  DEPENDS qim-icon-gen
  COMMENT "Drawing the program icon")

set_source_files_properties(${PROJECT_SOURCE_DIR}/qml/lang_ru.ts PROPERTIES
  OUTPUT_LOCATION ${QIM_GENERATED_DIR})
qt5_add_translation(QIM_QM_FILES ${PROJECT_SOURCE_DIR}/qml/lang_ru.ts)
# `cmake --build build --target update-translation` brings qml/lang_ru.ts up to date with every
# text the sources mark; new texts arrive unfinished, for a translator to fill in.
if(TARGET Qt5::lupdate)
  add_custom_target(update-translation
    COMMAND Qt5::lupdate -locations none -extensions cpp,h,qml,js
            ${PROJECT_SOURCE_DIR}/app ${PROJECT_SOURCE_DIR}/qml/qimmanager -ts ${PROJECT_SOURCE_DIR}/qml/lang_ru.ts
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    COMMENT "Updating qml/lang_ru.ts from the sources"
    VERBATIM)
endif()

configure_file(${CMAKE_CURRENT_SOURCE_DIR}/program-resources.qrc.in
  ${QIM_GENERATED_DIR}/program-resources.qrc @ONLY)
qt5_add_resources(QIM_PROGRAM_RESOURCES ${QIM_QML_QRC} ${QIM_GENERATED_DIR}/program-resources.qrc)
# The same compiled resources for the tests that load the real scene.
add_library(qimresources OBJECT ${QIM_PROGRAM_RESOURCES} ${QIM_QM_FILES})
set_target_properties(qimresources PROPERTIES AUTOMOC OFF AUTORCC OFF)

add_executable(qimmanager ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp $<TARGET_OBJECTS:qimresources>)
set_target_properties(qimmanager PROPERTIES AUTOMOC ON AUTORCC OFF)
target_link_libraries(qimmanager PRIVATE qimapp)

install(TARGETS qimmanager RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/dist/qimmanager.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${QIM_GENERATED_DIR}/qimmanager.png
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps)
