set(CMAKE_C_COMPILER ${KX7_MINGW_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${KX7_MINGW_TRIPLE}-g++)
set(CMAKE_ASM_COMPILER ${KX7_MINGW_TRIPLE}-gcc)
set(CMAKE_RC_COMPILER ${KX7_MINGW_TRIPLE}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${KX7_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# libgcc and libstdc++ inside the binary, so that it needs no DLL beyond
# Windows' own; address-space randomisation and no-execute data, explicitly;
# a program's sections on page boundaries in the file too, so that a loader
# can map them as they are instead of reading each into memory.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -Wl,--dynamicbase,--nxcompat,--file-alignment=4096")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -Wl,--dynamicbase,--nxcompat")
