# The Debian package (`./dev package`): what cmake/Install.cmake installs, below /usr, with the
# dependencies dpkg-shlibdeps reads off the binaries. pkexec and a polkit agent are recommended
# rather than required: without them everything but the administrator step works, and the
# report says what to install.
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "parvela")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Brindlewerk")
set(CPACK_PACKAGE_CONTACT "Brindlewerk <parvela@brindlewerk.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "make installed application bundles smaller, safely")
# The long description under the summary line; CPack indents each line as Debian wants it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "parVELA scans the Applications folders and offers, for each application
bundle, the removal of unneeded language folders and of the processor
architecture the machine does not need, with a backup, a signature check and
one administrator approval for what belongs to the system. Includes the
command-line tools parvela-clean and parvela-scan.")
set(CPACK_PACKAGING_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")
set(CPACK_DEBIAN_FILE_NAME "DEB-DEFAULT") # parvela_<version>_<architecture>.deb
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${PARVELA_HOMEPAGE}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Stripped as Debian ships programs; the installed helper is trusted for where it lies, not for its digest.
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pkexec, polkitd, lxpolkit | mate-polkit | polkit-kde-agent-1 | gnome-shell")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "bash-completion")
include(CPack)
