#!/bin/sh
# Demo firmware package: QD-4120 firmware 2.10. Writes nothing anywhere; prints what it would do
# and ends with exit code 7 (0 = OK, any other code = NG with that error code).
# Arguments: the package path, then the parameter text from the catalogue.
echo "QD-4120 firmware 2.10: the drive did not answer (simulated), error 7 (args: $*)"
exit 7
