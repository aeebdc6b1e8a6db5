# Precompiled Qt headers for the test binaries. A test's own code is small; most of its compile
# time goes into parsing QTest and the Qt headers, so they are compiled once and shared.
#
# Clang only: it loads a precompiled header lazily, GCC 12 reads the whole file at every use and
# gains nothing. Clang refuses a header made with a command-line macro the test lacks or defines
# otherwise, and QTest's headers test QT_GUI_LIB, QT_WIDGETS_LIB and QT_NETWORK_LIB: there is one
# header for each kind of test (Qt Core only, Gui or Widgets, each with or without Network), each
# made by a small target of its own with the tests' flags. Off by default under a compiler cache,
# which does not cache compiles that use one unless told to.
if(CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache")
    set(hc_pch_default OFF)
else()
    set(hc_pch_default ON)
endif()
option(HC_PCH "Precompile the Qt headers the tests share (clang)" ${hc_pch_default})
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    set(HC_PCH OFF)
endif()

set(HC_PCH_CORE QTest QSignalSpy QBuffer QCoreApplication QCryptographicHash QDateTime QDir QDirIterator
    QElapsedTimer QFile QFileInfo QHash QJsonArray QJsonDocument QJsonObject QProcess QRegularExpression
    QSaveFile QSet QTemporaryDir QTextStream QThread QTimer QUrl)
set(HC_PCH_GUI ${HC_PCH_CORE} QImage QColor QPainter)
set(HC_PCH_WIDGETS ${HC_PCH_GUI} QAbstractButton QAction QApplication QComboBox QHeaderView QLabel QLineEdit
    QMenu QMessageBox QPushButton QToolButton QTreeView QVBoxLayout)

# _hc_qt_kind(target var): "core", "gui" or "widgets", with "_network" where Qt Network is there
# too: the Qt modules whose macros reach the target's compiles (its links and, through them, every
# public link). Those four macros are the ones the Qt headers test.
function(_hc_qt_kind target var)
    get_target_property(pending ${target} LINK_LIBRARIES)
    set(seen)
    while(pending)
        list(POP_FRONT pending item)
        if(NOT item OR item MATCHES "^\\$<|^::@" OR item IN_LIST seen OR NOT TARGET ${item})
            continue()
        endif()
        get_target_property(real ${item} ALIASED_TARGET)
        if(real)
            set(item ${real})
        endif()
        list(APPEND seen ${item})
        get_target_property(more ${item} INTERFACE_LINK_LIBRARIES)
        if(more)
            list(APPEND pending ${more})
        endif()
    endwhile()
    set(kind core)
    if(Qt6::Widgets IN_LIST seen)
        set(kind widgets)
    elseif(Qt6::Gui IN_LIST seen)
        set(kind gui)
    endif()
    if(Qt6::Network IN_LIST seen)
        string(APPEND kind _network)
    endif()
    set(${var} ${kind} PARENT_SCOPE)
endfunction()

# hc_precompile_test(target): gives a test the shared header of its kind. Called at the end of the
# configuration, when every link of the test is known.
function(hc_precompile_test target)
    _hc_qt_kind(${target} kind)
    set(donor hc_pch_test_${kind})
    if(NOT TARGET ${donor})
        string(REGEX REPLACE "_network$" "" base ${kind})
        string(TOUPPER ${base} upper)
        set(main ${CMAKE_BINARY_DIR}/hc_pch_main.cpp)
        if(NOT EXISTS ${main})
            file(WRITE ${main} "int main()\n{\n    return 0;\n}\n")
        endif()
        add_executable(${donor} EXCLUDE_FROM_ALL ${main})
        set_target_properties(${donor} PROPERTIES AUTOMOC OFF AUTOUIC OFF
            RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/pch)
        set(qt Qt6::Core)
        if(base STREQUAL "gui")
            set(qt Qt6::Gui)
        elseif(base STREQUAL "widgets")
            set(qt Qt6::Widgets)
        endif()
        if(kind MATCHES "_network$")
            list(APPEND qt Qt6::Network)
        endif()
        target_link_libraries(${donor} PRIVATE Qt6::Test ${qt})
        hc_test_compile_settings(${donor})
        list(TRANSFORM HC_PCH_${upper} PREPEND "$<$<COMPILE_LANGUAGE:CXX>:<" OUTPUT_VARIABLE headers)
        list(TRANSFORM headers APPEND ">>")
        target_precompile_headers(${donor} PRIVATE ${headers})
    endif()
    target_precompile_headers(${target} REUSE_FROM ${donor})
endfunction()
