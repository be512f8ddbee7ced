# cmake -DBUILD=<build dir> -DSTAGE=<scratch dir> -DADDIR=<app-defaults dir>
#       -DMANDIR=<man dir> -DADFILE=<app-defaults source> -DDOC=<page sources>
#       -P check-install.cmake
# Installs the build under STAGE (as DESTDIR, prefix /usr/local) and checks
# every installed file: the viewer and the tools as built, their manual
# pages and the app-defaults file as their sources, and nothing else.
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

# Each installed file with the file it must equal.
set(want ${ad})
set(source_of_${ad} ${ADFILE})
foreach(program memshade memshade-cluster memshade-render memshade-assign)
  foreach(pair "bin/${program}=${BUILD}/${program}" "${MANDIR}/man1/${program}.1=${DOC}/${program}.1")
    string(REPLACE "=" ";" pair "${pair}")
    list(GET pair 0 installed)
    list(GET pair 1 source)
    set(installed ${STAGE}${prefix}/${installed})
    list(APPEND want ${installed})
    set(source_of_${installed} ${source})
  endforeach()
endforeach()

file(GLOB_RECURSE got LIST_DIRECTORIES false ${STAGE}/*)
list(SORT want)
list(SORT got)
if(NOT got STREQUAL want)
  set(missing ${want})
  list(REMOVE_ITEM missing ${got})
  set(extra ${got})
  list(REMOVE_ITEM extra ${want})
  message(FATAL_ERROR "not installed: ${missing}\ninstalled unexpectedly: ${extra}\n${out}")
endif()
foreach(f ${want})
  file(SHA256 ${f} installed)
  file(SHA256 ${source_of_${f}} source)
  if(NOT installed STREQUAL source)
    message(FATAL_ERROR "${f} differs from ${source_of_${f}}")
  endif()
endforeach()
# The programs arrive executable.
foreach(program memshade memshade-cluster memshade-render memshade-assign)
  execute_process(COMMAND test -x ${STAGE}${prefix}/bin/${program} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${STAGE}${prefix}/bin/${program} is not executable")
  endif()
endforeach()
file(REMOVE_RECURSE ${STAGE})
