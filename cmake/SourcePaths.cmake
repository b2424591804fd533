# Source positions (fatal reports, __FILE__, debug information) name files relative to the source
# tree, and generated files under "build/", never the folders of the machine that built them. The
# last matching map wins, so a build folder inside the source tree keeps its own name.
add_compile_options(
  -ffile-prefix-map=${PROJECT_BINARY_DIR}/=build/
  -ffile-prefix-map=${PROJECT_SOURCE_DIR}/=)
