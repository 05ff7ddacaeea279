# Every outside library the project links, found once; targets below use the imported names.
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(GTest REQUIRED)
find_package(ZLIB REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(benchmark QUIET)

pkg_check_modules(GLIB REQUIRED IMPORTED_TARGET glib-2.0 gio-2.0 gio-unix-2.0)
pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
pkg_check_modules(XRANDR REQUIRED IMPORTED_TARGET xrandr x11)
pkg_check_modules(TORRENT REQUIRED IMPORTED_TARGET libtorrent-rasterbar)
pkg_check_modules(TOMCRYPT REQUIRED IMPORTED_TARGET libtomcrypt)
pkg_check_modules(TOMMATH REQUIRED IMPORTED_TARGET libtommath)
pkg_check_modules(TBB REQUIRED IMPORTED_TARGET tbb)
find_library(TINYXML_LIBRARY NAMES tinyxml REQUIRED)
find_path(TINYXML_INCLUDE_DIR tinyxml.h REQUIRED)
add_library(tinyxml::tinyxml UNKNOWN IMPORTED)
set_target_properties(tinyxml::tinyxml PROPERTIES IMPORTED_LOCATION ${TINYXML_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${TINYXML_INCLUDE_DIR})

# ClientForge's window toolkit, through wx-config.
find_package(wxWidgets REQUIRED COMPONENTS core base)
add_library(wxwidgets INTERFACE)
target_include_directories(wxwidgets SYSTEM INTERFACE ${wxWidgets_INCLUDE_DIRS})
target_compile_definitions(wxwidgets INTERFACE ${wxWidgets_DEFINITIONS})
target_compile_options(wxwidgets INTERFACE ${wxWidgets_CXX_FLAGS})
target_link_libraries(wxwidgets INTERFACE ${wxWidgets_LIBRARIES})
