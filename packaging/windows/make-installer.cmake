# Builds the installer: stages the installation layout with cmake --install, then runs makensis.
#   cmake -DBINARY_DIR=… -DSTAGE_DIR=… -DOUT_FILE=… -DNSI=… -DPRODUCT_NSH=… -DMAKENSIS=…
#         -DMAIN_EXE=… -DPRODUCT_NAME=… [-DCONFIG=…] [-DBOOTSTRAPPER=…] [-DCOMPRESSOR=lzma|zlib]
#         [-DSTANDIN_EXE=…] [-DSIGN_PKCS12=… [-DSIGN_PASSWORD_FILE=…] [-DSIGN_TIMESTAMP_URL=…]
#         [-DOSSLSIGNCODE=…]] -P make-installer.cmake
# STANDIN_EXE (tests only) takes the executable's place when the build has none.
# SIGN_PKCS12: sign the program, the uninstaller and the installer with sign.sh beside this file;
# without SIGN_PASSWORD_FILE the password comes from ROVAROV_SIGN_PASSWORD in the environment.
foreach(var BINARY_DIR STAGE_DIR OUT_FILE NSI PRODUCT_NSH MAKENSIS MAIN_EXE PRODUCT_NAME)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "make-installer.cmake: ${var} is not set")
  endif()
endforeach()

file(REMOVE_RECURSE "${STAGE_DIR}")
set(config_args)
if(CONFIG)
  list(APPEND config_args --config "${CONFIG}")
endif()
# Stripped: the debug information stays in the build; the record naming the program database stays.
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BINARY_DIR}" --prefix "${STAGE_DIR}" --strip ${config_args}
  OUTPUT_QUIET RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "Staging the installation layout into ${STAGE_DIR} failed: is everything built?")
endif()

if(NOT EXISTS "${STAGE_DIR}/${MAIN_EXE}")
  if(STANDIN_EXE)
    message(STATUS "${MAIN_EXE} is not built; ${STANDIN_EXE} stands in for it")
    file(COPY_FILE "${STANDIN_EXE}" "${STAGE_DIR}/${MAIN_EXE}")
  else()
    message(FATAL_ERROR "${MAIN_EXE} is not in the installation layout: build it first")
  endif()
endif()

set(defines "-DPRODUCT_NSH=${PRODUCT_NSH}" "-DSTAGE_DIR=${STAGE_DIR}" "-DOUT_FILE=${OUT_FILE}")
set(signed "")
if(SIGN_PKCS12)
  # sign.sh reads its settings from the environment, which makensis passes on to it.
  set(ENV{ROVAROV_SIGN_PKCS12} "${SIGN_PKCS12}")
  set(ENV{ROVAROV_SIGN_PASSWORD_FILE} "${SIGN_PASSWORD_FILE}")
  set(ENV{ROVAROV_SIGN_TIMESTAMP_URL} "${SIGN_TIMESTAMP_URL}")
  set(ENV{ROVAROV_SIGN_DESCRIPTION} "${PRODUCT_NAME}")
  if(OSSLSIGNCODE)
    set(ENV{OSSLSIGNCODE} "${OSSLSIGNCODE}")
  endif()
  set(sign_script "${CMAKE_CURRENT_LIST_DIR}/sign.sh")
  execute_process(COMMAND "${sign_script}" "${STAGE_DIR}/${MAIN_EXE}" RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "Signing ${MAIN_EXE} failed")
  endif()
  list(APPEND defines "-DSIGN_SCRIPT=${sign_script}")
  set(signed ", signed")
endif()
if(BOOTSTRAPPER)
  list(APPEND defines "-DWEBVIEW2_BOOTSTRAPPER=${BOOTSTRAPPER}")
endif()
if(COMPRESSOR)
  list(APPEND defines "-DCOMPRESSOR=${COMPRESSOR}")
endif()
get_filename_component(out_dir "${OUT_FILE}" DIRECTORY)
file(MAKE_DIRECTORY "${out_dir}")
file(REMOVE "${OUT_FILE}")
# -WX: a warning (an unused string, a missing file) fails the build instead of shipping.
execute_process(COMMAND "${MAKENSIS}" -V2 -WX -INPUTCHARSET UTF8 ${defines} "${NSI}" RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR NOT EXISTS "${OUT_FILE}")
  message(FATAL_ERROR "makensis failed on ${NSI}")
endif()
file(SIZE "${OUT_FILE}" size)
message(STATUS "Installer: ${OUT_FILE} (${size} bytes${signed})")
