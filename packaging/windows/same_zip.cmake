# Run by CPack once the ZIP is made: the archive writer takes each entry's
# order and times from the staged files, change and access times included,
# which no build can fix beforehand. strip-nondeterminism sorts the entries
# by name, drops those times and sets every time to CPACK_QVT_FILE_TIME, so
# that two builds of the same sources give the same ZIP.
execute_process(
  COMMAND strip-nondeterminism --type zip --timestamp ${CPACK_QVT_FILE_TIME} ${CPACK_PACKAGE_FILES}
  COMMAND_ERROR_IS_FATAL ANY)
