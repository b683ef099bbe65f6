# Every dependency of the build, looked up once, here, in three groups: the
# radio link's (no Qt among them, so link/ builds without it), the console's
# and the tools', and what the tests and benchmarks add. Found at the top
# level, the imported targets are seen by every folder below.

# The radio link: the stand-in library, its protocol, journal and keys.
macro(console_find_link_dependencies)
    find_package(Threads REQUIRED)
    find_package(PkgConfig REQUIRED)
    # Frame codes (HMAC-SHA-256), keys, random sessions and offers.
    pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
    # The order journal, and the tools' own state files.
    find_package(SQLite3 REQUIRED)
    # The link's reports to the desktop over D-Bus (sd-bus); the tests' fake
    # notification service uses it too.
    pkg_check_modules(SYSTEMD REQUIRED IMPORTED_TARGET libsystemd)
endmacro()

# The console and the tools beside it.
macro(console_find_program_dependencies)
    find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets Network HttpServer WebSockets Concurrent)
    find_package(CLI11 CONFIG REQUIRED)
    # terminal-keys' and web-terminal's QR codes.
    pkg_check_modules(QRENCODE REQUIRED IMPORTED_TARGET libqrencode)
    # order-printer's CUPS queues.
    find_package(Cups REQUIRED)
endmacro()

# The tests' and the benchmarks' frameworks.
macro(console_find_test_dependencies)
    if(BUILD_TESTING OR CONSOLE_BUILD_BENCHMARKS)
        find_package(Qt6 REQUIRED COMPONENTS Test)
    endif()
    if(BUILD_TESTING)
        find_package(GTest REQUIRED)
    endif()
    if(CONSOLE_BUILD_BENCHMARKS)
        find_package(benchmark REQUIRED)
    endif()
endmacro()
