#!/bin/sh
# Demo firmware package: QD-2080 firmware 1.05. Writes nothing anywhere; prints what it would do
# and ends with exit code 0 (0 = OK, any other code = NG with that error code).
# Arguments: the package path, then the parameter text from the catalogue.
echo "QD-2080 firmware 1.05: firmware written (simulated), restart needed (args: $*)"
exit 0
