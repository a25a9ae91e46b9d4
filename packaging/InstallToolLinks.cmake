# Runs at install time (install(SCRIPT)): makes <prefix>/lib/pictrail/vendor/ hold links to the
# system's tools as found when the build was configured, which is where an installed Pictrail
# looks for them. PICTRAIL_TOOL_LINKS holds "name=target" entries, PICTRAIL_VENDOR_INSTALL_DIR
# the folder under the prefix. The links go in the install manifest, so uninstalling (and the
# package's removal) takes them away again.
set(vendor "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${PICTRAIL_VENDOR_INSTALL_DIR}")
file(MAKE_DIRECTORY "${vendor}")
foreach(entry IN LISTS PICTRAIL_TOOL_LINKS)
    string(FIND "${entry}" "=" split)
    string(SUBSTRING "${entry}" 0 ${split} name)
    math(EXPR from "${split} + 1")
    string(SUBSTRING "${entry}" ${from} -1 target)
    message(STATUS "Installing: ${vendor}/${name} -> ${target}")
    file(REMOVE "${vendor}/${name}")
    file(CREATE_LINK "${target}" "${vendor}/${name}" SYMBOLIC)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${vendor}/${name}")
endforeach()
