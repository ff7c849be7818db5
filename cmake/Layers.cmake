# The layers of the program, each a library that sees only its own headers and
# those of the layers it may use.
#
# Every header is included as "folder/file.h" ("host/core/file.h" for the
# host's folders). src/ itself is on no include path: each layer has an include
# root of its own in the build tree, layers/<name>/, holding one symbolic link,
# <folder> -> src/<folder>, and exports it PUBLIC. A target thus finds the
# headers of its own folder and of the layers it links; "host/context/options.h"
# written in an intro file is not found, and the compiler says so.

# relief_add_layer(<target> <folder> <sources>...): a static library of the
# sources with src/<folder> as its include root.
function(relief_add_layer target folder)
  add_library(${target} STATIC ${ARGN})
  relief_layer_root(${target} ${folder})
endfunction()

# relief_layer_root(<target> <folder>): gives the target the include root of
# src/<folder> (PUBLIC, or INTERFACE for an interface library).
function(relief_layer_root target folder)
  string(REPLACE "/" "_" name ${folder})
  set(root ${PROJECT_BINARY_DIR}/layers/${name})
  get_filename_component(parent ${root}/${folder} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${folder} ${root}/${folder} SYMBOLIC)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()

# relief_add_common_layers(<suffix> <xmp-target>): the layers that every build
# has, the native one and the web page's: the PC, the sound kit's player, the
# intro's folders and the host's SDL-free core, as relief_<layer><suffix>. The
# web build makes them twice, with and without WebAssembly SIMD. Arrows go down
# only: host core -> intro -> pc, intro -> kit (the player's interface),
# kit -> pc; within the intro:
#   show -> display, effect, music, timing;  timing -> display;
#   display -> pc, assets;  music -> kit, pc, assets;  effect and assets: none.
# effect (the lighting) is pure computation: it reaches no machine.
function(relief_add_common_layers s xmp)
  set(src ${PROJECT_SOURCE_DIR}/src)

  # ---- pc: the PC the intro runs on (machines, devices, clock).
  file(GLOB pc_sources CONFIGURE_DEPENDS ${src}/pc/*.cpp)
  relief_add_layer(relief_pc${s} pc ${pc_sources})
  if(NOT EMSCRIPTEN)
    target_link_libraries(relief_pc${s} PUBLIC Threads::Threads)
  endif()

  # ---- kit: the S3M player (libxmp), the song place, the devices that play on
  # the machine's clock. It knows no SDL: its SDL audio device, kit/sdl_*.cpp,
  # is a target of the native build's alone.
  file(GLOB kit_sources CONFIGURE_DEPENDS ${src}/kit/*.cpp)
  list(FILTER kit_sources EXCLUDE REGEX "/kit/sdl_[^/]*\\.cpp$")
  relief_add_layer(relief_kit${s} kit ${kit_sources})
  target_link_libraries(relief_kit${s} PUBLIC relief_pc${s} PRIVATE ${xmp})

  # ---- intro: one library per folder.
  set(assets_cpp ${CMAKE_CURRENT_BINARY_DIR}/assets_data${s}.cpp)
  relief_embed_assets(${assets_cpp})
  file(GLOB assets_sources CONFIGURE_DEPENDS ${src}/assets/*.cpp)
  relief_add_layer(relief_assets${s} assets ${assets_sources} ${assets_cpp})

  file(GLOB effect_sources CONFIGURE_DEPENDS ${src}/effect/*.cpp)
  relief_add_layer(relief_effect${s} effect ${effect_sources})

  file(GLOB display_sources CONFIGURE_DEPENDS ${src}/display/*.cpp)
  relief_add_layer(relief_display${s} display ${display_sources})
  target_link_libraries(relief_display${s} PUBLIC relief_pc${s} PRIVATE relief_assets${s})

  file(GLOB timing_sources CONFIGURE_DEPENDS ${src}/timing/*.cpp)
  relief_add_layer(relief_timing${s} timing ${timing_sources})
  target_link_libraries(relief_timing${s} PUBLIC relief_pc${s} PRIVATE relief_display${s})

  file(GLOB music_sources CONFIGURE_DEPENDS ${src}/music/*.cpp)
  relief_add_layer(relief_music${s} music ${music_sources})
  target_link_libraries(relief_music${s} PUBLIC relief_kit${s} relief_pc${s}
                        PRIVATE relief_assets${s})

  file(GLOB show_sources CONFIGURE_DEPENDS ${src}/show/*.cpp)
  relief_add_layer(relief_show${s} show ${show_sources})
  target_link_libraries(relief_show${s}
    PUBLIC relief_display${s} relief_effect${s} relief_music${s} relief_kit${s} relief_pc${s}
    PRIVATE relief_timing${s})

  # The whole intro, for the programs that look into every part of it (tests,
  # benchmarks, fuzz targets).
  add_library(relief_intro${s} INTERFACE)
  target_link_libraries(relief_intro${s} INTERFACE relief_show${s} relief_display${s}
    relief_effect${s} relief_music${s} relief_timing${s} relief_assets${s})

  # ---- host/core: what every host shares and nothing of SDL: the intro
  # program, the key table, the screen's pixels, the font, the colours, and
  # (natively) PNG files. The page writes no files and has no libpng.
  file(GLOB host_core_sources CONFIGURE_DEPENDS ${src}/host/core/*.cpp)
  if(EMSCRIPTEN)
    list(FILTER host_core_sources EXCLUDE REGEX "/png_image\\.cpp$")
  endif()
  relief_add_layer(relief_host_core${s} host/core ${host_core_sources})
  target_link_libraries(relief_host_core${s} PUBLIC relief_show${s} relief_kit${s} relief_pc${s})
  if(NOT EMSCRIPTEN)
    target_link_libraries(relief_host_core${s} PRIVATE PNG::PNG)
  endif()
endfunction()
