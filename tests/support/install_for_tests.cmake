# Installs the build BUILD into PREFIX with cmake --install, as
# tools/setup.sh does.  The programs of the build look for the system
# settings file at the place compiled into them; the tests name the
# installed file through $ZANDREL_SETTINGS instead, so it is written here for
# PREFIX from the same template the install step uses.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${PREFIX}"
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install ${BUILD} --prefix ${PREFIX} failed: ${rc}")
endif()
set(ZAND_BASEDIR "${PREFIX}/${LIBDIR}/zandrel")
set(ZAND_BINDIR "${PREFIX}/${BINDIR}")
configure_file("${SOURCE}/platform/settings.ini.in" "${PREFIX}/${SYSCONFDIR}/zandrel/settings.ini" @ONLY)
foreach(f "${BINDIR}/zandcore" "${LIBDIR}/zandrel/terminfo/cp850.map" "${LIBDIR}/zandrel/etc/zand.config")
  if(NOT EXISTS "${PREFIX}/${f}")
    message(FATAL_ERROR "the installation lacks ${f}")
  endif()
endforeach()
