# Every dependency is a Debian package; scripts/setup.sh installs them.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

# LuaJIT is Debian's source package built with our fix by scripts/build_luajit.sh (run by
# scripts/setup.sh) into .deps/luajit-<version>-<key>/, <key> hashing the patch and the
# script as that script does, so a changed patch needs a new build.
file(READ ${CMAKE_SOURCE_DIR}/cmake/luajit/trace-exit-gc.patch GH_LUAJIT_PATCH)
file(READ ${CMAKE_SOURCE_DIR}/scripts/build_luajit.sh GH_LUAJIT_SCRIPT)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/cmake/luajit/trace-exit-gc.patch ${CMAKE_SOURCE_DIR}/scripts/build_luajit.sh)
string(SHA256 GH_LUAJIT_KEY "${GH_LUAJIT_PATCH}${GH_LUAJIT_SCRIPT}")
string(SUBSTRING ${GH_LUAJIT_KEY} 0 12 GH_LUAJIT_KEY)
file(GLOB GH_LUAJIT_LIB ${CMAKE_SOURCE_DIR}/.deps/luajit-*-${GH_LUAJIT_KEY}/lib/*/libluajit-5.1.a)
if(NOT GH_LUAJIT_LIB)
  message(FATAL_ERROR "The LuaJIT this project builds is missing or out of date "
    "(no .deps/luajit-*-${GH_LUAJIT_KEY}/): run `bash scripts/setup.sh` first.")
endif()
list(GET GH_LUAJIT_LIB 0 GH_LUAJIT_LIB)
cmake_path(GET GH_LUAJIT_LIB PARENT_PATH GH_LUAJIT_DIR)
cmake_path(GET GH_LUAJIT_DIR PARENT_PATH GH_LUAJIT_DIR)
cmake_path(GET GH_LUAJIT_DIR PARENT_PATH GH_LUAJIT_DIR)
add_library(luajit::luajit STATIC IMPORTED)
set_target_properties(luajit::luajit PROPERTIES IMPORTED_LOCATION ${GH_LUAJIT_LIB})
target_include_directories(luajit::luajit INTERFACE ${GH_LUAJIT_DIR}/include/luajit-2.1)
# Lua C modules required into a plain state (the benchmarks' lua-cjson peer) take the Lua
# API from the program, as they took it from Debian's shared library before.
target_link_options(luajit::luajit INTERFACE
  -Wl,--export-dynamic-symbol=lua_*,--export-dynamic-symbol=luaL_*,--export-dynamic-symbol=luaopen_*,--export-dynamic-symbol=luaJIT_*)
target_link_libraries(luajit::luajit INTERFACE m ${CMAKE_DL_LIBS})
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(RE2 REQUIRED IMPORTED_TARGET re2)
# Video demuxing, decoding and scaling: opened at the first video
# (engine/render/VideoPlayer.cpp), so its headers only, no link.
pkg_check_modules(LIBAV REQUIRED libavformat libavcodec libswscale libavutil)
pkg_check_modules(BULLET REQUIRED IMPORTED_TARGET bullet)
find_package(OpenSSL REQUIRED)
find_package(CURL REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(SQLiteCpp REQUIRED)
find_package(pugixml REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(glm REQUIRED)
find_package(fmt REQUIRED)
find_package(CLI11 REQUIRED)
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)

find_library(RECAST_LIB Recast REQUIRED)
find_library(DETOUR_LIB Detour REQUIRED)
find_path(RECAST_INCLUDE recastnavigation/Recast.h REQUIRED)
find_path(ASIO_INCLUDE asio.hpp REQUIRED)
find_path(HTTPLIB_INCLUDE httplib.h REQUIRED)
# The HTTP server of the tests (Debian builds it as a shared library).
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
# stb_image, stb_image_write, stb_rect_pack (Debian builds them as one library).
pkg_check_modules(STB REQUIRED IMPORTED_TARGET stb)
# Pictures of frames: Mesa's off-screen OpenGL, Cairo and Pango for the UI. All are
# opened at the first picture (engine/render/GlPicture.cpp, engine/FramePicture.cpp):
# their headers only, no link.
pkg_check_modules(OSMESA REQUIRED osmesa)
pkg_check_modules(PANGOCAIRO REQUIRED pangocairo cairo)

add_library(gh_deps INTERFACE)
target_include_directories(gh_deps INTERFACE ${RECAST_INCLUDE}/recastnavigation ${ASIO_INCLUDE})
target_compile_definitions(gh_deps INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED)
target_link_libraries(gh_deps INTERFACE
  Threads::Threads PkgConfig::LIBZIP PkgConfig::RE2 OpenSSL::Crypto CURL::libcurl
  SQLiteCpp SQLite::SQLite3 pugixml::pugixml nlohmann_json::nlohmann_json
  glm::glm fmt::fmt ${RECAST_LIB} ${DETOUR_LIB} ${CMAKE_DL_LIBS})
target_include_directories(gh_deps SYSTEM INTERFACE ${OSMESA_INCLUDE_DIRS} ${PANGOCAIRO_INCLUDE_DIRS})
target_link_libraries(gh_deps INTERFACE PkgConfig::STB)
