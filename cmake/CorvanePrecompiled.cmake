# Precompiled Qt headers. Reading Qt's headers is most of the compile time of a small file, and nearly every
# file reads the same ones, so they are compiled once per build folder, in two sets: one for code that uses
# Qt Core and Network, one for code that also uses Widgets. Every Qt target takes the set it can use
# (corvane_precompile_qt_targets, called once after all folders are read).
#
# Only headers that no per-target macro changes belong here: Qt Test's and Qt HTTP Server's headers depend
# on macros that differ between targets (QT_WIDGETS_LIB, QT_TESTCASE_BUILDDIR), so each test still reads
# those itself. A precompiled header also hides a missing include; configure with
# -DCORVANE_PRECOMPILE_HEADERS=OFF to check that every file includes what it uses.
#
# On by default with Clang only: Clang reads a precompiled header lazily, while GCC loads the whole of it
# (about 200 MB for these sets) into every compile, which in a parallel build costs more than it saves.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    set(corvane_precompile_default ON)
else()
    set(corvane_precompile_default OFF)
endif()
option(CORVANE_PRECOMPILE_HEADERS "Precompile the Qt headers most files use" ${corvane_precompile_default})

set(corvane_precompiled_core_headers
    <algorithm> <functional> <memory> <optional> <vector>
    <QByteArray> <QCoreApplication> <QDateTime> <QDeadlineTimer> <QDir> <QElapsedTimer> <QFile> <QFileInfo>
    <QHash> <QJsonArray> <QJsonDocument> <QJsonObject> <QList> <QObject> <QPointer> <QProcess>
    <QRegularExpression> <QScopeGuard> <QString> <QStringList> <QTemporaryDir> <QThread> <QTimer> <QUrl>
    <QVariant> <QXmlStreamReader> <QXmlStreamWriter>
    <QNetworkAccessManager> <QNetworkReply> <QSslConfiguration> <QTcpServer> <QTcpSocket>)
set(corvane_precompiled_widgets_headers
    ${corvane_precompiled_core_headers}
    <QApplication> <QCheckBox> <QComboBox> <QDialog> <QHeaderView> <QIcon> <QKeyEvent> <QLabel> <QLineEdit>
    <QMainWindow> <QMessageBox> <QMouseEvent> <QPainter> <QPixmap> <QPushButton> <QTreeWidget> <QWidget>)

# The sets are built in two small libraries of their own with the flags every target shares.
function(corvane_add_precompiled_set name)
    cmake_parse_arguments(S "" "" "HEADERS;LIBS" ${ARGN})
    set(source ${CMAKE_BINARY_DIR}/${name}.cpp)
    file(CONFIGURE OUTPUT ${source} CONTENT "// The precompiled header is this library's only product.\n")
    add_library(${name} STATIC ${source})
    target_link_libraries(${name} PRIVATE corvane_common ${S_LIBS})
    set_target_properties(${name} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
    target_precompile_headers(${name} PRIVATE ${S_HEADERS})
endfunction()

# corvane_links_to(<target> <library> <out>) tells whether <target> links <library>, directly or through
# the project's own libraries.
function(corvane_links_to target library out)
    set(found OFF)
    get_target_property(type ${target} TYPE)
    set(libraries)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
        get_target_property(libraries ${target} LINK_LIBRARIES)
    endif()
    get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
    foreach(item IN LISTS libraries interface)
        if(item STREQUAL library)
            set(found ON)
        elseif(item MATCHES "^corvane_" AND TARGET ${item})
            corvane_links_to(${item} ${library} nested)
            if(nested)
                set(found ON)
            endif()
        endif()
        if(found)
            break()
        endif()
    endforeach()
    set(${out} ${found} PARENT_SCOPE)
endfunction()

# corvane_precompile_qt_targets(<folder>...) gives every Qt target built in the folders (and below) the set
# it can use. Targets that set CORVANE_OWN_FLAGS (the fuzz targets, built with other sanitizer flags) and
# programs without Qt keep compiling on their own.
function(corvane_precompile_qt_targets)
    if(NOT CORVANE_PRECOMPILE_HEADERS)
        return()
    endif()
    if(NOT TARGET corvane_precompiled_core)
        corvane_add_precompiled_set(corvane_precompiled_core
            HEADERS ${corvane_precompiled_core_headers} LIBS Qt6::Core Qt6::Network)
        corvane_add_precompiled_set(corvane_precompiled_widgets
            HEADERS ${corvane_precompiled_widgets_headers} LIBS Qt6::Widgets Qt6::Network)
    endif()
    foreach(folder ${ARGN})
        get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
        foreach(target ${targets})
            get_target_property(type ${target} TYPE)
            get_target_property(own_flags ${target} CORVANE_OWN_FLAGS)
            if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|OBJECT_LIBRARY)$" OR own_flags
               OR target MATCHES "^corvane_precompiled_")
                continue()
            endif()
            corvane_links_to(${target} Qt6::Core uses_core)
            corvane_links_to(${target} Qt6::Network uses_network)
            corvane_links_to(${target} Qt6::Widgets uses_widgets)
            if(uses_widgets AND uses_network)
                target_precompile_headers(${target} REUSE_FROM corvane_precompiled_widgets)
            elseif(uses_core AND uses_network)
                target_precompile_headers(${target} REUSE_FROM corvane_precompiled_core)
            endif()
        endforeach()
        get_property(subfolders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
        if(subfolders)
            corvane_precompile_qt_targets(${subfolders})
        endif()
    endforeach()
endfunction()
