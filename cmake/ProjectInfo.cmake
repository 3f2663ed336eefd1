# Writes ProjectInfo.h: the version (the project's own, plus `git describe`
# when built from a checkout) and the project's web pages. Run at every
# build; the file is rewritten only when its content changes.
#   cmake -DSOURCE_DIR=.. -DOUTPUT=.. -DVERSION=.. -DHOME_PAGE=.. -DMANUAL_PAGE=.. -DSUPPORT_PAGE=.. -P ProjectInfo.cmake
set(version "${VERSION}")
find_program(GIT git)
if(GIT AND EXISTS "${SOURCE_DIR}/.git")
  execute_process(COMMAND "${GIT}" -C "${SOURCE_DIR}" describe --always --dirty
                  OUTPUT_VARIABLE described OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE failed ERROR_QUIET)
  if(NOT failed AND described)
    set(version "${version} (${described})")
  endif()
endif()
set(content "// Made by cmake/ProjectInfo.cmake at build time; do not edit.
#pragma once
#define QV_VERSION_TEXT \"${version}\"
#define QV_HOME_PAGE \"${HOME_PAGE}\"
#define QV_MANUAL_PAGE \"${MANUAL_PAGE}\"
#define QV_SUPPORT_PAGE \"${SUPPORT_PAGE}\"
")
set(old "")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL content)
  file(WRITE "${OUTPUT}" "${content}")
endif()
