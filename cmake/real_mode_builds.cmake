# The two real-mode programs that ship beside the host's: QVTBOOT.COM and
# qvtpxe.0. Each is a cross build with its own toolchain file, so a host
# build (Linux or Windows) makes them as sub-builds in real-mode/dos and
# real-mode/netboot of its build tree, configured exactly as their own
# one-command builds are (build-dos/, build-pxe/): the same toolchain, the
# same flags, the same checks, hence the same bytes.
#
# Sets QVT_DOS_PROGRAM and QVT_PXE_PROGRAM, the two files, for the install
# rules of the packages.
include(ExternalProject)

# The host build's flags from the environment (the package's hardening
# flags, say) must not reach a real-mode build: CMake would take them into
# its first configuration.
set(QVT_REAL_MODE_CLEAN_ENV
    --unset=CFLAGS --unset=CXXFLAGS --unset=CPPFLAGS --unset=LDFLAGS --unset=ASMFLAGS
    --unset=CMAKE_BUILD_TYPE --unset=CMAKE_TOOLCHAIN_FILE --unset=CMAKE_GENERATOR)

# qvt_real_mode_build(NAME TOOLCHAIN TARGET FILE): FILE of the sub-build
# NAME, made by its TARGET.
function(qvt_real_mode_build name toolchain target file)
  set(dir ${CMAKE_BINARY_DIR}/real-mode/${name})
  if(CMAKE_GENERATOR MATCHES "Makefiles")
    set(build $(MAKE) ${target})  # make's own jobs, shared with the host build
  else()
    set(build ${CMAKE_COMMAND} --build <BINARY_DIR> --target ${target})
  endif()
  ExternalProject_Add(qvt_${name}_build
    SOURCE_DIR ${CMAKE_SOURCE_DIR}
    BINARY_DIR ${dir}
    PREFIX ${CMAKE_BINARY_DIR}/real-mode/${name}-steps
    CONFIGURE_COMMAND ${CMAKE_COMMAND} -E env ${QVT_REAL_MODE_CLEAN_ENV}
                      ${CMAKE_COMMAND} -S <SOURCE_DIR> -B <BINARY_DIR> -G ${CMAKE_GENERATOR}
                      --no-warn-unused-cli -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/${toolchain}
    BUILD_COMMAND ${build}
    INSTALL_COMMAND ""
    # The sub-build knows its own sources: it runs every time and does
    # nothing when they have not changed.
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS ${dir}/${file})
endfunction()

qvt_real_mode_build(dos dos.cmake qvtboot_com QVTBOOT.COM)
qvt_real_mode_build(netboot netboot.cmake qvtpxe qvtpxe.0)
set(QVT_DOS_PROGRAM ${CMAKE_BINARY_DIR}/real-mode/dos/QVTBOOT.COM)
set(QVT_PXE_PROGRAM ${CMAKE_BINARY_DIR}/real-mode/netboot/qvtpxe.0)
