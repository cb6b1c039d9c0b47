# Turns a file into a C++ source holding its bytes, so that a program carries fixed images (the slideshow's
# blank presentations) without reading them from disk. Two ways in:
#   tessary_embed_bytes(<target> <input file> <symbol>)   at configure time: adds the generated source
#   cmake -DINPUT=<file> -DOUTPUT=<file.cpp> -DSYMBOL=<name> -P EmbedBytes.cmake   (what the build runs)
# The source defines `const unsigned char <symbol>[]` and `const unsigned int <symbol>Size`.
if(CMAKE_SCRIPT_MODE_FILE)
  file(READ "${INPUT}" hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
  file(WRITE "${OUTPUT}.new"
       "// Generated from ${INPUT_NAME} at build time; do not edit.\n"
       "extern const unsigned char ${SYMBOL}[];\nextern const unsigned int ${SYMBOL}Size;\n"
       "const unsigned char ${SYMBOL}[] = {\n${bytes}\n};\nconst unsigned int ${SYMBOL}Size = ${size};\n")
  file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
  file(REMOVE "${OUTPUT}.new")
  return()
endif()

set(TESSARY_EMBED_BYTES_SCRIPT ${CMAKE_CURRENT_LIST_FILE})

function(tessary_embed_bytes target input symbol)
  get_filename_component(name "${input}" NAME)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/embedded/${symbol}.cpp)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DINPUT_NAME=${name} -DOUTPUT=${output} -DSYMBOL=${symbol}
            -P ${TESSARY_EMBED_BYTES_SCRIPT}
    DEPENDS ${input} ${TESSARY_EMBED_BYTES_SCRIPT}
    COMMENT "Embedding ${name}" VERBATIM)
  target_sources(${target} PRIVATE ${output})
  set_source_files_properties(${output} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()
