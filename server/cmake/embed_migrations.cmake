# Writes a C++ source holding every numbered .sql file of the control and workspace migration folders.
# Run as a script: cmake -DOUTPUT=... -DCONTROL_DIR=... -DWORKSPACE_DIR=... -P embed_migrations.cmake
function(vantlock_embed_folder folder list_name out_var)
    file(GLOB files "${folder}/*.sql")
    list(SORT files)
    set(text "const Migration ${list_name}[] = {\n")
    set(count 0)
    foreach(file IN LISTS files)
        get_filename_component(name "${file}" NAME_WE)
        if(NOT name MATCHES "^([0-9]+)_([a-z0-9_]+)$")
            message(FATAL_ERROR "migration file name must be NNNN_name.sql: ${file}")
        endif()
        set(number "${CMAKE_MATCH_1}")
        math(EXPR version "${number}")
        file(READ "${file}" sql)
        string(FIND "${sql}" ")vlsql\"" clash)
        if(NOT clash EQUAL -1)
            message(FATAL_ERROR "${file} contains the raw-string delimiter")
        endif()
        string(APPEND text "    {${version}, \"${name}\", R\"vlsql(${sql})vlsql\"},\n")
        math(EXPR count "${count} + 1")
    endforeach()
    if(count EQUAL 0)
        message(FATAL_ERROR "no migrations in ${folder}")
    endif()
    string(APPEND text "};\n")
    set(${out_var} "${text}" PARENT_SCOPE)
endfunction()

vantlock_embed_folder("${CONTROL_DIR}" kControl control_text)
vantlock_embed_folder("${WORKSPACE_DIR}" kWorkspace workspace_text)

set(content "// Generated from server/migrations by embed_migrations.cmake. Do not edit.
#include \"db/migrations.hpp\"

namespace vantlock::api {
namespace {
${control_text}
${workspace_text}
} // namespace

std::span<const Migration> control_migrations() { return kControl; }
std::span<const Migration> workspace_migrations() { return kWorkspace; }

} // namespace vantlock::api
")
file(WRITE "${OUTPUT}" "${content}")
