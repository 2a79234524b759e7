# Writes a C++ header that holds one text file as a raw string literal, so the
# file stays the one copy that is read, reviewed and tested as it is.
#   cmake -DINPUT=file -DOUTPUT=header -DNAME=identifier -P EmbedScript.cmake
foreach(var INPUT OUTPUT NAME)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "EmbedScript.cmake needs -D${var}=...")
  endif()
endforeach()

set(delimiter "qvembed")
get_filename_component(name "${INPUT}" NAME)
file(READ "${INPUT}" text)
string(FIND "${text}" ")${delimiter}\"" found)
if(NOT found EQUAL -1)
  message(FATAL_ERROR
    "${INPUT} holds )${delimiter}\", which would end the raw string early")
endif()

file(WRITE "${OUTPUT}.tmp"
  "// Generated at build time from ${name}; edit that file.\n"
  "#pragma once\n\n"
  "inline constexpr char ${NAME}[] = R\"${delimiter}(${text})${delimiter}\";\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
