# kz_optional(FOUND WHAT PACKAGE): a part of the build that needs a Debian
# package is left out without it on a developer's machine; under CI=true the
# configure fails and names the package, so no suite disappears unseen (the
# tests' own rule is tests/support/requirements.h).
function(kz_optional found what package)
  if(${found})
    return()
  endif()
  if("$ENV{CI}" STREQUAL "true" OR "$ENV{CI}" STREQUAL "1")
    message(FATAL_ERROR "${what} is missing (Debian package ${package}); under CI=true that fails the build")
  endif()
  message(STATUS "${what} is missing (Debian package ${package}): left out of this build")
endfunction()
