# The build's default ICE servers of one-to-one calls. The value has the form of the "iceServers"
# setting: entries separated by ";" (a CMake list) or by line breaks, each in the call library's
# form "url [url…][|user|credential]". Writes them as C++ string literals, one per line, into
# file for calls/iceservers.cpp; the file changes only when the entries do.
function(vorn_write_ice_servers value file)
  string(REPLACE "\n" ";" entries "${value}")
  set(out "// Generated from the build's VORN_ICE_SERVERS.\n")
  foreach(entry IN LISTS entries)
    string(STRIP "${entry}" entry)
    if(entry STREQUAL "")
      continue()
    endif()
    string(REPLACE "\\" "\\\\" entry "${entry}")
    string(REPLACE "\"" "\\\"" entry "${entry}")
    string(APPEND out "QStringLiteral(\"${entry}\"),\n")
  endforeach()
  file(WRITE "${file}.new" "${out}")
  file(COPY_FILE "${file}.new" "${file}" ONLY_IF_DIFFERENT)
  file(REMOVE "${file}.new")
endfunction()
