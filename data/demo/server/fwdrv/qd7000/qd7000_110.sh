#!/bin/sh
# Demo firmware package: QD-7000 firmware 1.10. Writes nothing anywhere; prints what it would do
# and ends with exit code 0 (0 = OK, any other code = NG with that error code).
# Arguments: the package path, then the parameter text from the catalogue.
echo "QD-7000 firmware 1.10: firmware written (simulated) (args: $*)"
exit 0
