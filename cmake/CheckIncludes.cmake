# Checks the includes of every source file (cmake -DSOURCE_DIR=... -P):
# - none climbs out of its folder with "../": an include names its layer's
#   folder from the top, so the include directories decide what it may see;
# - the terminal front end includes neither the job state nor an engine: it
#   works through the workflow's calls only.
# Fails the build with the offending lines.
set(folders platform bitstream container engine repair_mov repair_avi workflow cli app controls links tests bench tools)
set(failures "")
foreach(folder ${folders})
  file(GLOB_RECURSE files ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.cpp)
  foreach(f ${files})
    file(STRINGS ${f} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][^\">]*\\.\\./")
    foreach(line ${lines})
      string(APPEND failures "${f}: ${line}\n")
    endforeach()
  endforeach()
endforeach()
file(GLOB_RECURSE front ${SOURCE_DIR}/cli/*.h ${SOURCE_DIR}/cli/*.cpp)
foreach(f ${front})
  file(STRINGS ${f} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"(workflow/JobState\\.h|engine/|repair_mov/|repair_avi/)")
  foreach(line ${lines})
    string(APPEND failures "${f}: ${line}\n")
  endforeach()
endforeach()
if(failures)
  message(FATAL_ERROR "Includes that break the layers:\n${failures}")
endif()
