# Writes the release archive: -DDLL=<KALIMO.dll> -DRESTORE=<kalimo-restore.exe>
# -DGUIDE=<docs/guide.md> -DINF=<pluginst.inf> -DVERSION=<x.y.z> -DOUT=<archive.zip>
# The user's guide goes in as README.md; pluginst.inf gets the version and
# the CR LF line ends the file manager reads.
set(stage ${OUT}.stage)
file(REMOVE_RECURSE ${stage})
file(MAKE_DIRECTORY ${stage})
# The host's 64-bit edition installs content plugins under this ending.
file(COPY_FILE ${DLL} ${stage}/kalimo.wdx64)
# Puts folder dates back from the journal beside the plugin.
file(COPY_FILE ${RESTORE} ${stage}/kalimo-restore.exe)
file(COPY_FILE ${GUIDE} ${stage}/README.md)
configure_file(${INF} ${stage}/pluginst.inf @ONLY NEWLINE_STYLE CRLF)
file(REMOVE ${OUT})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${OUT} --format=zip kalimo.wdx64 kalimo-restore.exe README.md pluginst.inf
  WORKING_DIRECTORY ${stage} RESULT_VARIABLE rc)
file(REMOVE_RECURSE ${stage})
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "could not write ${OUT}")
endif()
