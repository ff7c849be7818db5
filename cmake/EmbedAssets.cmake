# Builds every file of assets/ into the program as a constant byte array, with a
# table that looks them up by file name.
function(relief_embed_assets out_cpp)
  file(GLOB asset_files CONFIGURE_DEPENDS
       ${PROJECT_SOURCE_DIR}/assets/*.pcx ${PROJECT_SOURCE_DIR}/assets/*.s3m)
  list(SORT asset_files)
  add_custom_command(
    OUTPUT ${out_cpp}
    COMMAND ${CMAKE_COMMAND} -DOUT=${out_cpp} "-DFILES=${asset_files}"
            -P ${PROJECT_SOURCE_DIR}/cmake/WriteAssets.cmake
    DEPENDS ${asset_files} ${PROJECT_SOURCE_DIR}/cmake/WriteAssets.cmake
    COMMENT "Embedding assets"
    VERBATIM)
endfunction()
