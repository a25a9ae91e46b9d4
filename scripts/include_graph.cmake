# The include graph between the program's folders, and a check that it has no cycle.
#
#   cmake [-DSOURCE_DIR=<checkout>] [-DMODE=check|print] -P scripts/include_graph.cmake
#
# A file's folder is its node; each direct subfolder of convert/ is a node of its own, and the
# files directly in convert/ are the node "convert". An edge a -> b stands for the lines
# `#include "b/..."` in files of a. Only includes that name one of these folders count.
#
# check (the default) prints every cycle as "a -> b -> a" with a file:line that makes each edge,
# and every edge that points up the layers below (a lower room including a higher one), and fails
# when there is one of either. print writes the edges with their counts to standard output.
# Plain CMake, so a fresh machine needs nothing more than the build does.

cmake_minimum_required(VERSION 3.25)

if(NOT SOURCE_DIR)
    set(SOURCE_DIR "${CMAKE_CURRENT_LIST_DIR}/..")
endif()
# A relative folder would be read against wherever cmake happens to run.
get_filename_component(SOURCE_DIR "${SOURCE_DIR}" ABSOLUTE)
if(NOT MODE)
    set(MODE check)
endif()
if(NOT MODE MATCHES "^(check|print)$")
    message(FATAL_ERROR "MODE must be check or print, not '${MODE}'")
endif()

set(folders app config convert list update theme translate cli)

# The rooms from the top down, one layer a line: a room includes only rooms of lower layers, so a
# change low down never needs one higher up, and the window, the command line and the options
# never reach into an engine's insides (libvips stays behind convert/worker).
set(layers
    "app|cli"
    "config"
    "convert/engine"
    "convert/worker"
    "convert/fast"
    "convert/tools"
    "convert/input"
    "convert/output"
    "list"
    "convert/formats"
    "convert/system"
    "update"
    "theme"
    "translate")

# The layer of a node, counted from the top; -1 for a node in no layer.
function(layer_of node out)
    set(rank -1)
    set(i 0)
    foreach(layer IN LISTS layers)
        string(REPLACE "|" ";" members "${layer}")
        if(node IN_LIST members)
            set(rank ${i})
            break()
        endif()
        math(EXPR i "${i} + 1")
    endforeach()
    set(${out} ${rank} PARENT_SCOPE)
endfunction()

# The node a path relative to the checkout belongs to; empty when it lies outside the folders.
function(node_of path out)
    set(node "")
    string(REGEX MATCH "^([^/]+)/(.*)$" _ "${path}")
    set(top "${CMAKE_MATCH_1}")
    set(rest "${CMAKE_MATCH_2}")
    if(top IN_LIST folders)
        set(node "${top}")
        if(top STREQUAL "convert" AND rest MATCHES "^([^/]+)/")
            set(node "convert/${CMAKE_MATCH_1}")
        endif()
    endif()
    set(${out} "${node}" PARENT_SCOPE)
endfunction()

# Node names hold a '/', which a variable name may not carry unchanged.
function(key_of node out)
    string(REPLACE "/" "__" key "${node}")
    set(${out} "${key}" PARENT_SCOPE)
endfunction()

set(nodes "")
set(edges "") # "from>to" pairs
foreach(folder IN LISTS folders)
    file(GLOB_RECURSE files RELATIVE "${SOURCE_DIR}" LIST_DIRECTORIES false
         "${SOURCE_DIR}/${folder}/*.h" "${SOURCE_DIR}/${folder}/*.hpp"
         "${SOURCE_DIR}/${folder}/*.cpp" "${SOURCE_DIR}/${folder}/*.cc")
    list(SORT files)
    foreach(file IN LISTS files)
        node_of("${file}" from)
        list(APPEND nodes "${from}")
        file(STRINGS "${SOURCE_DIR}/${file}" lines)
        set(number 0)
        foreach(line IN LISTS lines)
            math(EXPR number "${number} + 1")
            if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\"")
                continue()
            endif()
            node_of("${CMAKE_MATCH_1}" to)
            if(to STREQUAL "" OR to STREQUAL from)
                continue()
            endif()
            list(APPEND nodes "${to}")
            key_of("${from}" fromKey)
            key_of("${to}" toKey)
            set(edge "${fromKey}.${toKey}")
            if(NOT DEFINED count_${edge})
                set(count_${edge} 0)
                set(where_${edge} "${file}:${number}")
                list(APPEND edges "${from}>${to}")
                list(APPEND next_${fromKey} "${to}")
            endif()
            math(EXPR count_${edge} "${count_${edge}} + 1")
        endforeach()
    endforeach()
endforeach()
list(REMOVE_DUPLICATES nodes)
list(SORT nodes)
list(SORT edges)

