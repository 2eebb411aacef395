# Compile settings every first-party target shares.
function(vantlock_defaults target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
    if(VANTLOCK_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()

# Runs a test command as an unprivileged user when the tests run as root: initdb refuses root.
set(VANTLOCK_AS_USER "${CMAKE_SOURCE_DIR}/scripts/as-user" CACHE INTERNAL "")

# Test executables: the shared defaults plus GoogleTest's large header precompiled.
function(vantlock_test_defaults target)
    vantlock_defaults(${target})
    target_precompile_headers(${target} PRIVATE <gtest/gtest.h>)
endfunction()
