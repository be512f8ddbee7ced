# cmake -DBUILD=<build dir> -DSTAGE=<scratch dir> -DADDIR=<app-defaults dir>
#       -DMANDIR=<man dir> -DADFILE=<app-defaults source> -P check-install.cmake
# Installs the build under STAGE (as DESTDIR, prefix /usr/local) and checks
# that the binary, the man page and the app-defaults file arrived.
set(prefix /usr/local)
file(REMOVE_RECURSE ${STAGE})
execute_process(COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${STAGE}
                        ${CMAKE_COMMAND} --install ${BUILD} --prefix ${prefix}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "install failed (${rc}):\n${out}${err}")
endif()
if(IS_ABSOLUTE ${ADDIR})
  set(ad ${STAGE}${ADDIR}/Memshade)
else()
  set(ad ${STAGE}${prefix}/${ADDIR}/Memshade)
endif()
foreach(f ${STAGE}${prefix}/bin/memshade ${STAGE}${prefix}/${MANDIR}/man1/memshade.1 ${ad})
  if(NOT EXISTS ${f})
    message(FATAL_ERROR "not installed: ${f}\n${out}")
  endif()
endforeach()
file(SHA256 ${ad} got)
file(SHA256 ${ADFILE} want)
if(NOT got STREQUAL want)
  message(FATAL_ERROR "${ad} differs from ${ADFILE}")
endif()
file(REMOVE_RECURSE ${STAGE})
