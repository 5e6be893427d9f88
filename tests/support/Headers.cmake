# The library headers nearly every test file opens, parsed once a program instead of once a file:
# parsing them was most of a test file's compile time. Each file still includes what it uses.
set(PROCBENCH_TEST_HEADERS
  <gtest/gtest.h> <QBuffer> <QByteArray> <QColor> <QDir> <QFile> <QImage> <QString> <QTemporaryDir>
  <QtEndian> <algorithm> <cstdint> <cstring> <deque> <functional> <map> <string> <tuple> <vector>)
set(PROCBENCH_GUI_TEST_HEADERS
  <QMessageBox> <QMouseEvent> <QPointer> <QScrollBar> <QSignalSpy> <QTest> <memory> <vector>)

# procbench_test_headers(TARGET [GUI]): the target's files start from the headers above.
function(procbench_test_headers target)
  if(ARGN STREQUAL "GUI")
    target_precompile_headers(${target} PRIVATE ${PROCBENCH_GUI_TEST_HEADERS})
  else()
    target_precompile_headers(${target} PRIVATE ${PROCBENCH_TEST_HEADERS})
  endif()
endfunction()
