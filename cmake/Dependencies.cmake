# Every dependency is a Debian 12 package (scripts/install-deps.sh) and is
# exposed here as an imported target, so subsystems link by name only.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

pkg_check_modules(APR REQUIRED IMPORTED_TARGET apr-1)
pkg_check_modules(APRUTIL REQUIRED IMPORTED_TARGET apr-util-1)
pkg_check_modules(EXPAT REQUIRED IMPORTED_TARGET expat)
pkg_check_modules(UUID REQUIRED IMPORTED_TARGET uuid)
pkg_check_modules(LIBAV REQUIRED IMPORTED_TARGET libavcodec libavutil libswscale libavformat)
# The runtime with TLS (and gzip): https addresses are opened with
# certificate and host checks. Every unit that includes stdsoap2.h gets the
# same WITH_OPENSSL/WITH_GZIP flags from here, as the context layout needs.
pkg_check_modules(GSOAP REQUIRED IMPORTED_TARGET gsoapssl++)
find_package(ZLIB REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(Qt5 5.15 REQUIRED COMPONENTS Core Network Gui Widgets Test DBus)
# The desktop's keyring (the Secret Service) for the client's secrets, and
# the session bus to see whether one runs and to keep the display awake
# (QtDBus only for the tests' stand-ins on a bus of their own).
find_package(Qt5Keychain REQUIRED)
pkg_check_modules(DBUS REQUIRED IMPORTED_TARGET dbus-1)
# Property lists of the desktop client (read in either format, written as XML).
pkg_check_modules(PLIST REQUIRED IMPORTED_TARGET libplist-2.0)

# Libraries without pkg-config files.
find_library(FAAD_LIBRARY NAMES faad REQUIRED)
find_path(FAAD_INCLUDE_DIR NAMES neaacdec.h REQUIRED)
add_library(Dep::faad UNKNOWN IMPORTED)
set_target_properties(Dep::faad PROPERTIES IMPORTED_LOCATION ${FAAD_LIBRARY}
                      INTERFACE_INCLUDE_DIRECTORIES ${FAAD_INCLUDE_DIR})

pkg_check_modules(AMRNB REQUIRED IMPORTED_TARGET opencore-amrnb)

find_library(GSM_LIBRARY NAMES gsm REQUIRED)
find_path(GSM_INCLUDE_DIR NAMES gsm.h PATH_SUFFIXES gsm REQUIRED)
add_library(Dep::gsm UNKNOWN IMPORTED)
set_target_properties(Dep::gsm PROPERTIES IMPORTED_LOCATION ${GSM_LIBRARY}
                      INTERFACE_INCLUDE_DIRECTORIES ${GSM_INCLUDE_DIR})

find_program(SOAPCPP2 soapcpp2 REQUIRED)

if(SENTROVA_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
  find_program(FFMPEG_TOOL ffmpeg REQUIRED)
  find_program(FFPROBE_TOOL ffprobe REQUIRED)
  find_program(SOX_TOOL sox REQUIRED)
endif()
if(SENTROVA_BENCH AND NOT SENTROVA_SANITIZE)
  find_package(benchmark REQUIRED)
endif()
