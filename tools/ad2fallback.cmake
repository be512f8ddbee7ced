# Turns an app-defaults file into the C++ initialiser of a fallback resource
# list, one string per resource, in file order.
#   cmake -DIN=<file.ad> -DOUT=<header> -DNAME=<array name> -P ad2fallback.cmake
# Lines ending in a backslash continue on the next line (the backslash and
# the line break are dropped, as the resource manager does); lines starting
# with '!' and blank lines are skipped.  Backslash sequences such as "\n" are
# kept for the resource manager to decode.
file(READ "${IN}" text)
string(REPLACE "\r" "" text "${text}")
string(REPLACE "\\\n" "" text "${text}")
# C string escapes; ';', '[' and ']' are written in octal so that CMake's
# list splitting below never sees them.
string(REPLACE "\\" "\\\\" text "${text}")
string(REPLACE "\"" "\\\"" text "${text}")
string(REPLACE ";" "\\073" text "${text}")
string(REPLACE "[" "\\133" text "${text}")
string(REPLACE "]" "\\135" text "${text}")
string(REPLACE "\n" ";" lines "${text}")
set(body "")
foreach(line IN LISTS lines)
  if(line MATCHES "^[ \t]*$" OR line MATCHES "^!")
    continue()
  endif()
  string(APPEND body "    \"${line}\",\n")
endforeach()
file(WRITE "${OUT}.tmp"
  "// Generated from ${IN} by tools/ad2fallback.cmake; do not edit.\n"
  "static const char *${NAME}[] = {\n${body}    nullptr,\n};\n")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
