# Reads the export and import tables of KALIMO.dll with the cross toolchain's
# objdump and checks them: exactly the nine plugin calls by their plain names,
# and imports from system DLLs only (no MinGW runtime DLLs).
execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "objdump failed on ${DLL}")
endif()

set(expected
  ContentGetDefaultSortOrder ContentGetSupportedField ContentGetSupportedFieldFlags ContentGetValue
  ContentGetValueW ContentPluginUnloading ContentSendStateInformationW ContentSetDefaultParams
  ContentStopGetValueW)

# Export name table lines look like "\t[   0] +base[   1] 0000 ContentGetDefaultSortOrder".
string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table[^\n]*\n(([^\n]*\\[[ 0-9]+\\][^\n]*\n)*)" table "${dump}")
set(names_block "${CMAKE_MATCH_1}")
string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_@]*\n" raw_names "${names_block}")
set(exported)
foreach(n IN LISTS raw_names)
  string(STRIP "${n}" n)
  list(APPEND exported ${n})
endforeach()
list(SORT exported)
if(NOT "${exported}" STREQUAL "${expected}")
  message(FATAL_ERROR "exports differ.\n  expected: ${expected}\n  found:    ${exported}")
endif()

string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
set(allowed KERNEL32.dll USER32.dll msvcrt.dll ADVAPI32.dll)
set(found)
foreach(line IN LISTS imports)
  string(REPLACE "DLL Name: " "" dll "${line}")
  string(STRIP "${dll}" dll)
  string(TOUPPER "${dll}" upper)
  set(ok FALSE)
  foreach(a IN LISTS allowed)
    string(TOUPPER "${a}" ua)
    if(upper STREQUAL ua OR upper MATCHES "^API-MS-WIN-")
      set(ok TRUE)
    endif()
  endforeach()
  if(NOT ok)
    message(FATAL_ERROR "KALIMO.dll imports ${dll}, which is not a system DLL")
  endif()
  list(APPEND found ${dll})
endforeach()
message(STATUS "exports: ${exported}")
message(STATUS "imports: ${found}")
