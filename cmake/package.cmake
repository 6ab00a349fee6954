# Writes the release archive: -DDLL=<KALIMO.dll> -DRESTORE=<kalimo-restore.exe>
# -DREADME=<README.md> -DVERSION=<x.y.z> -DOUT=<archive.zip>
set(stage ${OUT}.stage)
file(REMOVE_RECURSE ${stage})
file(MAKE_DIRECTORY ${stage})
# The host's 64-bit edition installs content plugins under this ending.
file(COPY_FILE ${DLL} ${stage}/kalimo.wdx64)
file(COPY_FILE ${README} ${stage}/README.md)
# Puts folder dates back from the journal beside the plugin.
file(COPY_FILE ${RESTORE} ${stage}/kalimo-restore.exe)
set(crlf "\r\n")
file(WRITE ${stage}/pluginst.inf
  "[plugininstall]${crlf}"
  "description=Kalimo: ages, sort keys, types and groups of files and folders, folder freshness, folder sizes and a file-locked probe as columns${crlf}"
  "type=wdx${crlf}"
  "file=kalimo.wdx${crlf}"
  "name=Kalimo${crlf}"
  "defaultdir=Kalimo${crlf}"
  "version=${VERSION}${crlf}")
file(REMOVE ${OUT})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${OUT} --format=zip kalimo.wdx64 kalimo-restore.exe README.md pluginst.inf
  WORKING_DIRECTORY ${stage} RESULT_VARIABLE rc)
file(REMOVE_RECURSE ${stage})
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "could not write ${OUT}")
endif()
