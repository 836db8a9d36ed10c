# Release builds are hardened as Debian builds its packages. The flags come from
# dpkg-buildflags where it is installed, so that they follow the distribution; the same are set
# here where it is not.
include(CheckCXXCompilerFlag)
include(CheckPIESupported)

find_program(KVIZOR_DPKG_BUILDFLAGS dpkg-buildflags)
if(KVIZOR_DPKG_BUILDFLAGS)
    foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
        execute_process(
            COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                    ${KVIZOR_DPKG_BUILDFLAGS} --get ${kind}
            WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
            OUTPUT_VARIABLE hardening_${kind} OUTPUT_STRIP_TRAILING_WHITESPACE
            COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
else()
    set(hardening_CPPFLAGS "-D_FORTIFY_SOURCE=2")
    set(hardening_CXXFLAGS "-fstack-protector-strong -Wformat -Werror=format-security")
    set(hardening_LDFLAGS "-Wl,-z,relro -Wl,-z,now")
endif()

# Debian's compilers protect against stack clashes and keep control-flow protection where the
# processor has it; said here too, so that other compilers do the same.
foreach(flag -fstack-clash-protection -fcf-protection)
    string(MAKE_C_IDENTIFIER "kvizor_has${flag}" has_flag)
    check_cxx_compiler_flag(${flag} ${has_flag})
    if(${has_flag} AND NOT hardening_CXXFLAGS MATCHES "${flag}")
        string(APPEND hardening_CXXFLAGS " ${flag}")
    endif()
endforeach()

string(APPEND CMAKE_CXX_FLAGS " ${hardening_CPPFLAGS} ${hardening_CXXFLAGS}")
string(APPEND CMAKE_EXE_LINKER_FLAGS " ${hardening_LDFLAGS}")

# Position-independent executables, linked as such.
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
check_pie_supported()
