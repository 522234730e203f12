# Authenticode signatures (SHA-256, osslsigncode) of every file the Windows
# build ships: Quillon.exe, quillon-dict.exe, QuillonSetup.dll before it goes
# into the package, then the package itself.
#
#   QUILLON_SIGN_PFX            the organisation's certificate and key (PKCS#12);
#                               empty: a test certificate made once in
#                               <build>/signing, trusted by nothing but its own
#                               test root, so that every build signs
#   QUILLON_SIGN_PASSWORD_FILE  a file whose first line is the PFX's password
#                               (read by osslsigncode itself: the password is on
#                               no command line and in no output)
#   QUILLON_SIGN_CA             the root (PEM) the tests verify the signatures
#                               against; empty: the test root, or with a PFX
#                               osslsigncode's default list
#   QUILLON_SIGN_TIMESTAMP_URL  an RFC 3161 time-stamp server that counter-signs
#                               every signature, so that it still verifies once
#                               the certificate has expired; a server that does
#                               not answer fails the build. Required with
#                               QUILLON_SIGN_PFX (a release's signatures would
#                               otherwise end with its certificate), unless it
#                               is "none". With the test certificate it is
#                               empty by default: no time stamp, and the
#                               signature is the same in every build of the
#                               same sources.
# The first two and the server default to the environment variables of the
# same names.
if(NOT WIN32)
  return()
endif()

set(QUILLON_SIGN_PFX "$ENV{QUILLON_SIGN_PFX}" CACHE FILEPATH
    "PKCS#12 file with the code-signing certificate and key (empty: a test certificate of the build folder)")
set(QUILLON_SIGN_PASSWORD_FILE "$ENV{QUILLON_SIGN_PASSWORD_FILE}" CACHE FILEPATH
    "File whose first line is the password of QUILLON_SIGN_PFX")
set(QUILLON_SIGN_CA "" CACHE FILEPATH "Root certificate (PEM) that verifies the signatures in the tests")
set(QUILLON_SIGN_TIMESTAMP_URL "$ENV{QUILLON_SIGN_TIMESTAMP_URL}" CACHE STRING
    "RFC 3161 time-stamp server for the signatures (none: no time stamp)")

find_program(QUILLON_OSSLSIGNCODE osslsigncode)
if(NOT QUILLON_OSSLSIGNCODE)
  message(FATAL_ERROR "osslsigncode not found (Debian package osslsigncode; scripts/setup installs it)")
endif()

if(QUILLON_SIGN_PFX)
  if(NOT EXISTS ${QUILLON_SIGN_PFX})
    message(FATAL_ERROR "QUILLON_SIGN_PFX: ${QUILLON_SIGN_PFX} not found")
  endif()
  if(QUILLON_SIGN_PASSWORD_FILE AND NOT EXISTS ${QUILLON_SIGN_PASSWORD_FILE})
    message(FATAL_ERROR "QUILLON_SIGN_PASSWORD_FILE: ${QUILLON_SIGN_PASSWORD_FILE} not found")
  endif()
  if(NOT QUILLON_SIGN_TIMESTAMP_URL)
    message(FATAL_ERROR "QUILLON_SIGN_PFX is set but QUILLON_SIGN_TIMESTAMP_URL is not: without a time stamp "
            "the signatures stop verifying the day the certificate expires. Give the RFC 3161 time-stamp server "
            "of your certificate's issuer (-DQUILLON_SIGN_TIMESTAMP_URL=http://...), or "
            "-DQUILLON_SIGN_TIMESTAMP_URL=none to sign without one.")
  endif()
  set(QUILLON_SIGN_PFX_USED ${QUILLON_SIGN_PFX})
  set(QUILLON_SIGN_PASSWORD_USED ${QUILLON_SIGN_PASSWORD_FILE})
  set(QUILLON_SIGN_CA_USED ${QUILLON_SIGN_CA})
  message(STATUS "Signing with ${QUILLON_SIGN_PFX}")
else()
  set(dir ${CMAKE_BINARY_DIR}/signing)
  if(NOT EXISTS ${dir}/test-root.pem)
    find_program(QUILLON_OPENSSL openssl)
    if(NOT QUILLON_OPENSSL)
      message(FATAL_ERROR "openssl not found (Debian package openssl; scripts/setup installs it)")
    endif()
    execute_process(COMMAND ${PROJECT_SOURCE_DIR}/packaging/make-test-certificate.sh ${dir} RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "making the test signing certificate in ${dir} failed")
    endif()
  endif()
  set(QUILLON_SIGN_PFX_USED ${dir}/signer.pfx)
  set(QUILLON_SIGN_PASSWORD_USED ${dir}/signer.pass)
  if(QUILLON_SIGN_CA)
    set(QUILLON_SIGN_CA_USED ${QUILLON_SIGN_CA})
  else()
    set(QUILLON_SIGN_CA_USED ${dir}/test-root.pem)
  endif()
  message(STATUS "Signing with the test certificate in ${dir} (not trusted anywhere else)")
endif()

# The tests and scripts/test read the root from CMakeCache.txt.
set(QUILLON_SIGN_CA_USED "${QUILLON_SIGN_CA_USED}" CACHE INTERNAL "")

# The signing step as packaging/sign.sh takes it, for the packages' script too.
set(QUILLON_SIGN_ARGS --pfx ${QUILLON_SIGN_PFX_USED} --time ${QUILLON_SOURCE_DATE_EPOCH})
if(QUILLON_SIGN_PASSWORD_USED)
  list(APPEND QUILLON_SIGN_ARGS --password-file ${QUILLON_SIGN_PASSWORD_USED})
endif()
if(QUILLON_SIGN_TIMESTAMP_URL AND NOT QUILLON_SIGN_TIMESTAMP_URL STREQUAL "none")
  list(APPEND QUILLON_SIGN_ARGS --timestamp ${QUILLON_SIGN_TIMESTAMP_URL})
  message(STATUS "Time stamps from ${QUILLON_SIGN_TIMESTAMP_URL}")
else()
  message(STATUS "No time stamps: the signatures end with the certificate")
endif()

# quillon_sign_target(<target> <description>): signs the target's file once it
# is linked (after any other step that rewrites it: call this last). The
# description is the program name Windows shows in its prompts.
function(quillon_sign_target target description)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${PROJECT_SOURCE_DIR}/packaging/sign.sh ${QUILLON_SIGN_ARGS} --description ${description}
            $<TARGET_FILE:${target}>
    VERBATIM)
  # Another certificate signs anew.
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${QUILLON_SIGN_PFX_USED})
endfunction()
