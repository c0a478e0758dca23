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
#
# A package upgrade (Qt, linux-libc-dev) gives the headers it replaces the package's own, older times, which
# ninja takes for unchanged. Clang records each header's time in a precompiled header and would then stop
# the next compile; -fpch-validate-input-files-content makes it compare the content instead, and a check
# before every build has the precompiled header built again when that content changed
# (precompiled-inputs.sh).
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
    <QSslConfiguration> <QTcpServer> <QTcpSocket>)
set(corvane_precompiled_widgets_headers
    ${corvane_precompiled_core_headers}
    <QApplication> <QCheckBox> <QComboBox> <QDialog> <QHeaderView> <QIcon> <QKeyEvent> <QLabel> <QLineEdit>
    <QMainWindow> <QMessageBox> <QMouseEvent> <QPainter> <QPixmap> <QPushButton> <QTreeWidget> <QWidget>)

set(corvane_precompiled_flags)
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    set(corvane_precompiled_flags -fpch-validate-input-files-content)
endif()
set(corvane_precompiled_inputs ${CMAKE_CURRENT_LIST_DIR}/precompiled-inputs.sh)

# The sets are built in two small libraries of their own with the flags every target shares. Each set
# includes a stamp header that the check before every build rewrites when a header the set was built from
# changed its content; the set's compiler launcher lists that content after each build of the set.
function(corvane_add_precompiled_set name)
    cmake_parse_arguments(S "" "" "HEADERS;LIBS" ${ARGN})
    set(source ${CMAKE_BINARY_DIR}/${name}.cpp)
    set(inputs ${CMAKE_BINARY_DIR}/${name}.inputs)
    set(stamp ${CMAKE_BINARY_DIR}/${name}_inputs.h)
    file(CONFIGURE OUTPUT ${source} CONTENT "// The precompiled header is this library's only product.\n")
    add_custom_target(${name}_inputs
        COMMAND bash ${corvane_precompiled_inputs} check ${inputs} ${stamp}
        BYPRODUCTS ${stamp}
        WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
        COMMENT "Checking the headers ${name} was built from"
        VERBATIM)
    add_library(${name} STATIC ${source})
    add_dependencies(${name} ${name}_inputs)
    target_link_libraries(${name} PRIVATE corvane_common ${S_LIBS})
    target_compile_options(${name} PRIVATE ${corvane_precompiled_flags})
    set(launcher bash ${corvane_precompiled_inputs} record ${inputs} ${CMAKE_CXX_COMPILER_LAUNCHER})
    set_target_properties(${name} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF CXX_COMPILER_LAUNCHER "${launcher}")
    target_precompile_headers(${name} PRIVATE ${stamp} ${S_HEADERS})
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
                target_compile_options(${target} PRIVATE ${corvane_precompiled_flags})
            elseif(uses_core AND uses_network)
                target_precompile_headers(${target} REUSE_FROM corvane_precompiled_core)
                target_compile_options(${target} PRIVATE ${corvane_precompiled_flags})
            endif()
        endforeach()
        get_property(subfolders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
        if(subfolders)
            corvane_precompile_qt_targets(${subfolders})
        endif()
    endforeach()
endfunction()
