# cmake --install BUILD --prefix P: the program folder in P/lib/tarnel (the programs, the to-do
# library, Tarnel.hlp), links to the programs in P/bin, and the desktop entry, icons and
# AppStream metainfo under P/share. The program finds its folder, and so tarnel.mdb, from its
# own location, which the kernel gives with every link resolved.

set(TARNEL_INSTALL_PROGRAM_DIR lib/tarnel)
set(TARNEL_APP_ID org.tarnel.Tarnel)

install(TARGETS tarnel RUNTIME DESTINATION ${TARNEL_INSTALL_PROGRAM_DIR})
if(TARGET tarnel-admin)
    install(TARGETS tarnel-admin RUNTIME DESTINATION ${TARNEL_INSTALL_PROGRAM_DIR})
endif()
get_target_property(_tarnel_todolist_type tarnel_todolist TYPE)
if(_tarnel_todolist_type STREQUAL "SHARED_LIBRARY")
    install(TARGETS tarnel_todolist LIBRARY DESTINATION ${TARNEL_INSTALL_PROGRAM_DIR})
endif()
if(TARGET tarnel_collation)
    install(TARGETS tarnel_collation LIBRARY DESTINATION ${TARNEL_INSTALL_PROGRAM_DIR})
endif()
if(EXISTS ${PROJECT_SOURCE_DIR}/resources/help/Tarnel.hlp)
    install(FILES ${PROJECT_SOURCE_DIR}/resources/help/Tarnel.hlp DESTINATION ${TARNEL_INSTALL_PROGRAM_DIR})
endif()

# The links in bin are relative, so the installed tree can be moved as a whole.
foreach(_tarnel_program tarnel tarnel-admin)
    if(TARGET ${_tarnel_program})
        install(CODE "
            set(_link \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/${_tarnel_program}\")
            file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
            message(STATUS \"Installing: \${_link} -> ../${TARNEL_INSTALL_PROGRAM_DIR}/${_tarnel_program}\")
            file(CREATE_LINK \"../${TARNEL_INSTALL_PROGRAM_DIR}/${_tarnel_program}\" \"\${_link}\" SYMBOLIC)
            list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${_link}\")
        ")
    endif()
endforeach()

# The desktop entry starts the installed program by its full path, so it works also where P/bin
# is not on the PATH (~/.local/bin often is not). The path is quoted and escaped as freedesktop.org
# desktop entries require.
install(CODE "
    set(_exec \"\${CMAKE_INSTALL_PREFIX}/bin/tarnel\")
    string(REPLACE \"\\\\\" \"\\\\\\\\\" _exec \"\${_exec}\")
    string(REPLACE \"\\\"\" \"\\\\\\\"\" _exec \"\${_exec}\")
    string(REPLACE \"`\" \"\\\\`\" _exec \"\${_exec}\")
    string(REPLACE \"\\\$\" \"\\\\\\\$\" _exec \"\${_exec}\")
    string(REPLACE \"\\\\\" \"\\\\\\\\\" _exec \"\${_exec}\")
    string(REPLACE \"%\" \"%%\" _exec \"\${_exec}\")
    set(TARNEL_DESKTOP_EXEC \"\\\"\${_exec}\\\"\")
    set(_desktop \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/share/applications/${TARNEL_APP_ID}.desktop\")
    message(STATUS \"Installing: \${_desktop}\")
    configure_file(\"${PROJECT_SOURCE_DIR}/packaging/${TARNEL_APP_ID}.desktop.in\" \"\${_desktop}\" @ONLY)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${_desktop}\")
")

configure_file(${PROJECT_SOURCE_DIR}/packaging/${TARNEL_APP_ID}.metainfo.xml.in
               ${CMAKE_BINARY_DIR}/packaging/${TARNEL_APP_ID}.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/${TARNEL_APP_ID}.metainfo.xml DESTINATION share/metainfo)

# The window icon is the application icon.
install(FILES ${PROJECT_SOURCE_DIR}/resources/images/tarnel.svg DESTINATION share/icons/hicolor/scalable/apps)
foreach(_tarnel_size 16 32)
    if(EXISTS ${PROJECT_SOURCE_DIR}/resources/images/tarnel-${_tarnel_size}.png)
        install(FILES ${PROJECT_SOURCE_DIR}/resources/images/tarnel-${_tarnel_size}.png
                DESTINATION share/icons/hicolor/${_tarnel_size}x${_tarnel_size}/apps RENAME tarnel.png)
    endif()
endforeach()
