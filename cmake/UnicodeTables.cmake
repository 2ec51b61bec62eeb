# add_unicode_tables(<target>): generates the character-class tables the script literal needs
# from the Unicode Character Database that Debian's unicode-data package installs.
set(UNICODE_DATA_DIR "/usr/share/unicode" CACHE PATH "Folder with UnicodeData.txt and DerivedCoreProperties.txt")
find_package(Python3 REQUIRED COMPONENTS Interpreter)

function(add_unicode_tables target)
  set(out "${CMAKE_CURRENT_BINARY_DIR}/generated/unicode_tables.inc")
  set(generator "${PROJECT_SOURCE_DIR}/tools/gen_unicode_tables.py")
  add_custom_command(
    OUTPUT "${out}"
    COMMAND "${Python3_EXECUTABLE}" "${generator}" "${UNICODE_DATA_DIR}" "${out}"
    DEPENDS "${generator}" "${UNICODE_DATA_DIR}/UnicodeData.txt" "${UNICODE_DATA_DIR}/DerivedCoreProperties.txt"
    COMMENT "Generating Unicode tables"
    VERBATIM)
  target_sources(${target} PRIVATE "${out}")
  target_include_directories(${target} PRIVATE "${CMAKE_CURRENT_BINARY_DIR}/generated")
endfunction()
