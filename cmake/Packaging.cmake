# The Debian package: cpack -G DEB --config build/release/CPackConfig.cmake makes
# quillet_<version>_amd64.deb from the same install rules as cmake --install.
#
# libcurl and libxlsxwriter are opened when first needed and not linked, so the dependencies
# that dpkg-shlibdeps reads from the programs miss them; they are named here, with Qt 6, ICU and
# SimpleIni, by the Debian packages that hold the libraries this build used.

# The package that holds a file, or "" when dpkg does not know it.
function(quillet_debian_package out file)
    set(${out} "" PARENT_SCOPE)
    find_program(DPKG_QUERY dpkg-query)
    if(NOT DPKG_QUERY)
        return()
    endif()
    get_filename_component(_real ${file} REALPATH)
    foreach(_candidate ${_real} ${file})
        # The library may be known by its path below /usr or below the merged /lib.
        string(REGEX REPLACE "^/lib/" "/usr/lib/" _usr ${_candidate})
        foreach(_path ${_candidate} ${_usr})
            execute_process(COMMAND ${DPKG_QUERY} -S ${_path} OUTPUT_VARIABLE _found
                            ERROR_QUIET RESULT_VARIABLE _failed)
            if(NOT _failed AND _found MATCHES "^([^:, ]+)")
                set(${out} ${CMAKE_MATCH_1} PARENT_SCOPE)
                return()
            endif()
        endforeach()
    endforeach()
endfunction()

# The shared library a program loads by its SONAME, looked up in the loader's folders.
function(quillet_library_path out soname)
    find_file(_lib_${soname} ${soname} PATHS /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE} /usr/lib
              /lib/${CMAKE_LIBRARY_ARCHITECTURE} NO_DEFAULT_PATH)
    set(${out} ${_lib_${soname}} PARENT_SCOPE)
endfunction()

set(_depends)
quillet_library_path(_curl ${QUILLET_CURL_SONAME})
quillet_library_path(_xlsx ${QUILLET_XLSXWRITER_SONAME})
foreach(_lib ${_curl} ${_xlsx})
    quillet_debian_package(_package ${_lib})
    if(_package)
        list(APPEND _depends ${_package})
    endif()
endforeach()
if(QUILLET_GUI)
    find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets PrintSupport)
    foreach(_target Qt6::Core Qt6::Gui Qt6::Widgets Qt6::PrintSupport)
        get_target_property(_location ${_target} IMPORTED_LOCATION_RELEASE)
        if(NOT _location)
            get_target_property(_location ${_target} IMPORTED_LOCATION)
        endif()
        if(_location)
            quillet_debian_package(_package ${_location})
            if(_package)
                list(APPEND _depends "${_package} (>= ${Qt6_VERSION_MAJOR}.${Qt6_VERSION_MINOR})")
            endif()
        endif()
    endforeach()
endif()
foreach(_lib ${ICU_LINK_LIBRARIES} ${SIMPLEINI_LINK_LIBRARIES})
    quillet_debian_package(_package ${_lib})
    # A development package names the headers; the library's own package is what runs.
    if(_package AND NOT _package MATCHES "-dev$")
        list(APPEND _depends ${_package})
    elseif(_package)
        get_filename_component(_real ${_lib} REALPATH)
        string(REGEX REPLACE "\\.so.*$" "" _stem ${_real})
        file(GLOB _runtime ${_stem}.so.*)
        list(GET _runtime 0 _first)
        quillet_debian_package(_package ${_first})
        if(_package)
            list(APPEND _depends ${_package})
        endif()
    endif()
endforeach()
list(REMOVE_DUPLICATES _depends)
string(REPLACE ";" ", " QUILLET_DEBIAN_DEPENDS "${_depends}")
message(STATUS "Debian package depends on: ${QUILLET_DEBIAN_DEPENDS}")

set(QUILLET_PACKAGE_CONTACT "Quillet developers <quillet@quillet.org>" CACHE STRING
    "The maintainer named in the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillet)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${QUILLET_PACKAGE_CONTACT})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "count and price the translatable words of web documents")
# The long description: CPack puts the summary before it and starts each line with a blank;
# an empty line becomes the paragraph break.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Quillet is a tool for translators and localisation agencies who quote the
translation of web content. It reads HTML, SHTML, ASP, SGML, XML and plain
text, sorts the translatable text into sections (META texts, ALT and
status-bar texts, buttons and list options, script dialog messages, body
text), counts the words, characters and lines of each section and prices
them in a summary that exports as XLSX, DBF, TXT and HTML.

The package holds the desktop program quillet and its command-line twin
quillet-count.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${QUILLET_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${QUILLET_DEBIAN_DEPENDS}")
# Without a font that has Chinese and Japanese characters the panes show such pages as boxes.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk | fonts-wqy-microhei")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# A package is made from the install rules alone, never from the build tree's own files.
set(CPACK_SOURCE_IGNORE_FILES "/build/")
include(CPack)
