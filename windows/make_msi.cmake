# Makes the Windows installer: the files as the install step lays them out
# (stripped), described by carousel-service.wxs to wixl, then the folder's
# entry in the machine's PATH, which wixl has no element for.
#   cmake -DBUILD=<build dir> -DSTAGE=<scratch dir> -DSOURCE=<.wxs> -DVERSION=<x.y.z>
#         -DWIXL=<wixl> -DMSIBUILD=<msibuild> -DOUTPUT=<.msi> -P make_msi.cmake
file(REMOVE_RECURSE ${STAGE})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${STAGE} --strip
                RESULT_VARIABLE result OUTPUT_VARIABLE log ERROR_VARIABLE log)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the install step failed:\n${log}")
endif()

# wixl takes the files' sources relative to where it runs.
set(made ${OUTPUT}.new)
file(REMOVE ${made})
execute_process(COMMAND ${WIXL} -a x64 -D Version=${VERSION} -D SourceDir=. -o ${made} ${SOURCE}
                WORKING_DIRECTORY ${STAGE} RESULT_VARIABLE result OUTPUT_VARIABLE log ERROR_VARIABLE log)
if(NOT result EQUAL 0 OR NOT EXISTS ${made})
  message(FATAL_ERROR "wixl failed:\n${log}")
endif()

# The PATH entry belongs to the component of carousel-service.exe. Its name
# "=-*PATH": set at the installation (=), removed with the component (-), the
# system's variable (*); its value "[~];[INSTALLDIR]": appended to what is there.
execute_process(
  COMMAND ${MSIBUILD} ${made}
    -q "CREATE TABLE `Environment` (`Environment` CHAR(72) NOT NULL, `Name` CHAR(255) NOT NULL LOCALIZABLE, `Value` CHAR(255) LOCALIZABLE, `Component_` CHAR(72) NOT NULL PRIMARY KEY `Environment`)"
    -q "INSERT INTO `Environment` (`Environment`, `Name`, `Value`, `Component_`) VALUES ('PathEntry', '=-*PATH', '[~];[INSTALLDIR]', 'Service')"
    -q "INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) VALUES ('RemoveEnvironmentStrings', 3300)"
    -q "INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) VALUES ('WriteEnvironmentStrings', 5200)"
  RESULT_VARIABLE result OUTPUT_VARIABLE log ERROR_VARIABLE log)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "msibuild could not add the PATH entry:\n${log}")
endif()
file(RENAME ${made} ${OUTPUT})
