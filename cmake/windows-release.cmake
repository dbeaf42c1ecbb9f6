# What every shipped Windows program gets: a version resource and an
# application manifest, a build that is the same byte for byte from any
# folder, and its debug information split off into PROGRAM.exe.debug, linked
# from the stripped executable so that a crash can still be symbolised.
enable_language(RC)

# No build path and no time stamp in what ships.
add_compile_options(-ffile-prefix-map=${CMAKE_SOURCE_DIR}=/kx7mode -ffile-prefix-map=${CMAKE_BINARY_DIR}=/kx7mode/build)
add_link_options(-Wl,--no-insert-timestamp)

function(kx7_windows_program target description)
  set(KX7_PROGRAM ${target})
  set(KX7_DESCRIPTION ${description})
  set(KX7_MANIFEST ${CMAKE_CURRENT_BINARY_DIR}/${target}.manifest)
  configure_file(${PROJECT_SOURCE_DIR}/src/platform/win32/program.manifest.in ${KX7_MANIFEST} @ONLY)
  # The resource names the manifest by a path relative to its own folder.
  set(KX7_MANIFEST ${target}.manifest)
  configure_file(${PROJECT_SOURCE_DIR}/src/platform/win32/program.rc.in ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc @ONLY)
  target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
  set_property(SOURCE ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc APPEND PROPERTY OBJECT_DEPENDS
               ${CMAKE_CURRENT_BINARY_DIR}/${target}.manifest)
  # The linker's map, beside the build and never shipped, tells which code
  # the program's size comes from (scripts/bench).
  target_link_options(${target} PRIVATE -Wl,-Map=$<TARGET_FILE_DIR:${target}>/${target}.map)
  # objcopy stamps a PE with the time unless SOURCE_DATE_EPOCH gives one.
  set(objcopy ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=0 ${CMAKE_OBJCOPY})
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${objcopy} --only-keep-debug ${target}.exe ${target}.exe.debug
    COMMAND ${objcopy} --strip-all --add-gnu-debuglink=${target}.exe.debug ${target}.exe
    WORKING_DIRECTORY $<TARGET_FILE_DIR:${target}>
    VERBATIM)
endfunction()
