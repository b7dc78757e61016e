# Precompiled headers. Qt's headers are most of the compile of a program or widget-test source
# (about 5 of 8 seconds), Google Test's over a second of every other test source: each set below
# is compiled once and read by every source of the targets that use it.

# The Qt and standard headers most of the program's sources include.
set(TERNBOX_QT_HEADERS
    <QApplication> <QCheckBox> <QComboBox> <QDir> <QFile> <QFileInfo> <QGridLayout>
    <QHBoxLayout> <QIcon> <QImage> <QKeyEvent> <QLabel> <QList> <QListWidget> <QMap>
    <QMessageBox> <QPainter> <QPixmap> <QPointer> <QPushButton> <QSlider> <QStackedWidget>
    <QString> <QStringList> <QThread> <QTimer> <QVBoxLayout> <QVariant> <QWidget>
    <algorithm> <atomic> <functional> <memory> <mutex> <string> <vector>)

# The widget tests read Qt Test and the test folders' helpers on top.
set(TERNBOX_QT_TEST_HEADERS ${TERNBOX_QT_HEADERS}
    <QAccessible> <QLineEdit> <QProcess> <QSignalSpy> <QSpinBox> <QTemporaryDir> <QTest>)

# The Google Test and standard headers most other test sources include.
set(TERNBOX_GTEST_HEADERS
    <gtest/gtest.h> <algorithm> <atomic> <chrono> <cmath> <cstdint> <cstring> <filesystem>
    <fstream> <functional> <memory> <mutex> <random> <sstream> <string> <thread> <vector>)

# Makes the object library |headers| in this folder, whose only work is compiling the
# precompiled headers given after it with the libraries and options of the tests that read them.
function(ternbox_add_test_headers headers libraries)
    set(anchor "${CMAKE_CURRENT_BINARY_DIR}/${headers}.cpp")
    file(CONFIGURE OUTPUT "${anchor}" CONTENT "// Compiles the precompiled headers ${headers}.\n")
    add_library(${headers} OBJECT "${anchor}")
    set_target_properties(${headers} PROPERTIES AUTOMOC OFF)
    target_link_libraries(${headers} PRIVATE ${libraries})
    target_compile_options(${headers} PRIVATE ${TERNBOX_TEST_COMPILE_OPTIONS})
    target_precompile_headers(${headers} PRIVATE ${ARGN})
endfunction()

# Lets the Google Test program |target| read the test headers, one set for the whole tree.
function(ternbox_use_gtest_headers target)
    if(NOT TARGET ternbox_gtest_headers)
        ternbox_add_test_headers(ternbox_gtest_headers GTest::gtest ${TERNBOX_GTEST_HEADERS})
    endif()
    target_precompile_headers(${target} REUSE_FROM ternbox_gtest_headers)
endfunction()

# Lets the widget test |target| read its folder's precompiled headers, made by a small object
# library the first time a folder asks. One set cannot serve two folders: Qt Test's headers take
# in the folder's QT_TESTCASE_BUILDDIR, and a set made with another value would be refused.
function(ternbox_use_gui_test_headers target)
    file(RELATIVE_PATH folder "${PROJECT_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}")
    string(MAKE_C_IDENTIFIER "gui_test_headers_${folder}" headers)
    if(NOT TARGET ${headers})
        ternbox_add_test_headers(${headers} "ternbox_app;Qt6::Test" ${TERNBOX_QT_TEST_HEADERS})
    endif()
    target_precompile_headers(${target} REUSE_FROM ${headers})
    # The tests include their moc output themselves; the file automoc adds is then all but
    # empty and would spend a second or two only loading the headers.
    set_source_files_properties("${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/mocs_compilation.cpp"
        TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
endfunction()
