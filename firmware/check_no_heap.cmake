# Fails the link of a firmware image that pulls in a heap or exceptions.
#   cmake -DNM=... -DELF=... -P check_no_heap.cmake
execute_process(COMMAND ${NM} ${ELF} OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${NM} could not read ${ELF}")
endif()
string(REGEX MATCHALL
       "[^\n]* (malloc|_malloc_r|free|_free_r|calloc|realloc|_sbrk|_Znwj|_Znaj|__cxa_allocate_exception|__cxa_throw|__gxx_personality_v0)\n"
       found "${symbols}")
if(found)
    file(REMOVE ${ELF})
    message(FATAL_ERROR "${ELF} links a heap or exceptions:\n${found}")
endif()
