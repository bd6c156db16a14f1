# Run by CPack on the staged files, before it makes the package: the programs
# lose their .comment and .note sections, as Debian's dh_strip strips them.
# CPack's own stripping (CPACK_STRIP_FILES) calls strip without options, which
# keeps both; and no compiler or linker flag leaves .comment out, since GCC's
# own start files (crtbegin) carry one.
if(NOT CPACK_PAVENOR_STRIP)
    return()
endif()
file(GLOB programs "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/bin/*")
foreach(program ${programs})
    file(READ ${program} magic LIMIT 4 HEX)
    if(magic STREQUAL "7f454c46") # ELF
        execute_process(
            COMMAND ${CPACK_PAVENOR_STRIP} --remove-section=.comment --remove-section=.note ${program}
            COMMAND_ERROR_IS_FATAL ANY)
    endif()
endforeach()
