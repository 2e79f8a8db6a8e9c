# The "docs" target: the API reference, made by Doxygen from the /// comments of
# the public headers, in <build>/docs/html. Any warning fails the target. Without
# Doxygen there is no such target.
find_package(Doxygen QUIET)
if(DOXYGEN_FOUND)
  set(DOXYGEN_PROJECT_NAME Korvel)
  set(DOXYGEN_PROJECT_NUMBER ${PROJECT_VERSION})
  set(DOXYGEN_PROJECT_BRIEF "${PROJECT_DESCRIPTION}")
  set(DOXYGEN_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/docs)
  set(DOXYGEN_GENERATE_HTML YES)
  set(DOXYGEN_GENERATE_LATEX NO)
  set(DOXYGEN_EXTRACT_ALL NO)
  set(DOXYGEN_HIDE_UNDOC_MEMBERS NO)
  set(DOXYGEN_FULL_PATH_NAMES YES)
  set(DOXYGEN_STRIP_FROM_PATH ${PROJECT_SOURCE_DIR}/include ${PROJECT_BINARY_DIR}/include)
  set(DOXYGEN_STRIP_FROM_INC_PATH ${PROJECT_SOURCE_DIR}/include ${PROJECT_BINARY_DIR}/include)
  set(DOXYGEN_MARKDOWN_SUPPORT YES)
  set(DOXYGEN_JAVADOC_AUTOBRIEF YES)
  # KORVEL_API is an attribute, not part of the documented names.
  set(DOXYGEN_ENABLE_PREPROCESSING YES)
  set(DOXYGEN_MACRO_EXPANSION YES)
  set(DOXYGEN_EXPAND_ONLY_PREDEF YES)
  set(DOXYGEN_PREDEFINED KORVEL_API=)
  # The IMAP system flags are written as on the wire (\\Seen), not as commands.
  set(DOXYGEN_ALIASES "Seen=\\\\Seen" "Answered=\\\\Answered" "Flagged=\\\\Flagged"
    "Deleted=\\\\Deleted" "Draft=\\\\Draft" "Recent=\\\\Recent")
  set(DOXYGEN_QUIET YES)
  set(DOXYGEN_WARNINGS YES)
  set(DOXYGEN_WARN_IF_DOC_ERROR YES)
  # A getter's comment covers its setter, so undocumented members are not flagged.
  set(DOXYGEN_WARN_IF_UNDOCUMENTED NO)
  set(DOXYGEN_WARN_NO_PARAMDOC NO)
  set(DOXYGEN_WARN_AS_ERROR FAIL_ON_WARNINGS)
  set(DOXYGEN_WARN_LOGFILE ${PROJECT_BINARY_DIR}/docs/warnings.log)
  doxygen_add_docs(docs ${PROJECT_SOURCE_DIR}/include/korvel ${PROJECT_BINARY_DIR}/include/korvel
    COMMENT "API reference in ${PROJECT_BINARY_DIR}/docs/html")
endif()
