# The project version for the code and the resource script, from project().
file(CONFIGURE OUTPUT ${TERVANIX_GENERATED}/version.h
  CONTENT "// Made by the build from the project version, CMakeLists.txt.
#pragma once

#define TERVANIX_VERSION_MAJOR ${PROJECT_VERSION_MAJOR}
#define TERVANIX_VERSION_MINOR ${PROJECT_VERSION_MINOR}
#define TERVANIX_VERSION_PATCH ${PROJECT_VERSION_PATCH}
#define TERVANIX_VERSION_TEXT \"${PROJECT_VERSION}\"
")
