# What `cmake --install` puts where.
#
# One program folder, <prefix>/lib/corvane, holds the programs and everything they look for beside
# themselves: the client takes its program folder from where its executable lies and finds wendrel, Quillet,
# the remote desktop templates (and an organisation's cfg.ini) there; wendrel finds wendrel.ovpn there.
#
# The tunnel that wendrel leaves running is ended through OpenVPN's management socket in /run/corvane/<uid>,
# and wendrel leaves its result ("ozvpn.data") for the dialling user in the same folder: wendrel makes
# /run/corvane (root's, 0755) and in it a folder for the dialling user (that user's, 0700) each time it
# dials, since /run is emptied at every start of the machine; nothing is installed there, and no shared
# folder or group is needed.
#
# The polkit action lets the client start wendrel through pkexec after an administrator's authentication.
# polkit reads actions only from /usr/share/polkit-1/actions, whatever the prefix.
#
# A desktop user finds the client where such users look first: the command `corvane` in <prefix>/bin, and
# an entry in the desktop's application menu (<prefix>/share/applications) with the program's icon in the
# hicolor theme. The command is a relative link to the program: the client takes its folder from the file
# the kernel runs (/proc/self/exe, the link's target), so started through the link it still finds what
# lies beside it.

set(CORVANE_INSTALL_PROGRAM_DIR "lib/corvane" CACHE STRING "Program folder, relative to the install prefix")
set(CORVANE_POLKIT_ACTIONS_DIR "/usr/share/polkit-1/actions" CACHE PATH "Where polkit reads its actions")
set(CORVANE_POLKIT_ACTION "org.corvane.wendrel")

set(corvane_programs Corvane wendrel)
if(TARGET Quillet)
    list(APPEND corvane_programs Quillet)
endif()
install(TARGETS ${corvane_programs} RUNTIME DESTINATION ${CORVANE_INSTALL_PROGRAM_DIR})

file(GLOB corvane_rdp_templates CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/resources/rdp/*.rdp)
file(GLOB corvane_pictures CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/resources/icons/*.png)
install(FILES ${CMAKE_SOURCE_DIR}/src/dialler/wendrel.ovpn ${corvane_rdp_templates} ${corvane_pictures}
    DESTINATION ${CORVANE_INSTALL_PROGRAM_DIR})

include(GNUInstallDirs)
set(CORVANE_COMMAND "corvane")
file(RELATIVE_PATH corvane_command_target /prefix/${CMAKE_INSTALL_BINDIR}
    /prefix/${CORVANE_INSTALL_PROGRAM_DIR}/Corvane)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/install)
file(CREATE_LINK ${corvane_command_target} ${CMAKE_BINARY_DIR}/install/${CORVANE_COMMAND} SYMBOLIC)
install(FILES ${CMAKE_BINARY_DIR}/install/${CORVANE_COMMAND} DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_SOURCE_DIR}/resources/icons/corvane.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/64x64/apps)

# The polkit action and the menu entry need the final prefix, known only when installing.
configure_file(${CMAKE_CURRENT_LIST_DIR}/CorvaneInstallSystem.cmake.in
    ${CMAKE_BINARY_DIR}/CorvaneInstallSystem.cmake @ONLY)
install(SCRIPT ${CMAKE_BINARY_DIR}/CorvaneInstallSystem.cmake)
configure_file(${CMAKE_CURRENT_LIST_DIR}/CorvaneInstallDesktop.cmake.in
    ${CMAKE_BINARY_DIR}/CorvaneInstallDesktop.cmake @ONLY)
install(SCRIPT ${CMAKE_BINARY_DIR}/CorvaneInstallDesktop.cmake)
