# System libraries, all from Debian packages (see scripts/install-deps.sh).
# Their headers are included as system headers so their warnings stay theirs.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(OpenGL REQUIRED)

pkg_check_modules(GLFW3 REQUIRED IMPORTED_TARGET glfw3)
# Whoever includes GLFW includes the GL headers it needs itself (GLEW first).
set_property(TARGET PkgConfig::GLFW3 APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS GLFW_INCLUDE_NONE)
pkg_check_modules(GLEW REQUIRED IMPORTED_TARGET glew)
pkg_check_modules(OPENAL REQUIRED IMPORTED_TARGET openal)
pkg_check_modules(ENET REQUIRED IMPORTED_TARGET libenet)
pkg_check_modules(DEFLATE REQUIRED IMPORTED_TARGET libdeflate)
pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)
pkg_check_modules(CGLM REQUIRED IMPORTED_TARGET cglm)
pkg_check_modules(INIH REQUIRED IMPORTED_TARGET inih)
pkg_check_modules(STB REQUIRED IMPORTED_TARGET stb)
# Small libraries go into the programs whole where Debian ships their archive:
# each shared object is one more the loader maps and relocates before main.
# GLEW stays shared: Debian's rules forbid a package to carry its own copy.
foreach(lib STB:stb INIH:inih DEFLATE:deflate)
  string(REPLACE ":" ";" pair ${lib})
  list(GET pair 0 var)
  list(GET pair 1 name)
  find_library(${var}_ARCHIVE NAMES lib${name}.a)
  if(${var}_ARCHIVE)
    get_target_property(links PkgConfig::${var} INTERFACE_LINK_LIBRARIES)
    list(TRANSFORM links REPLACE ".*/lib${name}\\.so$" "${${var}_ARCHIVE}")
    set_target_properties(PkgConfig::${var} PROPERTIES INTERFACE_LINK_LIBRARIES "${links}")
  endif()
endforeach()
find_package(nlohmann_json 3 REQUIRED)
# The server's bans and statistics, and its configuration file (toml++ is used header-only).
find_package(SQLite3 REQUIRED)
find_path(TOMLPLUSPLUS_INCLUDE_DIR toml++/toml.h REQUIRED)
find_package(GTest REQUIRED)
if(PM_BENCH)
  find_package(benchmark REQUIRED)
endif()

find_path(LODEPNG_INCLUDE_DIR lodepng.h REQUIRED)
find_library(LODEPNG_LIBRARY lodepng REQUIRED)
add_library(pm_lodepng INTERFACE)
target_include_directories(pm_lodepng SYSTEM INTERFACE ${LODEPNG_INCLUDE_DIR})
target_link_libraries(pm_lodepng INTERFACE ${LODEPNG_LIBRARY})

