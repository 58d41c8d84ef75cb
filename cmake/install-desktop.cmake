# Install step for the desktop: the entry that names the program as the handler of its link
# scheme, then (unless staged into DESTDIR) the registration of that handler for this user.
# Set before inclusion: ZOLT_SOURCE_DIR, ZOLT_IDENTIFIER, ZOLT_PRODUCT_NAME, ZOLT_DESCRIPTION,
# ZOLT_SCHEME.

# The program's path as one Exec argument: quoted when it holds a reserved character (some
# launchers read only the plain form), the quoting's escapes first, then the value's own.
function(desktop_exec_argument path out)
  string(REPLACE "%" "%%" plain "${path}")
  set(reserved FALSE)
  foreach(c " " "\t" "\n" "\"" "'" "\\" ">" "<" "~" "|" "&" ";" "$" "*" "?" "#" "(" ")" "`")
    string(FIND "${path}" "${c}" at)
    if(NOT at EQUAL -1)
      set(reserved TRUE)
    endif()
  endforeach()
  if(NOT reserved)
    set(${out} "${plain}" PARENT_SCOPE)
    return()
  endif()
  string(REPLACE "\\" "\\\\" quoted "${plain}")
  string(REPLACE "\"" "\\\"" quoted "${quoted}")
  string(REPLACE "`" "\\`" quoted "${quoted}")
  string(REPLACE "$" "\\$" quoted "${quoted}")
  string(REPLACE "\\" "\\\\" quoted "${quoted}")
  set(${out} "\"${quoted}\"" PARENT_SCOPE)
endfunction()

desktop_exec_argument("${CMAKE_INSTALL_PREFIX}/bin/zolt-tray" ZOLT_EXEC)
set(applications "${CMAKE_INSTALL_PREFIX}/share/applications")
set(entry "${applications}/${ZOLT_IDENTIFIER}.desktop")
configure_file("${ZOLT_SOURCE_DIR}/config/zolt-tray.desktop.in" "$ENV{DESTDIR}${entry}" @ONLY)
message(STATUS "Installing: $ENV{DESTDIR}${entry}")

if(NOT "$ENV{DESTDIR}" STREQUAL "")
  return()
endif()
find_program(UPDATE_DESKTOP_DATABASE update-desktop-database)
find_program(XDG_MIME xdg-mime)
if(NOT UPDATE_DESKTOP_DATABASE OR NOT XDG_MIME)
  message(WARNING "update-desktop-database or xdg-mime is missing: zolt:// links are not registered")
  return()
endif()
execute_process(COMMAND "${UPDATE_DESKTOP_DATABASE}" "${applications}" COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND "${XDG_MIME}" default "${ZOLT_IDENTIFIER}.desktop" "x-scheme-handler/${ZOLT_SCHEME}"
                COMMAND_ERROR_IS_FATAL ANY)
message(STATUS "Registered ${ZOLT_IDENTIFIER}.desktop for ${ZOLT_SCHEME}: links")
