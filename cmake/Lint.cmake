# House-style targets; each runs scripts/lint, which the test command's lint stage runs as well.
#   format        rewrites every source file as the repository's .clang-format wants it
#   format-check  fails when a file differs from that
#   tidy          fails on any clang-tidy finding (.clang-tidy) in the project's own files; needs
#                 the built tree (its compile_commands.json and the moc output the tests include)
set(_tarnel_lint ${PROJECT_SOURCE_DIR}/scripts/lint)
set(_tarnel_lint_env ${CMAKE_COMMAND} -E env TARNEL_BUILD_DIR=${CMAKE_BINARY_DIR})
add_custom_target(format COMMAND ${_tarnel_lint_env} ${_tarnel_lint} fix
                  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} USES_TERMINAL VERBATIM)
add_custom_target(format-check COMMAND ${_tarnel_lint_env} ${_tarnel_lint} format
                  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} USES_TERMINAL VERBATIM)
add_custom_target(tidy COMMAND ${_tarnel_lint_env} ${_tarnel_lint} tidy
                  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} USES_TERMINAL VERBATIM)
