# Install-time script, run after every other install rule: writes the uninstaller's list of what
# this install put into the prefix, in removal order. First line the marker, then the files, then
# every folder they created, deepest first, each as "<DIR>" (removed only when empty, so folders
# shared with other programs stay). Paths are the final ones, without DESTDIR, so a staged
# package lists where its files will live.

set(destdir "$ENV{DESTDIR}")
set(prefix "${CMAKE_INSTALL_PREFIX}")
if(NOT IS_ABSOLUTE "${prefix}")
  get_filename_component(prefix "${prefix}" ABSOLUTE)
endif()
# The uninstaller compares entries with its own canonical location, so write canonical paths when
# installing in place (a staged prefix need not exist yet on this machine).
set(written_prefix "${prefix}")
if(destdir STREQUAL "" AND EXISTS "${prefix}")
  file(REAL_PATH "${prefix}" written_prefix)
endif()
string(REGEX REPLACE "/+$" "" prefix "${prefix}")
string(REGEX REPLACE "/+$" "" written_prefix "${written_prefix}")
if(prefix MATCHES "[\r\n]")
  message(FATAL_ERROR "The install prefix holds a line break; the uninstall list cannot name it")
endif()

set(list_relative "${CLIPWRIGHT_UNINSTALL_LIST}")
set(list_file "${destdir}${prefix}/${list_relative}")

set(files "")
set(folders "")
foreach(installed IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
  # The manifest names files by their final path; take off DESTDIR should a version add it.
  if(NOT destdir STREQUAL "")
    string(FIND "${installed}" "${destdir}${prefix}/" at)
    if(at EQUAL 0)
      string(LENGTH "${destdir}" destdir_length)
      string(SUBSTRING "${installed}" ${destdir_length} -1 installed)
    endif()
  endif()
  string(LENGTH "${prefix}/" head_length)
  string(SUBSTRING "${installed}" 0 ${head_length} head)
  if(NOT head STREQUAL "${prefix}/")
    message(WARNING "Installed outside the prefix, not listed for the uninstaller: ${installed}")
    continue()
  endif()
  string(SUBSTRING "${installed}" ${head_length} -1 relative)
  if(relative STREQUAL list_relative)
    continue()
  endif()
  list(APPEND files "${relative}")
  get_filename_component(folder "${relative}" DIRECTORY)
  while(NOT folder STREQUAL "")
    list(APPEND folders "${folder}")
    get_filename_component(folder "${folder}" DIRECTORY)
  endwhile()
endforeach()
list(REMOVE_DUPLICATES files)
list(REMOVE_DUPLICATES folders)
list(SORT files)
# The list itself goes last among the files: the uninstaller has read it by then.
list(APPEND files "${list_relative}")

# Deepest folders first, so that each is empty when its turn comes.
set(by_depth "")
foreach(folder IN LISTS folders)
  string(REGEX MATCHALL "/" slashes "${folder}")
  list(LENGTH slashes depth)
  math(EXPR key "9999 - ${depth}")  # four digits, so text order is depth order
  list(APPEND by_depth "${key}|${folder}")
endforeach()
list(SORT by_depth)

set(text "Reelforge Uninstall\n")
foreach(relative IN LISTS files)
  string(APPEND text "${written_prefix}/${relative}\n")
endforeach()
foreach(entry IN LISTS by_depth)
  string(REGEX REPLACE "^[0-9]+\\|" "" folder "${entry}")
  string(APPEND text "<DIR>${written_prefix}/${folder}\n")
endforeach()

message(STATUS "Writing the uninstall list: ${list_file}")
file(WRITE "${list_file}" "${text}")
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${prefix}/${list_relative}")