if(MODE STREQUAL "print")
    set(text "")
    foreach(edge IN LISTS edges)
        string(REPLACE ">" ";" pair "${edge}")
        list(GET pair 0 from)
        list(GET pair 1 to)
        key_of("${from}" fromKey)
        key_of("${to}" toKey)
        string(APPEND text "${from} -> ${to}  ${count_${fromKey}.${toKey}}\n")
    endforeach()
    execute_process(COMMAND "${CMAKE_COMMAND}" -E echo_append "${text}")
    return()
endif()

# The shortest path from Start to Goal as a list of nodes (breadth first); empty when there is
# none.
function(shortest_path start goal out)
    set(queue "${start}")
    key_of("${start}" startKey)
    set(seen_${startKey} TRUE)
    set(found FALSE)
    while(queue)
        list(POP_FRONT queue node)
        if(node STREQUAL goal)
            set(found TRUE)
            break()
        endif()
        key_of("${node}" nodeKey)
        foreach(next IN LISTS next_${nodeKey})
            key_of("${next}" nextKey)
            if(NOT seen_${nextKey})
                set(seen_${nextKey} TRUE)
                set(parent_${nextKey} "${node}")
                list(APPEND queue "${next}")
            endif()
        endforeach()
    endwhile()
    set(path "")
    if(found)
        set(node "${goal}")
        while(NOT node STREQUAL start)
            list(PREPEND path "${node}")
            key_of("${node}" nodeKey)
            set(node "${parent_${nodeKey}}")
        endwhile()
        list(PREPEND path "${start}")
    endif()
    set(${out} "${path}" PARENT_SCOPE)
endfunction()

# An edge a -> b lies on a cycle when a is reachable from b; the shortest such cycle is reported
# once, whichever of its edges found it.
set(reported "")
set(cycles 0)
foreach(edge IN LISTS edges)
    string(REPLACE ">" ";" pair "${edge}")
    list(GET pair 0 from)
    list(GET pair 1 to)
    shortest_path("${to}" "${from}" back)
    if(NOT back)
        continue()
    endif()
    set(cycle "${back}") # to ... from; the edge from -> to closes it
    # One spelling per cycle: rotated to start at its smallest node.
    list(LENGTH cycle length)
    set(smallest 0)
    foreach(i RANGE 1 ${length})
        if(i EQUAL length)
            break()
        endif()
        list(GET cycle ${i} candidate)
        list(GET cycle ${smallest} current)
        if(candidate STRLESS current)
            set(smallest ${i})
        endif()
    endforeach()
    list(SUBLIST cycle ${smallest} -1 canonical)
    if(smallest GREATER 0)
        list(SUBLIST cycle 0 ${smallest} tail)
        list(APPEND canonical ${tail})
    endif()
    string(REPLACE ";" " -> " name "${canonical}")
    if(name IN_LIST reported)
        continue()
    endif()
    list(APPEND reported "${name}")
    math(EXPR cycles "${cycles} + 1")
    list(GET canonical 0 first)
    set(lines "include cycle: ${name} -> ${first}")
    list(APPEND canonical "${first}")
    math(EXPR last "${length} - 1")
    foreach(i RANGE 0 ${last})
        math(EXPR j "${i} + 1")
        list(GET canonical ${i} a)
        list(GET canonical ${j} b)
        key_of("${a}" aKey)
        key_of("${b}" bKey)
        string(APPEND lines "\n  ${a} -> ${b}: ${where_${aKey}.${bKey}}")
    endforeach()
    message(NOTICE "${lines}")
endforeach()

# Every edge goes down the layers; one that goes up (or sideways, or touches a room no layer
# names) is reported with the line that makes it.
set(upward 0)
foreach(edge IN LISTS edges)
    string(REPLACE ">" ";" pair "${edge}")
    list(GET pair 0 from)
    list(GET pair 1 to)
    layer_of("${from}" fromRank)
    layer_of("${to}" toRank)
    if(fromRank LESS 0 OR toRank LESS 0 OR NOT fromRank LESS toRank)
        key_of("${from}" fromKey)
        key_of("${to}" toKey)
        message(NOTICE "include against the layers: ${from} -> ${to}: ${where_${fromKey}.${toKey}}")
        math(EXPR upward "${upward} + 1")
    endif()
endforeach()

list(LENGTH nodes nodeCount)
list(LENGTH edges edgeCount)
# A tree read as empty proves nothing: say so rather than pass.
if(edgeCount EQUAL 0)
    message(FATAL_ERROR "no includes between the folders found under ${SOURCE_DIR}")
endif()
if(cycles GREATER 0 OR upward GREATER 0)
    message(FATAL_ERROR "${cycles} include cycle(s) and ${upward} include(s) against the layers "
                        "between the folders (${nodeCount} folders, ${edgeCount} edges)")
endif()
message(STATUS "No include cycle and none against the layers between the folders "
               "(${nodeCount} folders, ${edgeCount} edges)")
