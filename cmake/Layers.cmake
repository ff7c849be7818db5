# The layers of the program, each a library that sees only its own headers and
# those of the layers it may use.
#
# Every header is included as "folder/file.h". src/ itself is on no include
# path: each layer has an include root of its own in the build tree,
# layers/<folder>/, holding one symbolic link, <folder> -> src/<folder>, and
# exports it PUBLIC. A target thus finds the headers of its own folder and of the
# layers it links; "host/options.h" written in an intro file is not found, and
# the compiler says so.

# relief_add_layer(<target> <folder> <sources>...): a static library of the
# sources with src/<folder> as its include root.
function(relief_add_layer target folder)
  add_library(${target} STATIC ${ARGN})
  relief_layer_root(${target} ${folder})
endfunction()

# relief_layer_root(<target> <folder>): gives the target the include root of
# src/<folder> (PUBLIC, or INTERFACE for an interface library).
function(relief_layer_root target folder)
  set(root ${PROJECT_BINARY_DIR}/layers/${folder})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${folder} ${root}/${folder} SYMBOLIC)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()
