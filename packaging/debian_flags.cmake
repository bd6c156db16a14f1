# Debian's compiler and linker flags for its packages, as dpkg-buildflags gives
# them, with all of Debian's hardening: full RELRO and bind-now, _FORTIFY_SOURCE,
# the stack protector. The package's build takes them, and ./test.sh's, which
# the CI packages:
#   cmake -S . -B build -C packaging/debian_flags.cmake ...
# Not the sanitizers' build nor the fuzzers': they instrument the code their own
# way. Where there is no dpkg-buildflags, it changes nothing.
find_program(PAVENOR_DPKG_BUILDFLAGS dpkg-buildflags)
if(NOT PAVENOR_DPKG_BUILDFLAGS)
    message(STATUS "No dpkg-buildflags: the build keeps its own flags")
    return()
endif()

# The flag of that name, from the source folder: its path is mapped to "." in
# the programs' debug information, as in Debian's packages.
function(debian_flag name variable)
    execute_process(
        COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                ${PAVENOR_DPKG_BUILDFLAGS} --get ${name}
        WORKING_DIRECTORY ${CMAKE_CURRENT_LIST_DIR}/..
        OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    set(${variable} "${flags}" PARENT_SCOPE)
endfunction()

debian_flag(CPPFLAGS cppflags)
debian_flag(CXXFLAGS cxxflags)
debian_flag(LDFLAGS ldflags)
# CMake has no preprocessor flags of their own: they go with the compiler's,
# as debhelper does.
set(CMAKE_CXX_FLAGS "${cppflags} ${cxxflags}" CACHE STRING "Debian's flags (dpkg-buildflags)" FORCE)
foreach(kind EXE SHARED MODULE)
    set(CMAKE_${kind}_LINKER_FLAGS "${ldflags}" CACHE STRING "Debian's flags (dpkg-buildflags)" FORCE)
endforeach()
