# Everything third-party comes from the system; scripts/packages.txt names the Debian packages.

find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(Boost 1.81 CONFIG REQUIRED COMPONENTS json url)
find_package(fmt CONFIG REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc)
find_package(OpenSSL 3 REQUIRED)
find_package(CURL REQUIRED)
pkg_check_modules(SDBusCpp REQUIRED QUIET IMPORTED_TARGET sdbus-c++)
pkg_check_modules(Hunspell REQUIRED QUIET IMPORTED_TARGET hunspell)

if(QEL_BUILD_SCRIPT_ENGINE)
    pkg_check_modules(JavaScriptCore REQUIRED QUIET IMPORTED_TARGET javascriptcoregtk-4.1)
endif()

if(QEL_BUILD_SELF_TESTS)
    find_package(GTest CONFIG REQUIRED)
endif()

if(QEL_BUILD_TESTS)
    find_package(benchmark CONFIG REQUIRED)
    pkg_check_modules(HttpLib REQUIRED QUIET IMPORTED_TARGET cpp-httplib)
endif()
