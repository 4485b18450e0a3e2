# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The Zarvok authors
# cmake -DIN=file -DOUT=file.gz -P gzip.cmake: compresses as Debian wants
# documentation compressed, with -9 and without name or time stamp (-n), so the
# result depends on the content alone.
execute_process(COMMAND gzip -9n -c "${IN}" OUTPUT_FILE "${OUT}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE "${OUT}")
  message(FATAL_ERROR "gzip -9n ${IN} failed: ${status}")
endif()
