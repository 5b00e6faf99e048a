# Code that builds on one kind of system only stands in a folder named for
# that system, posix/ or win32/, inside the room it belongs to
# (console/terminal/posix/, console/host/win32/, ...), and so do its tests
# (tests/console/host/posix/, ...). Everything else builds on every system,
# so the pure code of each backend is tested on both.
if(WIN32)
  set(VN_SYSTEM_FOLDER win32)
  set(VN_OTHER_SYSTEM_FOLDER posix)
else()
  set(VN_SYSTEM_FOLDER posix)
  set(VN_OTHER_SYSTEM_FOLDER win32)
endif()

# Drops from the list named `var` the files in a folder of the other system.
function(vn_this_system_only var)
  set(files ${${var}})
  list(FILTER files EXCLUDE REGEX "/${VN_OTHER_SYSTEM_FOLDER}/")
  set(${var} ${files} PARENT_SCOPE)
endfunction()
