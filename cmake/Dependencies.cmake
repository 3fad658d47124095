# Every dependency is a Debian package; scripts/setup.sh installs them.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
pkg_check_modules(LUAJIT REQUIRED IMPORTED_TARGET luajit)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(RE2 REQUIRED IMPORTED_TARGET re2)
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

add_library(gh_deps INTERFACE)
target_include_directories(gh_deps INTERFACE ${RECAST_INCLUDE}/recastnavigation ${ASIO_INCLUDE})
target_compile_definitions(gh_deps INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED)
target_link_libraries(gh_deps INTERFACE
  Threads::Threads PkgConfig::LIBZIP PkgConfig::RE2 OpenSSL::Crypto CURL::libcurl
  SQLiteCpp SQLite::SQLite3 pugixml::pugixml nlohmann_json::nlohmann_json
  glm::glm fmt::fmt ${RECAST_LIB} ${DETOUR_LIB} ${CMAKE_DL_LIBS})
