# cmake -DSOURCE_DIR=<source folder> -P check_layers.cmake
# Fails when a lower layer includes a header of a library above it: text/ stands alone, os/ sits on text/.
set(layers
  "text:os|mc|host|app|dock"
  "os:mc|host|app|dock")
set(found "")
foreach(layer ${layers})
  string(REPLACE ":" ";" parts ${layer})
  list(GET parts 0 folder)
  list(GET parts 1 above)
  file(GLOB_RECURSE files ${SOURCE_DIR}/${folder}/*.cpp ${SOURCE_DIR}/${folder}/*.hpp ${SOURCE_DIR}/${folder}/*.inc)
  foreach(file ${files})
    file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<](${above})/")
    foreach(line ${lines})
      file(RELATIVE_PATH name ${SOURCE_DIR} ${file})
      string(APPEND found "  ${name}: ${line}\n")
    endforeach()
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "A lower layer includes a library above it:\n${found}")
endif()
